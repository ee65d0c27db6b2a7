# What a new user meets first: a configure on a machine without
# GoogleTest. It is about this machine's CMake, so a cross build leaves it
# to the native one.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  add_test(NAME first_use.configure_without_googletest
    COMMAND ${CMAKE_COMMAND} -E env CMAKE=${CMAKE_COMMAND} CTEST=${CMAKE_CTEST_COMMAND}
      bash ${CMAKE_CURRENT_SOURCE_DIR}/check_configure_without_googletest.sh
        ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
  set_tests_properties(first_use.configure_without_googletest PROPERTIES TIMEOUT 300)
endif()
