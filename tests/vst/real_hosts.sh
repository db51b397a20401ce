#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Loads a VST plug-in into real Linux hosts and checks what they report.
# Scanners exit 0 even for a broken plug-in, so only their output counts.
#
# Usage: real_hosts.sh MODE PLUGIN.so NAME PARAMS INPUTS OUTPUTS WORKDIR [index=value...]
#   MODE ardour-scan     Ardour 7's scanner lists it with its name and I/O
#        ardour-session  ardour7-lua: new session, set parameters, save, reload,
#                        read them back; the bank chunk comes back as stored
#        ardour-export   ardour7-lua: the VST 2.4 plug-in and the LV2 edition
#                        (VORLEX_LV2_BUNDLE), each on a plain audio track playing a
#                        dry drum loop, with a tempo change, automation and a changed
#                        parameter, saved, reloaded and exported; each sixteenth must
#                        match vorlex-render on the same loop, and the two exports
#                        each other when Ardour ran both at the same output latency
#                        (settings: program=NAME; VORLEX_RENDER names the renderer,
#                        else it sits beside the plug-in)
#        ardour-meter    as ardour-export, in a 3/4 session at one tempo with Bar on
#                        "Host's bar": each sixteenth must match vorlex-render
#                        --meter 3/4, and not the render in 4/4
#        qtractor-scan   Qtractor's scanner lists name, I/O and parameter count
# Exit 0 pass, 1 fail, 77 the host tool is not installed.
set -u
mode=$1 plugin=$2 name=$3 params=$4 inputs=$5 outputs=$6 work=$7
shift 7
settings=("$@")

ardour_lib=/usr/lib/ardour7
ardour_scanner=$ardour_lib/ardour-vst-scanner
ardour_lua=/usr/bin/ardour7-lua
qtractor_scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*"
    exit 1
}
need() {
    if [ ! -x "$1" ]; then
        echo "SKIP: $1 is not installed"
        exit 77
    fi
}

[ -f "$plugin" ] || fail "no plug-in at $plugin"
renderer=${VORLEX_RENDER:-$(dirname "$plugin")/vorlex-render}
rm -rf "$work"
mkdir -p "$work/home" "$work/plugins" "$work/tmp"
# The host gets its own folder with only this plug-in, and a clean home.
cp "$plugin" "$work/plugins/"
plugin="$work/plugins/$(basename "$plugin")"
# Ardour trusts its scan cache only if it is newer than the file, to the second.
touch -d "@$(($(date +%s) - 60))" "$plugin"
export HOME="$work/home" TMPDIR="$work/tmp" LXVST_PATH="$work/plugins"
unset DISPLAY

ardour_scan() {
    LD_LIBRARY_PATH=$ardour_lib timeout 120 "$ardour_scanner" -f "$plugin" >"$work/scan.log" 2>&1
    cat "$work/scan.log"
    grep -qF "Found Plugin: " "$work/scan.log" || fail "Ardour's scanner found no plug-in"
    grep -qF "$name" "$work/scan.log" || fail "Ardour's scanner did not print the name $name"
    ! grep -qiE '^\[ERROR\]' "$work/scan.log" || fail "Ardour's scanner reported errors"
    local cache
    cache=$(grep -lF "binary=\"$plugin\"" "$HOME"/.cache/ardour7/vst/*.v2i 2>/dev/null | head -1)
    [ -n "$cache" ] || fail "no cache entry in ~/.cache/ardour7/vst"
    cat "$cache"
    local info
    info=$(grep -F "<VST2Info" "$cache")
    for want in "name=\"$name\"" "n_inputs=\"$inputs\"" "n_outputs=\"$outputs\"" \
        'can_process_replace="1"'; do
        [[ $info == *"$want"* ]] || fail "cache entry lacks $want"
    done
}

chunk_of() { # prints the base64 bank chunk stored in a session file
    grep -o '<chunk[^>]*>[^<]*</chunk>' "$1" | head -1 | sed 's/<[^>]*>//g'
}

lv2_uri=https://halvane.com/plugins/vorlex
frames_of() {
    python3 -c "import sys; sys.path.insert(0, sys.argv[1]); from compare_sixteenths \
import read_wav; print(len(read_wav(sys.argv[2])[1][0]))" "$here" "$1"
}

# For the export modes: the tools, the renderer, Ardour's scan, the program to
# select (program=NAME) and the LV2 edition as the only bundle the host sees.
export_setup() {
    need "$ardour_scanner"
    need "$ardour_lua"
    [ -x "$renderer" ] || fail "no renderer at $renderer"
    local bundle=${VORLEX_LV2_BUNDLE:-} s
    [ -f "$bundle/manifest.ttl" ] || fail "no LV2 bundle in VORLEX_LV2_BUNDLE"
    program=
    for s in "${settings[@]}"; do
        [[ $s == program=* ]] && program=${s#program=}
    done
    [ -n "$program" ] || fail "$mode needs program=NAME"
    ardour_scan >/dev/null
    # Only this bundle, and no session folder, where lilv looks for bundles.
    mkdir -p "$work/lv2-path"
    cp -r "$bundle" "$work/lv2-path/Vorlex.lv2"
    export LV2_PATH="$work/lv2-path"
}

# FORMAT NAME RANGES SETTING...: a session with the edition on a plain audio
# track, as a user inserts it (no MIDI input), playing $work/drums.wav ($length
# samples) with the program and the settings of ardour_session.lua; exported for
# each of RANGES (start, aligned) into $work/FORMAT/RANGE.wav.
export_edition() {
    local format=$1 pname=$2 ranges=$3
    shift 3
    local session="$work/$format/session" log="$work/$format"
    mkdir -p "$log"
    timeout 300 "$ardour_lua" "$here/ardour_session.lua" export-create "$session" "$pname" \
        "$params" "$inputs" "$outputs" "program=$program" "format=$format" "$@" \
        >"$log/create.log" 2>&1
    cat "$log/create.log"
    grep -q '^CREATED' "$log/create.log" || fail "creating the $format session failed"
    # ardour7-lua cannot import: the loop goes into the session file as a region.
    local audio
    audio=$(find "$session/interchange" -maxdepth 2 -name audiofiles -type d | head -1)
    [ -n "$audio" ] || fail "the session has no audio folder"
    cp "$work/drums.wav" "$audio/drums.wav"
    python3 "$here/ardour_region.py" "$session/hosttest.ardour" drums.wav "$length" \
        "$HOME/.config/ardour7/export" ||
        fail "cannot place the loop in the session"
    # Each export reloads the saved session in a process of its own.
    local range exported attempt
    for range in $ranges; do
        exported=
        for attempt in 1 2; do # Ardour 7.3 may abort in its export teardown
            rm -rf "$session/export"
            timeout 300 "$ardour_lua" "$here/ardour_session.lua" export "$session" "$pname" \
                "$params" "$inputs" "$outputs" "format=$format" "$@" \
                "length=$length" "range=$range" >"$log/export-$range.log" 2>&1
            cat "$log/export-$range.log"
            exported=$(find "$session/export" -name 'vorlex*.wav' 2>/dev/null | head -1)
            grep -q '^EXPORTED' "$log/export-$range.log" && [ -n "$exported" ] && break
            exported=
            echo "export attempt $attempt failed"
        done
        [ -n "$exported" ] || fail "Ardour exported nothing ($format, $range)"
        cp "$exported" "$log/$range.wav"
    done
}
aligned_start() { # FORMAT: the first sample of its aligned export
    sed -n 's/^RANGE \([0-9]*\) .*/\1/p' "$work/$1/export-aligned.log"
}
# RANGE: the VST 2.4 and LV2 exports must be identical. Ardour rounds the positions
# it gives at each block's start, so they can be only when the blocks fall on the
# same samples, with the same output latency: under load a session now and then
# gets 256 samples instead of 272.
compare_editions() {
    local latency=() format
    for format in lxvst lv2; do
        latency+=("$(sed -n 's/^RANGE .*output latency \([0-9]*\))$/\1/p' \
            "$work/$format/export-$1.log")")
    done
    echo "== the VST 2.4 and LV2 exports ($1)"
    if [ -z "${latency[0]}" ] || [ "${latency[0]}" != "${latency[1]}" ]; then
        echo "not compared: output latencies '${latency[0]}' and '${latency[1]}'"
        return 0
    fi
    python3 "$here/compare_sixteenths.py" --identical "$work/lxvst/$1.wav" "$work/lv2/$1.wav"
}

case $mode in
ardour-scan)
    need "$ardour_scanner"
    ardour_scan
    ;;
ardour-session)
    need "$ardour_scanner"
    need "$ardour_lua"
    ardour_scan >/dev/null
    session="$work/session"
    timeout 300 "$ardour_lua" "$here/ardour_session.lua" create "$session" "$name" "$params" \
        "$inputs" "$outputs" "${settings[@]}" >"$work/create.log" 2>&1
    cat "$work/create.log"
    grep -q '^CREATED' "$work/create.log" || fail "creating the session failed"
    stored=$(chunk_of "$session/hosttest.ardour")
    [ -n "$stored" ] || fail "the session holds no chunk"
    # Rename the first program inside the stored bank: only a chunk that is
    # really loaded and saved again carries the new name back.
    edited=$(printf '%s' "$stored" | python3 -c '
import base64, sys
bank = bytearray(base64.b64decode(sys.stdin.read()))
bank[0:24] = b"HostTest".ljust(24, b"\0")
print(base64.b64encode(bank).decode())')
    [ -n "$edited" ] || fail "cannot edit the chunk"
    python3 - "$session/hosttest.ardour" "$stored" "$edited" <<'PY' || fail "cannot write the session"
import sys
path, old, new = sys.argv[1:]
text = open(path).read()
assert text.count(old) == 1
open(path, "w").write(text.replace(old, new))
PY
    timeout 300 "$ardour_lua" "$here/ardour_session.lua" reload "$session" "$name" "$params" \
        "$inputs" "$outputs" "${settings[@]}" >"$work/reload.log" 2>&1
    cat "$work/reload.log"
    grep -q '^RELOADED' "$work/reload.log" || fail "reloading the session failed"
    resaved=$(chunk_of "$session/resaved.ardour")
    [ "$resaved" = "$edited" ] || fail "the bank chunk did not come back as stored"
    echo "bank chunk of $(printf '%s' "$edited" | base64 -d | wc -c) bytes restored"
    ;;
ardour-export)
    export_setup
    # Four bars at 120 bpm, then four at 97: the change falls on sample 384000, a
    # whole number of Ardour's 1024-sample blocks. Bits drops from 1 to 0.3 there, and
    # Pan Position is set to a quarter right of the middle.
    rate=48000 change=384000 beats=16
    "$renderer" --quiet --bypass --generate drums --bars 4 --sample-rate $rate \
        "$work/drums-120.wav" &&
        "$renderer" --quiet --bypass --generate drums --bars 4 --sample-rate $rate --tempo 97 \
            --start $beats "$work/drums-97.wav" &&
        python3 "$here/ardour_join.py" "$work/drums.wav" "$work/drums-120.wav" "$work/drums-97.wav" ||
        fail "cannot make the dry loop"
    length=$(frames_of "$work/drums.wav")
    # The two points before the change stay within one 1/1920 beat of it.
    guard=$((change - 24))
    "$renderer" --quiet --plugin "$plugin" --program "$program" --set 17=0.75 --set 20=1 \
        "$work/drums-120.wav" "$work/rendered-120.wav" &&
        "$renderer" --quiet --plugin "$plugin" --program "$program" --set 17=0.75 --set 20=0.3 \
            --tempo 97 --start $beats "$work/drums-97.wav" "$work/rendered-97.wav" &&
        python3 "$here/ardour_join.py" "$work/rendered.wav" "$work/rendered-120.wav" \
            "$work/rendered-97.wav" ||
        fail "vorlex-render failed"
    # The values are the plug-ins' own: 0 to 1 for VST 2.4, natural for LV2 (Pan
    # Position -1 to 1; the number of bits as the plug-in shows it).
    bits_of() {
        "$renderer" --plugin "$plugin" --set 20="$1" --list-params | awk '$1 == 20 { print $4 + 0 }'
    }
    bits_high=$(bits_of 1) bits_low=$(bits_of 0.3)
    [[ $bits_high =~ ^[1-9][0-9]*$ && $bits_low =~ ^[1-9][0-9]*$ ]] ||
        fail "cannot read the bits from vorlex-render ('$bits_high', '$bits_low')"
    export_edition lxvst "$name" "start aligned" 17=0.75 "tempo=97@$change" \
        "automate=20:1@0,1@$guard,0.3@$change"
    export_edition lv2 "$lv2_uri" "start aligned" 17=0.5 "tempo=97@$change" \
        "automate=20:$bits_high@0,$bits_high@$guard,$bits_low@$change"
    # From the first sample, the first bar's downbeat included, up to the change; and
    # from where Ardour's blocks fall on the change, past its first bar, to the end.
    failures=0
    for format in lxvst lv2; do
        aligned=$(aligned_start $format)
        [ -n "$aligned" ] || fail "no range in the $format export's log"
        for part in "start:0:0:$change" "aligned:$aligned:96000:$length"; do
            IFS=: read -r range from lo hi <<<"$part"
            echo "== $format from sample $from, sixteenths from $lo to $hi, against vorlex-render"
            python3 "$here/compare_sixteenths.py" --from "$from" --only "$lo:$hi" \
                "$work/$format/$range.wav" "$work/rendered.wav" "$work/drums.wav" \
                "120,97@$change" || failures=$((failures + 1))
        done
    done
    for range in start aligned; do
        compare_editions $range || failures=$((failures + 1))
    done
    [ $failures -eq 0 ] || fail "Ardour's exports and vorlex-render differ"
    ;;
ardour-meter)
    export_setup
    # Four bars of 3/4 at 120 bpm, Bar on "Host's bar". The program's one trigger, on
    # step 1, then starts a repeat every three beats; a bar of four beats would start
    # them on beats 0, 4 and 8, and the render in 4/4 must not match.
    rate=48000
    "$renderer" --quiet --bypass --generate drums --bars 4 --meter 3/4 --sample-rate $rate \
        --float "$work/drums.wav" || fail "cannot make the dry loop"
    length=$(frames_of "$work/drums.wav")
    for meter in 3/4 4/4; do
        "$renderer" --quiet --plugin "$plugin" --program "$program" --set 17=0.75 --set 42=1 \
            --meter $meter "$work/drums.wav" "$work/rendered-${meter%/*}.wav" ||
            fail "vorlex-render failed"
    done
    # Bar is a choice of two: 1 is "Host's bar" in both editions' units.
    export_edition lxvst "$name" start 17=0.75 42=1 meter=3/4
    export_edition lv2 "$lv2_uri" start 17=0.5 42=1 meter=3/4
    failures=0
    for format in lxvst lv2; do
        echo "== $format against vorlex-render --meter 3/4"
        python3 "$here/compare_sixteenths.py" --bar 12 "$work/$format/start.wav" \
            "$work/rendered-3.wav" "$work/drums.wav" 120 || failures=$((failures + 1))
        echo "== $format against vorlex-render --meter 4/4, which must differ"
        four=$(python3 "$here/compare_sixteenths.py" --bar 12 "$work/$format/start.wav" \
            "$work/rendered-4.wav" "$work/drums.wav" 120) && {
            echo "FAIL: $format matches the bar of four beats too"
            failures=$((failures + 1))
        }
        printf '%s\n' "$four" | tail -1
    done
    compare_editions start || failures=$((failures + 1))
    [ $failures -eq 0 ] || fail "Ardour's exports do not follow its 3/4 bar as vorlex-render does"
    ;;
qtractor-scan)
    need "$qtractor_scanner"
    echo "VST:$plugin" | timeout 120 "$qtractor_scanner" >"$work/scan.log" 2>&1
    cat "$work/scan.log"
    # VST|name|audio in:out|midi in:out|controls in:out|flags|path|index|id
    line=$(grep -F "|$plugin|" "$work/scan.log" | head -1)
    [ -n "$line" ] || fail "Qtractor's scanner did not list $plugin"
    IFS='|' read -r kind qname audio midi controls _ <<<"$line"
    [ "$kind" = VST ] || fail "listed as $kind"
    [ "$qname" = "$name" ] || fail "listed as '$qname', not '$name'"
    [ "$audio" = "$inputs:$outputs" ] || fail "audio $audio, not $inputs:$outputs"
    [ "${controls%%:*}" = "$params" ] || fail "controls $controls, not $params"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
