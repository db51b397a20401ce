#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, build and script file names its licence in its first lines.
set -euo pipefail
cd "$(dirname "$0")/.."
missing=0
while IFS= read -r f; do
    case "$f" in */corpus/*|*/fixtures/*) continue ;; esac
    if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT'; then
        echo "$f: no SPDX-License-Identifier line" >&2
        missing=1
    fi
done < <(git ls-files '*.cpp' '*.h' '*.c' '*.in' '*.sh' '*.py' '*.lua' '*.cmake' \
    '*CMakeLists.txt' Makefile .ci/run)
exit $missing
