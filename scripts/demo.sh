#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders a drum loop, made in code, through several factory programs of
# Vorlex.so and writes the sounds and their pictures into demo/out/.
# Usage: scripts/demo.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, demo/out)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$root/$build"
render="$build/vorlex-render"
plugin="$build/Vorlex.so"
out=${2:-"$root/demo/out"}
[[ $out = /* ]] || out="$PWD/$out"
tempo=120
bars=4

for f in "$render" "$plugin"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; build first (make demo builds it)" >&2
    exit 1
  fi
done
mkdir -p "$out"

# Programs that each show another side of the effect.
programs=(
  "Basic Four Repeat"  # one quarter-note slice replayed three times at the top of the bar
  "Reversi"            # slices played backwards
  "Bit Chipper"        # bit reduction on the repeats
  "Filtered Quarters"  # filters sweeping over the passes
  "EchoPanner"         # repeats decaying and moving across the stereo field
  "Sixteenth Strafe"   # every step can fire
)

slug() { tr '[:upper:]' '[:lower:]' <<<"$1" | sed -E 's/[^a-z0-9]+/-/g; s/^-|-$//g'; }

echo "Vorlex demo: $bars bars at $tempo BPM into ${out#"$root"/}/"
"$render" --quiet --bypass --generate drums --tempo "$tempo" --bars "$bars" \
  "$out/drumloop.wav" --png "$out/drumloop.png"
written=("$out/drumloop.wav" "$out/drumloop.png")

names=$("$render" --plugin "$plugin" --list-programs | sed -E 's/^[ *] *[0-9]+  //')
rendered=0
for name in "${programs[@]}"; do
  if ! grep -qxF -- "$name" <<<"$names"; then
    echo "  skipped \"$name\": the plug-in has no program of that name"
    continue
  fi
  s=$(slug "$name")
  if "$render" --quiet --plugin "$plugin" --program "$name" --tempo "$tempo" \
    "$out/drumloop.wav" "$out/$s.wav" --png "$out/$s.png"; then
    written+=("$out/$s.wav" "$out/$s.png")
    rendered=$((rendered + 1))
  else
    echo "  skipped \"$name\": rendering failed"
  fi
done

# MIDI keys force repeats: "Retired" starts none of its own, so every repeat heard
# comes from a held key (53: 1/16, 55: 1/8 dotted with 62 held, 57: 1/4).
if grep -qxF "Retired" <<<"$names"; then
  if "$render" --quiet --plugin "$plugin" --program "Retired" --tempo "$tempo" \
    --note 53:2:1 --note 55:6:1.5 --note 62:6:1.5 --note 57:12:2 \
    "$out/drumloop.wav" "$out/midi-keys.wav" --png "$out/midi-keys.png"; then
    written+=("$out/midi-keys.wav" "$out/midi-keys.png")
    rendered=$((rendered + 1))
  fi
fi

# The clock and the bar: no host transport (the own clock at Own Tempo, 120), the
# host's bar in 3/4 (a loop in 3/4 made for it), and swing. Then repeats that fall in pitch:
# each replay five semitones below the last.
grooves=(
  "no-transport|Sixteenth Strafe|drumloop.wav|--no-transport"
  "three-four|Basic Four Repeat|drumloop-3-4.wav|--meter 3/4 --set trigger_9=0 --set trigger_13=0"
  "swing|Sixteenth Strafe|drumloop.wav|--set swing=66.7"
  "falling-repeats|Basic Four Repeat|drumloop.wav|--set pitch=-5"
)
if "$render" --quiet --bypass --generate drums --tempo "$tempo" --meter 3/4 --bars "$bars" \
  "$out/drumloop-3-4.wav"; then
  written+=("$out/drumloop-3-4.wav")
fi
for g in "${grooves[@]}"; do
  IFS='|' read -r s name input extra <<<"$g"
  grep -qxF -- "$name" <<<"$names" || continue
  [ -e "$out/$input" ] || continue
  # shellcheck disable=SC2086 # the extra options are words
  if "$render" --quiet --plugin "$plugin" --program "$name" --tempo "$tempo" $extra \
    "$out/$input" "$out/$s.wav" --png "$out/$s.png"; then
    written+=("$out/$s.wav" "$out/$s.png")
    rendered=$((rendered + 1))
  else
    echo "  skipped \"$s\": rendering failed"
  fi
done

echo "Wrote:"
for f in "${written[@]}"; do
  echo "  ${f#"$root"/}"
done
if [ "$rendered" -eq 0 ]; then
  echo "demo: no program could be rendered" >&2
  exit 1
fi
