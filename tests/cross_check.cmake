# SPDX-License-Identifier: MIT
# output_digests prints a digest of every output of a fixed set of
# generated files; CI compares the cross builds' digests with the x86-64
# Linux build's (cross_check/compare_builds.sh). Here it only has to run.
add_executable(output_digests ${CMAKE_CURRENT_LIST_DIR}/cross_check/output_digests.cpp)
target_link_libraries(output_digests PRIVATE korvexa_imaging)
target_include_directories(output_digests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME cross_check.output_digests COMMAND output_digests)
set_tests_properties(cross_check.output_digests PROPERTIES FAIL_REGULAR_EXPRESSION "failed")

# A cross build holds its outputs to those of the x86-64 Linux release
# build (made first, as CI does); without that build the test is skipped.
if(CMAKE_CROSSCOMPILING)
  set(KORVEXA_REFERENCE_BUILD "${PROJECT_SOURCE_DIR}/build/release" CACHE PATH
      "The native build whose outputs a cross build must match byte for byte")
  add_test(NAME cross_check.against_reference
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cross_check/compare_builds.sh
      ${KORVEXA_REFERENCE_BUILD}/tests/output_digests $<TARGET_FILE:output_digests> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(cross_check.against_reference PROPERTIES SKIP_RETURN_CODE 77)
endif()
