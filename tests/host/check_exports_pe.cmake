# SPDX-License-Identifier: MIT
# Checks the built Windows module as a host's loader sees it, from
# objdump -p:
#   - its file is KorvexaBMPBrightness.dll, of the format FORMAT (pei-x86-64
#     or pei-i386: a 32-bit host loads only the latter);
#   - BMPBrightness is its only export, undecorated;
#   - it imports system DLLs only (KERNEL32, ADVAPI32 for ACLs and the C
#     runtime), no MinGW
#     run-time DLL (libstdc++, libgcc, libwinpthread) that would have to
#     travel with it.
#
# cmake -DMODULE=<module file> -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DFORMAT=pei-x86-64 -P check_exports_pe.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT MODULE OR NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "MODULE must name the built module (got '${MODULE}')")
endif()
set(failures "")

get_filename_component(file_name "${MODULE}" NAME)
if(NOT file_name STREQUAL "KorvexaBMPBrightness.dll")
  list(APPEND failures "the module file is named '${file_name}', not KorvexaBMPBrightness.dll")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed: ${error}")
endif()

string(REGEX MATCH "file format ([^\n]+)" found "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL FORMAT)
  list(APPEND failures "the module's format is '${CMAKE_MATCH_1}', not ${FORMAT}")
endif()

# The names after "[Ordinal/Name Pointer] Table", one per line: "\t[   0] NAME".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  list(APPEND failures "the module has no export name table")
  set(exports "")
else()
  string(SUBSTRING "${dump}" ${at} -1 rest)
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" entries "${rest}")
  set(exports "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND exports "${name}")
  endforeach()
endif()
if(NOT exports STREQUAL "BMPBrightness")
  list(APPEND failures "the exports are '${exports}', not BMPBrightness alone")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${dump}")
set(dlls "")
foreach(entry IN LISTS imported)
  string(REGEX REPLACE "^DLL Name: " "" dll "${entry}")
  string(TOLOWER "${dll}" dll)
  list(APPEND dlls "${dll}")
  if(NOT dll MATCHES "^(kernel32|advapi32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    list(APPEND failures "imports ${dll}, which is not a system DLL")
  endif()
endforeach()
if(NOT "kernel32.dll" IN_LIST dlls)
  list(APPEND failures "imports no KERNEL32.dll (found: ${dlls})")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "module check failed:\n  ${text}")
endif()
list(JOIN dlls ", " dll_text)
message(STATUS "${file_name} (${FORMAT}): exports BMPBrightness alone; imports ${dll_text}")
