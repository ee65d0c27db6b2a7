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

# A sanitizer build's module needs its runtime loaded first, which an
# uninstrumented interpreter does not do; these tests run on the other builds.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(_korvexa_python_skip "the module is built with sanitizers, which a Python interpreter cannot load")
endif()

function(korvexa_python_test name python pattern skip timeout)
  if(skip)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "SKIP: ${skip}")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP:")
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
