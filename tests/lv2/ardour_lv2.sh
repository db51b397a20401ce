#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Vorlex.lv2 in Ardour 7, headless: a session selects a preset and sets
# parameters, is saved, and is reloaded in a second process, which finds the
# same values and the same state (program and bank).
#
# Usage: ardour_lv2.sh BUNDLE_DIR WORKDIR
# Exit 0 pass, 1 fail, 77 Ardour is not installed.
set -u
bundle=$1 work=$2
ardour_lua=/usr/bin/ardour7-lua
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*"
    exit 1
}
if [ ! -x "$ardour_lua" ]; then
    echo "SKIP: $ardour_lua is not installed"
    exit 77
fi
[ -f "$bundle/manifest.ttl" ] || fail "no bundle at $bundle"
rm -rf "$work"
mkdir -p "$work/home" "$work/lv2" "$work/tmp"
cp -r "$bundle" "$work/lv2/Vorlex.lv2"
export HOME="$work/home" TMPDIR="$work/tmp" LV2_PATH="$work/lv2"
unset DISPLAY

# Volume (21) and Loop Randomize (2) in natural units, after the preset.
settings=(21=-6 2=25)
session="$work/session"
timeout 300 "$ardour_lua" "$here/ardour_lv2_session.lua" create "$session" "Basic Four Repeat" \
    "${settings[@]}" >"$work/create.log" 2>&1
cat "$work/create.log"
grep -q '^CREATED' "$work/create.log" || fail "creating the session failed"
grep -q "^PRESET https://halvane.com/plugins/vorlex#preset-21" "$work/create.log" ||
    fail "the preset was not the program's"

state_of() { # the plug-in state file a session snapshot refers to
    find "$session/plugins" -name state.ttl -newer "$1" 2>/dev/null | head -1
}
first=$(find "$session/plugins" -name state.ttl | head -1)
[ -n "$first" ] || fail "the session holds no plug-in state"
cat "$first" | grep -v '^[A-Za-z0-9+/=]*$'
grep -q '#program> "20"^^xsd:int' "$first" || fail "the state does not hold program 20"
grep -q '#stateVersion> "2"^^xsd:int' "$first" || fail "the state has no version"
bank=$(grep -c '#bank>' "$first")
[ "$bank" -eq 1 ] || fail "the state holds no bank"

sleep 1 # the resaved state must be newer than the first, to the second
timeout 300 "$ardour_lua" "$here/ardour_lv2_session.lua" reload "$session" "Basic Four Repeat" \
    "${settings[@]}" >"$work/reload.log" 2>&1
cat "$work/reload.log"
grep -q '^RELOADED' "$work/reload.log" || fail "reloading the session failed"
# Ardour keeps the old state folder when the plug-in's state equals it, and
# writes a new one otherwise: either way the state must be the same.
dir_of() { grep -o 'state-dir="[^"]*"' "$1" | head -1; }
[ -n "$(dir_of "$session/resaved.ardour")" ] || fail "the resaved session names no state"
second=$(state_of "$first")
if [ -z "$second" ]; then
    [ "$(dir_of "$session/resaved.ardour")" = "$(dir_of "$session/hosttest.ardour")" ] ||
        fail "the resaved session lost its state"
    echo "state unchanged over save and reload ($(dir_of "$session/resaved.ardour"))"
else
    strip() { grep -v '^@prefix\|^<>\|lv2:appliesTo\|a pset:Preset' "$1"; }
    diff <(strip "$first") <(strip "$second") >"$work/state.diff" ||
        { cat "$work/state.diff"; fail "the state changed over save and reload"; }
fi
echo "PASS"
