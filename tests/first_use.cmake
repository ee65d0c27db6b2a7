# SPDX-License-Identifier: MIT
# What a new user meets first: run.sh called from their own folder (and
# installing what the build lacks), and a configure on a machine without
# GoogleTest; beside them, how CI makes the Wine prefixes the Windows
# suites run in. All are about this machine's shell and CMake, so a cross
# build leaves them to the native one.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  add_test(NAME first_use.run_script_from_another_folder
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_run_script.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:bmptool>)
  add_test(NAME first_use.configure_without_googletest
    COMMAND ${CMAKE_COMMAND} -E env CMAKE=${CMAKE_COMMAND} CTEST=${CMAKE_CTEST_COMMAND}
      bash ${CMAKE_CURRENT_SOURCE_DIR}/check_configure_without_googletest.sh
        ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
  set_tests_properties(first_use.configure_without_googletest PROPERTIES TIMEOUT 300)
  add_test(NAME first_use.ci_wine_prefixes
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_wine_start.sh ${PROJECT_SOURCE_DIR})
endif()
