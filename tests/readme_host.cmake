# SPDX-License-Identifier: MIT
# The README's C host ("Using the module from a host"), compiled from the
# README itself, so that the example stays one that builds and tells the
# truth: save_syscalls_test runs it, as a host, under every system call
# killed or failed. POSIX only (it loads the module with dlopen).
if(NOT WIN32)
  set(readme ${PROJECT_SOURCE_DIR}/README.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
  file(READ ${readme} text)
  string(FIND "${text}" "## Using the module from a host\n" section)
  string(SUBSTRING "${text}" ${section} -1 text)
  string(FIND "${text}" "```c\n" start)
  math(EXPR start "${start} + 5")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n```" length)
  if(section EQUAL -1 OR length EQUAL -1)
    message(FATAL_ERROR "README.md: no C block under 'Using the module from a host'")
  endif()
  string(SUBSTRING "${text}" 0 ${length} code)
  # Written only when it changed, so that a configure does not rebuild it.
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/readme_host.c CONTENT "${code}\n" @ONLY)
  add_executable(readme_host ${CMAKE_CURRENT_BINARY_DIR}/readme_host.c)
  set_target_properties(readme_host PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_link_libraries(readme_host PRIVATE ${CMAKE_DL_LIBS})
  # POSIX lets the object pointer dlsym gives become a function pointer;
  # ISO C alone does not.
  target_compile_options(readme_host PRIVATE -Wno-pedantic)
  add_dependencies(readme_host KorvexaBMPBrightness)
  if(TARGET save_syscalls_test)
    add_dependencies(save_syscalls_test readme_host)
    target_compile_definitions(save_syscalls_test PRIVATE
      KORVEXA_README_HOST="$<TARGET_FILE:readme_host>"
      KORVEXA_MODULE_FOLDER="$<TARGET_FILE_DIR:KorvexaBMPBrightness>")
  endif()
endif()
