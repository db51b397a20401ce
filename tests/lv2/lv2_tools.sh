#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Vorlex.lv2 through Debian's LV2 tools. Only their output counts.
#
# Usage: lv2_tools.sh MODE BUNDLE_DIR WORKDIR [vorlex-render]
#   MODE validate  sord_validate over the bundle and every LV2 schema bundle:
#                  no error, and no warning the schemas do not raise themselves
#        lv2info   lists the plug-in, its 52 ports and its 32 presets
#        lv2apply  runs it on a WAV file with no transport: it repeats on its own clock
# Exit 0 pass, 1 fail, 77 the tool is not installed.
set -u
mode=$1 bundle=$2 work=$3
render=${4:-}
uri=https://halvane.com/plugins/vorlex
schemas="schemas core atom midi time units urid state ui options patch port-props parameters
presets instance-access buf-size resize-port data-access port-groups event log worker morph
dynmanifest uri-map"

fail() {
    echo "FAIL: $*"
    exit 1
}
need() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "SKIP: $1 is not installed"
        exit 77
    fi
}

[ -f "$bundle/manifest.ttl" ] || fail "no bundle at $bundle"
rm -rf "$work"
mkdir -p "$work/lv2"
# The tools get a folder with only this bundle.
cp -r "$bundle" "$work/lv2/Vorlex.lv2"
export LV2_PATH="$work/lv2"

case $mode in
validate)
    need sord_validate
    files=()
    for s in $schemas; do
        [ -d "/usr/lib/lv2/$s.lv2" ] || fail "schema bundle $s.lv2 is missing (lv2-dev)"
        files+=(/usr/lib/lv2/$s.lv2/*.ttl)
    done
    sord_validate "${files[@]}" >"$work/schemas.log" 2>&1
    sord_validate "${files[@]}" "$work"/lv2/Vorlex.lv2/*.ttl >"$work/validate.log" 2>&1
    cat "$work/validate.log"
    grep -q "^Found 0 errors" "$work/validate.log" || fail "sord_validate found errors"
    # Warnings the schemas raise on themselves are theirs, not ours.
    grep -i "warning" "$work/schemas.log" | sort -u >"$work/theirs.txt"
    grep -i "warning" "$work/validate.log" | sort -u >"$work/all.txt"
    extra=$(comm -13 "$work/theirs.txt" "$work/all.txt")
    [ -z "$extra" ] || fail "warnings on the bundle: $extra"
    ;;
lv2info)
    need lv2info
    lv2info "$uri" >"$work/info.log" 2>&1
    cat "$work/info.log"
    grep -qE "^[[:space:]]*Name:[[:space:]]+Vorlex$" "$work/info.log" || fail "no plug-in named Vorlex"
    grep -qF "Bundle:            file://$work/lv2/Vorlex.lv2/" "$work/info.log" ||
        fail "the plug-in does not come from the bundle under test"
    ports=$(grep -cE "^[[:space:]]*Port [0-9]+:" "$work/info.log")
    [ "$ports" -eq 52 ] || fail "$ports ports instead of 52"
    # The transport's own atom input keeps its place; the appended controls come after it.
    awk '/^[[:space:]]*Port 45:/{on=1; next} on && /^[[:space:]]*Port /{on=0} on' "$work/info.log" |
        grep -qE "Symbol:[[:space:]]+transport$" || fail "port 45 is not the transport input"
    for symbol in in_l out_r events loop_length trigger_1 trigger_16 effects_mix_mode transport \
        clock own_tempo bar swing; do
        grep -qE "Symbol:[[:space:]]+$symbol$" "$work/info.log" || fail "no port $symbol"
    done
    presets=$(awk '/Presets:/{on=1; next} on && /^[[:space:]]*$/{on=0} on' "$work/info.log" | wc -l)
    [ "$presets" -eq 32 ] || fail "$presets presets instead of 32"
    grep -qF "Basic Four Repeat" "$work/info.log" || fail "the preset names are missing"
    ;;
lv2apply)
    need lv2apply
    [ -x "$render" ] || fail "no vorlex-render at $render"
    "$render" --bypass --generate drums --bars 1 --quiet "$work/in.wav" >/dev/null 2>&1 ||
        "$render" --bypass --generate drums --bars 1 "$work/in.wav" >/dev/null ||
        fail "could not make the input"
    timeout 120 lv2apply -i "$work/in.wav" -o "$work/out.wav" -c volume -6 "$uri" \
        >"$work/apply.log" 2>&1
    rc=$?
    cat "$work/apply.log"
    [ $rc -eq 0 ] || fail "lv2apply exited with $rc"
    [ -s "$work/out.wav" ] || fail "no output"
    # No Position ever arrives: the own clock runs at Own Tempo and repeats start.
    cmp -s <(tail -c 4096 "$work/in.wav") <(tail -c 4096 "$work/out.wav") &&
        fail "the output is the input: no repeat started"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS"
