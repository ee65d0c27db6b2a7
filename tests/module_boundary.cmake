# The module as hosts see it: a C program that loads it with dlopen and
# calls BMPBrightness, and a check of what the module exports and how it is
# named. Both run against the built module, not the component library.

add_executable(module_host_test ${CMAKE_CURRENT_LIST_DIR}/host/host_test.c)
set_target_properties(module_host_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_include_directories(module_host_test PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(module_host_test PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(module_host_test KorvexaBMPBrightness)
add_test(NAME module_host COMMAND module_host_test $<TARGET_FILE:KorvexaBMPBrightness>)

# The script lives beside the host program, not in this directory, where
# every *.cmake file is included at configure time.
add_test(NAME module_exports
  COMMAND ${CMAKE_COMMAND}
    -DMODULE=$<TARGET_FILE:KorvexaBMPBrightness>
    -DNM=${CMAKE_NM}
    -DREADELF=${CMAKE_READELF}
    -P ${CMAKE_CURRENT_LIST_DIR}/host/check_exports.cmake)
