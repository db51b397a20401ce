#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy over the project's own sources, with the checks of .clang-tidy.
#   scripts/tidy.sh [BUILD_DIR]        report; fails on any finding that .clang-tidy makes an error
#   scripts/tidy.sh --fix [BUILD_DIR]  adds the missing braces in place, then formats the tree
# BUILD_DIR (default build) must hold compile_commands.json from a configured build, so that
# generated sources and headers exist.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [[ "${1:-}" == "--fix" ]]; then
    fix=1
    shift
fi
build="${1:-build}"
jobs="${TIDY_JOBS:-$(nproc)}"

if [[ ! -f "$build/compile_commands.json" ]]; then
    echo "tidy: $build/compile_commands.json missing; configure the build first" >&2
    exit 2
fi

# The translation units of our own folders, not the generated ones in the build tree.
root="$(pwd)"
mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" <<'EOF'
import json, os, sys
root = sys.argv[2] + "/"
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = path[len(root):] if path.startswith(root) else None
    if rel is None or rel.startswith("build") or rel in seen:
        continue
    seen.add(rel)
    print(path)
EOF
)

if [[ $fix -eq 1 ]]; then
    # Fixes are collected per unit and applied once, so a header seen by many units is edited
    # once.
    fixes="$(mktemp -d)"
    trap 'rm -rf "$fixes"' EXIT
    printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c \
        'clang-tidy -p "$1" --quiet --checks="-*,readability-braces-around-statements" \
           --export-fixes="$2/$(echo "$3" | md5sum | cut -c1-16).yaml" "$3" >/dev/null 2>&1 || true' \
        _ "$build" "$fixes" {}
    clang-apply-replacements "$fixes"
    git ls-files '*.cpp' '*.h' | xargs -r clang-format -i
    echo "tidy: braces added; review with git diff"
    exit 0
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c \
    'clang-tidy -p "$1" --quiet "$2" 2>/dev/null' _ "$build" {} >"$log" || status=$?

# A header's findings come once per unit that includes it: each is listed once.
errors="$(grep -E '^/.*: error: ' "$log" | sort -u || true)"
if [[ -n "$errors" ]]; then
    echo "$errors"
fi
count() { if [[ -z "$1" ]]; then echo 0; else echo "$1" | wc -l; fi; }
echo "tidy: $(count "$errors") errors (missing braces: scripts/tidy.sh --fix adds them)"
if [[ -n "$errors" || $status -ne 0 ]]; then
    exit 1
fi
