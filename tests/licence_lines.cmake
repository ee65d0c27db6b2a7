# SPDX-License-Identifier: MIT
# Every source file names its licence (MIT) in its header comment.
add_test(NAME licence_lines.every_source_file
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_licence_lines.sh ${PROJECT_SOURCE_DIR})
