# SPDX-License-Identifier: MIT
# The Python binding (python/korvexa_bmp_brightness) and its Dask example
# (python/examples/dask_brightness.py), tested with python3 -m unittest
# against the built module and bmptool. The binding needs only the standard
# library. The example needs Dask distributed (python3-distributed): the
# first interpreter that can import it runs it, or set KORVEXA_DASK_PYTHON.
# A test that lacks what it needs is reported as skipped, never as passed.

find_package(Python3 QUIET COMPONENTS Interpreter)

include(${CMAKE_CURRENT_LIST_DIR}/support/python_with.cmake)
korvexa_python_with(KORVEXA_DASK_PYTHON distributed "Python 3 with Dask distributed, for the Dask example's test")

set(_korvexa_python_environment
  PYTHONPATH=${PROJECT_SOURCE_DIR}/python
  PYTHONDONTWRITEBYTECODE=1
  KORVEXA_BMP_BRIGHTNESS_LIBRARY=$<TARGET_FILE:KorvexaBMPBrightness>
  KORVEXA_BMPTOOL=$<TARGET_FILE:bmptool>)

# A sanitizer build's module needs the sanitizer's runtime loaded before
# anything else. Under AddressSanitizer the interpreter gets it preloaded,
# with Python's own small-object allocator off, so that ASan sees the
# bounds of every buffer the binding hands the module, and with leak
# checking off (an interpreter keeps objects until exit on purpose).
# Other sanitizer builds skip these tests.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE _korvexa_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${_korvexa_asan_runtime}" AND EXISTS "${_korvexa_asan_runtime}")
    list(APPEND _korvexa_python_environment
      LD_PRELOAD=${_korvexa_asan_runtime} ASAN_OPTIONS=detect_leaks=0 PYTHONMALLOC=malloc)
  else()
    set(_korvexa_python_skip "no AddressSanitizer runtime found to preload into the Python interpreter")
  endif()
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(_korvexa_python_skip "the module is built with a sanitizer whose runtime a Python interpreter cannot load")
endif()
if(CMAKE_CROSSCOMPILING)
  set(_korvexa_python_skip "the module is cross-built for ${CMAKE_SYSTEM_PROCESSOR}, which this machine's Python cannot load")
endif()

function(korvexa_python_test name python pattern skip timeout)
  if(skip)
    korvexa_skipped_test(${name} "${skip}")
    return()
  endif()
  add_test(NAME ${name}
    COMMAND "${python}" -m unittest discover -s ${PROJECT_SOURCE_DIR}/python/tests -p ${pattern} -v)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_korvexa_python_environment}" TIMEOUT ${timeout})
endfunction()

set(_korvexa_binding_python "${Python3_EXECUTABLE}")
if(NOT _korvexa_binding_python AND EXISTS /usr/bin/python3)
  set(_korvexa_binding_python /usr/bin/python3)
endif()
set(_korvexa_skip "${_korvexa_python_skip}")
if(NOT _korvexa_skip AND NOT _korvexa_binding_python)
  set(_korvexa_skip "no Python 3 interpreter found")
endif()
korvexa_python_test(python_binding "${_korvexa_binding_python}" test_binding.py "${_korvexa_skip}" 120)

# pip install of the package, offline, into a virtual environment beside
# cmake --install into the same prefix. A sanitizer build's module needs
# more than an interpreter gives it, so only a plain build runs it.
set(_korvexa_skip "${_korvexa_python_skip}")
if(NOT _korvexa_skip AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(_korvexa_skip "the module is built with a sanitizer, whose runtime an installed binding's interpreter lacks")
endif()
if(NOT _korvexa_skip AND NOT EXISTS /usr/bin/python3)
  set(_korvexa_skip "no /usr/bin/python3, whose setuptools and wheel pip installs with offline")
endif()
if(_korvexa_skip)
  korvexa_skipped_test(python_package_pip_install "${_korvexa_skip}")
else()
  add_test(NAME python_package_pip_install
    COMMAND ${CMAKE_COMMAND} -E env CMAKE=${CMAKE_COMMAND}
      bash ${CMAKE_CURRENT_LIST_DIR}/check_pip_install.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
        $<TARGET_FILE:bmptool> /usr/bin/python3)
  set_tests_properties(python_package_pip_install PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

set(_korvexa_skip "${_korvexa_python_skip}")
if(NOT _korvexa_skip AND NOT KORVEXA_DASK_PYTHON)
  set(_korvexa_skip "no Python 3 with Dask distributed (Debian: apt-get install python3-distributed)")
endif()
korvexa_python_test(python_dask_example "${KORVEXA_DASK_PYTHON}" test_dask_example.py "${_korvexa_skip}" 300)
if(NOT _korvexa_skip)
  # Its tests skip themselves together (no distributed, no bmptool found),
  # and unittest then closes with "OK (skipped=N)".
  set_tests_properties(python_dask_example PROPERTIES SKIP_REGULAR_EXPRESSION "OK \\(skipped=")
endif()
