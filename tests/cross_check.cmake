# output_digests prints a digest of every output of a fixed set of
# generated files; CI compares the cross builds' digests with the x86-64
# Linux build's (cross_check/compare_builds.sh). Here it only has to run.
add_executable(output_digests ${CMAKE_CURRENT_LIST_DIR}/cross_check/output_digests.cpp)
target_link_libraries(output_digests PRIVATE korvexa_imaging)
target_include_directories(output_digests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME cross_check.output_digests COMMAND output_digests)
set_tests_properties(cross_check.output_digests PROPERTIES FAIL_REGULAR_EXPRESSION "failed")
