# The manual page and the bash completion, checked against bmptool's own
# help. The manual page check is skipped, saying so, without groff.
add_test(NAME man_page.renders_without_warnings
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_man_page.sh ${PROJECT_SOURCE_DIR}/doc/bmptool.1
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:bmptool>)
set_tests_properties(man_page.renders_without_warnings PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME completion.offers_subcommands_options_and_values
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_completion.sh ${PROJECT_SOURCE_DIR}/tools/bmptool-completion.bash
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:bmptool>)
