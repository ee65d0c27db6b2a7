# SPDX-License-Identifier: MIT
# The installed module as a host project builds against it: cmake --install
# into a folder of the build, then tests/consumers/build_and_run.sh builds
# consumer.c through find_package and through pkg-config, runs both and
# compares their output with the installed bmptool's. The Debian package's
# CI stage (packaging/ci_package.sh) runs the same script on the package.

set(_korvexa_consumer_prefix ${CMAKE_CURRENT_BINARY_DIR}/installed_consumers/prefix)
# A fresh folder each time, so that a file no install rule names any more is
# not found there.
add_test(NAME installed_consumers.install
  COMMAND sh -c "rm -rf \"$1\" && \"$2\" --install \"$3\" --prefix \"$1\""
    sh ${_korvexa_consumer_prefix} ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR})
set_tests_properties(installed_consumers.install PROPERTIES FIXTURES_SETUP korvexa_installed)

find_program(KORVEXA_PKG_CONFIG pkg-config)
if(CMAKE_CROSSCOMPILING)
  korvexa_skipped_test(installed_consumers
    "a cross build's installed files serve hosts of ${CMAKE_SYSTEM_PROCESSOR}, not this machine")
elseif(KORVEXA_PKG_CONFIG)
  # A host of a sanitizer build's module needs the same sanitizer flags.
  add_test(NAME installed_consumers
    COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER} "CFLAGS=${CMAKE_C_FLAGS}" "LDFLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      bash ${CMAKE_CURRENT_SOURCE_DIR}/consumers/build_and_run.sh ${_korvexa_consumer_prefix}
        ${CMAKE_CURRENT_BINARY_DIR}/installed_consumers/work)
  set_tests_properties(installed_consumers PROPERTIES FIXTURES_REQUIRED korvexa_installed TIMEOUT 120)
else()
  korvexa_skipped_test(installed_consumers "pkg-config is not installed (Debian: apt-get install pkg-config)")
endif()
