# SPDX-License-Identifier: MIT
# The manual page, the bash completion and the bmptool guide (doc/bmptool.md),
# checked against what bmptool's parser knows (its help), in one script.
add_test(NAME help_docs.match_the_parser
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_help_docs.sh ${PROJECT_SOURCE_DIR}/doc/bmptool.1
          ${PROJECT_SOURCE_DIR}/tools/bmptool-completion.bash ${PROJECT_SOURCE_DIR}/doc/bmptool.md
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:bmptool>)
set_tests_properties(help_docs.match_the_parser PROPERTIES SKIP_RETURN_CODE 77)
