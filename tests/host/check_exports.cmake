# SPDX-License-Identifier: MIT
# Checks the built module as a host's loader sees it:
#   - BMPBrightness is its only defined dynamic symbol (a function);
#   - its SONAME is libKorvexaBMPBrightness.so.1;
#   - its real file name ends in .so.1.0.0.1.
#
# cmake -DMODULE=<module file> [-DNM=<nm>] [-DREADELF=<readelf>] -P check_exports.cmake

if(NOT MODULE OR NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "MODULE must name the built module (got '${MODULE}')")
endif()
if(NOT NM)
  find_program(NM nm REQUIRED)
endif()
if(NOT READELF)
  find_program(READELF readelf REQUIRED)
endif()

set(failures "")

# The file CMake builds is the real file; the .so and .so.1 names are links to it.
get_filename_component(real_name "${MODULE}" NAME)
if(NOT real_name STREQUAL "libKorvexaBMPBrightness.so.1.0.0.1")
  list(APPEND failures "the module file is named '${real_name}', not libKorvexaBMPBrightness.so.1.0.0.1")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result ERROR_VARIABLE nm_error)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only failed: ${nm_error}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found_export FALSE)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>", the name possibly followed by a version ("@@V1").
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ ]+)$")
    list(APPEND failures "unexpected line from nm: '${line}'")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name STREQUAL "BMPBrightness" AND type STREQUAL "T")
    set(found_export TRUE)
  else()
    list(APPEND failures "exported beyond BMPBrightness: ${type} ${name}")
  endif()
endforeach()
if(NOT found_export)
  list(APPEND failures "BMPBrightness is not exported as a function under its plain name")
endif()

execute_process(COMMAND "${READELF}" -d "${MODULE}"
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE readelf_result ERROR_VARIABLE readelf_error)
if(NOT readelf_result EQUAL 0)
  message(FATAL_ERROR "${READELF} -d failed: ${readelf_error}")
endif()
if(dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]")
  if(NOT CMAKE_MATCH_1 STREQUAL "libKorvexaBMPBrightness.so.1")
    list(APPEND failures "the SONAME is '${CMAKE_MATCH_1}', not libKorvexaBMPBrightness.so.1")
  endif()
else()
  list(APPEND failures "the module has no SONAME")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "module check failed:\n  ${text}")
endif()
message(STATUS "${real_name}: exports BMPBrightness alone, SONAME libKorvexaBMPBrightness.so.1")
