#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file names its licence in its header comment: an SPDX line
# among its first three lines. Data files with no comment syntax (the Debian
# changelog, the Python package's metadata) are left out.
#   check_licence_lines.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
missing=0
while IFS= read -r -d '' file; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' && continue
    echo "no licence line: $file"
    missing=$((missing + 1))
done < <(find CMakeLists.txt run.sh .ci include src tools tests fuzz bench python packaging cmake \
    -path tests/fixtures -prune -o -name python-METADATA.in -prune -o -name changelog.in -prune -o -path tests/crashers -prune -o -path fuzz/corpus -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.py' -o -name '*.sh' \
    -o -name '*.cmake' -o -name CMakeLists.txt -o -name '*.bash' -o -name '*.in' -o -name '*.def' \
    -o -name '*.map' -o -name '*.toml' -o -name run \) -print0)
[[ $missing -eq 0 ]] && echo "every source file names its licence"
exit $((missing > 0))
