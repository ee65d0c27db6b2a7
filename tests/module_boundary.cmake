# SPDX-License-Identifier: MIT
# The module as hosts see it: a C program that loads it (dlopen, or
# LoadLibraryW on Windows) and calls BMPBrightness, and a check of what the
# module exports and imports and how it is named. Both run against the
# built module, not the component library.

if(WIN32)
  # LoadLibraryW by name: the DLL is beside the host, where the loader
  # looks first. The version resource is read through version.dll.
  add_executable(module_host_test ${CMAKE_CURRENT_LIST_DIR}/host/host_test.c)
  target_link_libraries(module_host_test PRIVATE version)
else()
  add_executable(module_host_test ${CMAKE_CURRENT_LIST_DIR}/host/host_test.c)
  target_link_libraries(module_host_test PRIVATE ${CMAKE_DL_LIBS})
endif()
set_target_properties(module_host_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_include_directories(module_host_test PRIVATE ${PROJECT_SOURCE_DIR}/include)
add_dependencies(module_host_test KorvexaBMPBrightness)
if(WIN32)
  add_test(NAME module_host COMMAND module_host_test)
  # The same export bound through the import library at load time.
  add_executable(module_linked_host_test ${CMAKE_CURRENT_LIST_DIR}/host/linked_host_windows.c)
  set_target_properties(module_linked_host_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_link_libraries(module_linked_host_test PRIVATE KorvexaBMPBrightness)
  add_test(NAME module_linked_host COMMAND module_linked_host_test)
else()
  add_test(NAME module_host COMMAND module_host_test $<TARGET_FILE:KorvexaBMPBrightness>)
endif()

# The scripts live beside the host program, not in this directory, where
# every *.cmake file is included at configure time.
if(WIN32)
  add_test(NAME module_exports
    COMMAND ${CMAKE_COMMAND}
      -DMODULE=$<TARGET_FILE:KorvexaBMPBrightness>
      -DOBJDUMP=${CMAKE_OBJDUMP}
      -DFORMAT=$<IF:$<EQUAL:${CMAKE_SIZEOF_VOID_P},4>,pei-i386,pei-x86-64>
      -P ${CMAKE_CURRENT_LIST_DIR}/host/check_exports_pe.cmake)
else()
  add_test(NAME module_exports
    COMMAND ${CMAKE_COMMAND}
      -DMODULE=$<TARGET_FILE:KorvexaBMPBrightness>
      -DNM=${CMAKE_NM}
      -DREADELF=${CMAKE_READELF}
      -P ${CMAKE_CURRENT_LIST_DIR}/host/check_exports.cmake)
endif()
