#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the renderer examples of the README as written, in a scratch folder that holds
# what `make demo` makes (demo/out/) and the build (build/).
# Usage: readme_examples_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/vorlex-readme-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$src/scripts/demo.sh" "$build" "$work/demo/out" >/dev/null
ln -s "$build" "$work/build"

# The sh block after "The renderer works on its own too".
examples=$(awk '/^The renderer works on its own too/ {found = 1}
                found && /^```sh/ {inside = 1; next}
                inside && /^```/ {exit}
                inside {print}' "$src/README.md")
count=$(grep -c '^build/vorlex-render' <<<"$examples" || true)
if [ "$count" -lt 5 ]; then
  echo "FAIL: found $count renderer examples in the README" >&2
  exit 1
fi
cd "$work"
failed=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  if ! bash -c "$line" >"$work/out.txt" 2>"$work/err.txt"; then
    echo "FAIL: $line" >&2
    cat "$work/err.txt" >&2
    failed=1
  fi
done <<<"$examples"
# What the examples promise to leave behind, each readable as sound.
for f in out.wav out.png out.flac drumloop.ogg reversi.ogg streamed.wav; do
  [ -s "$f" ] || { echo "FAIL: $f was not written" >&2; failed=1; }
done
[ "$(head -c 4 streamed.wav)" = RIFF ] || { echo "FAIL: streamed.wav is not a WAV" >&2; failed=1; }
exit $failed
