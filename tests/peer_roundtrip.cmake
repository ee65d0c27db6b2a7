# SPDX-License-Identifier: MIT
# The reverse of the interop tests: files that our saver writes, one per
# colour depth, read by ImageMagick and by Pillow (peer_roundtrip.py). A
# test whose tool is not installed is reported as skipped, never as passed.

add_executable(peer_writer ${CMAKE_CURRENT_SOURCE_DIR}/peer_writer.cpp)
target_link_libraries(peer_writer PRIVATE korvexa_imaging)
target_include_directories(peer_writer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Building the interop tests builds the writer that their peer tests run.
add_dependencies(interop_test peer_writer)

find_package(Python3 QUIET COMPONENTS Interpreter)

# Pillow is often installed for the system's interpreter only (python3-pil):
# take the first interpreter that can import it, or set KORVEXA_PEER_PYTHON.
include(${CMAKE_CURRENT_LIST_DIR}/support/python_with.cmake)
korvexa_python_with(KORVEXA_PEER_PYTHON PIL "Python 3 that runs the peer round-trip tests" "${Python3_EXECUTABLE}")

foreach(tool imagemagick pillow)
  if(KORVEXA_PEER_PYTHON)
    add_test(NAME peer_roundtrip_${tool}
      COMMAND "${KORVEXA_PEER_PYTHON}" ${CMAKE_CURRENT_SOURCE_DIR}/peer_roundtrip.py --tool ${tool}
              --writer $<TARGET_FILE:peer_writer> "--emulator=${KORVEXA_TEST_EMULATOR}" --workdir ${CMAKE_CURRENT_BINARY_DIR}/peer_roundtrip/${tool})
    set_tests_properties(peer_roundtrip_${tool} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  else()
    korvexa_skipped_test(peer_roundtrip_${tool} "no Python 3 interpreter found to run peer_roundtrip.py")
  endif()
endforeach()
