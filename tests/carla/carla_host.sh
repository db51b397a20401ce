#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Vorlex's three editions in Carla, a real host that loads VST 2.4, LV2 and CLAP
# plug-ins through one engine. Only what Carla prints and renders counts.
#
# Usage: carla_host.sh build SOURCE_DIR DEST
#          builds Carla and its offline host from SOURCE_DIR (build.sh) into DEST
#        carla_host.sh MODE EDITION PLUGIN WORKDIR
#   EDITION vst2, lv2 or clap; PLUGIN the .so, the .lv2 bundle or the .clap
#   MODE discovery  Carla's scanner shows the name, maker, ports and
#                   VORLEX_PARAMS parameters, and warns of nothing
#        render     three factory programs at blocks 64, 512 and 1000, and Swing,
#                   Pitch and the own clock changed on one, through Carla's engine,
#                   each identical to vorlex-render's
#        state      a changed parameter and a MIDI CC bound to it by Carla's MIDI
#                   learn survive a saved and reloaded project; for LV2, a CC
#                   bound in the plug-in itself reaches it through Carla
#        editor     the editor opens embedded in Carla's window under Xvfb; the
#                   screenshot goes to WORKDIR/editor-EDITION.png
# Environment: CARLA (DEST of the build), VORLEX_RENDER, VORLEX_VST (the VST 2.4
# edition, for vorlex-render), VORLEX_PARAMS (discovery).
# Exit 0 pass, 1 fail.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check="python3 $here/carla_check.py"

fail() {
    echo "FAIL: $*"
    exit 1
}

if [ "$1" = build ]; then
    source=$2 dest=$3
    [ -x "$source/build.sh" ] || fail "no Carla build script at $source"
    cores=$(nproc)
    export JOBS=${JOBS:-$((cores < 4 ? cores : 4))}
    "$source/build.sh" "$dest" || fail "Carla did not build"
    for f in carla-offline carla/bin/carla-discovery-native carla/bin/libcarla_host-plugin.so; do
        [ -e "$dest/$f" ] || fail "the build left no $f"
    done
    echo "PASS: build"
    exit 0
fi

mode=$1 edition=$2 plugin=$3 work=$4
offline=$CARLA/carla-offline
discovery=$CARLA/carla/bin/carla-discovery-native
render=$VORLEX_RENDER
[ -x "$offline" ] && [ -x "$discovery" ] || fail "no Carla build in $CARLA"
[ -x "$render" ] || fail "no vorlex-render at $render"
[ -e "$plugin" ] || fail "no plug-in at $plugin"
case $edition in vst2 | lv2 | clap) ;; *) fail "unknown edition $edition" ;; esac

rm -rf "$work"
mkdir -p "$work/home" "$work/tmp" "$work/plugins"
# Carla gets a clean home and a folder with only this edition: for LV2 the bundle
# must be away from the build tree's other folders, which lilv would read too.
cp -r "$plugin" "$work/plugins/"
plugin="$work/plugins/$(basename "$plugin")"
export HOME="$work/home" TMPDIR="$work/tmp" LV2_PATH="$work/plugins"
unset DISPLAY

# Runs carla-offline with its log in $work/NAME.log; Carla's own chatter stays there.
carla() {
    local name=$1
    shift
    timeout 120 "$offline" --type "$edition" "$@" >"$work/$name.log" 2>&1
    local rc=$?
    if [ $rc -ne 0 ]; then
        grep -v '^\[carla\]' "$work/$name.log" | tail -n 20
        fail "carla-offline exited with $rc ($name)"
    fi
}

program_number() { # a factory program's number, from its name
    local line
    while IFS= read -r line; do
        line=${line#\*}
        line=${line#"${line%%[! ]*}"}
        [ "${line#*  }" = "$1" ] && echo "${line%%  *}" && return
    done < <("$render" --plugin "$VORLEX_VST" --list-programs)
}

# Sets chosen to the plug-in and one factory program as Carla is told to load them:
# Carla lists the VST 2.4 programs and the LV2 presets; for CLAP it lists none, so a
# project whose saved plug-in state names the program stands in for the pick.
select_program() {
    local program=$1
    if [ "$edition" != clap ]; then
        chosen=(--plugin "$plugin" --program "$program")
        return
    fi
    local number
    number=$(program_number "$program")
    [ -n "$number" ] || fail "no factory program $program"
    chosen=(--load-carxp "$work/program-$number.carxp")
    [ -f "${chosen[1]}" ] && return
    [ -f "$work/base.carxp" ] || carla base --plugin "$plugin" --save-carxp "$work/base.carxp"
    $check clap-program "$work/base.carxp" "$number" "${chosen[1]}" || fail "cannot select $program"
}

drums() { # OUT TEMPO BARS: the dry loop in time with the transport
    "$render" --quiet --bypass --generate drums --tempo "$2" --bars "$3" "$1" ||
        fail "cannot make the dry loop"
}

case $mode in
discovery)
    scan="$plugin"
    timeout 120 "$discovery" "$edition" "$scan" >"$work/discovery.log" 2>&1 ||
        { cat "$work/discovery.log"; fail "carla-discovery-native failed"; }
    grep -v '^\[carla\] vstHostCallback' "$work/discovery.log" | grep -v '^$'
    value() { sed -n "s/^carla-discovery::$1:://p" "$work/discovery.log" | head -1; }
    [ "$(grep -c '^carla-discovery::init::' "$work/discovery.log")" -eq 1 ] ||
        fail "Carla does not list exactly one plug-in"
    for want in "name=Vorlex" "maker=Halvane, Inc." "audio.ins=2" "audio.outs=2" "midi.ins=1" \
        "midi.outs=0" "parameters.ins=$VORLEX_PARAMS"; do
        got=$(value "${want%%=*}")
        [ "$got" = "${want#*=}" ] || fail "${want%%=*} is '$got', not '${want#*=}'"
    done
    # Carla's complaints about the plug-in: its own warnings and its LV2 reader's.
    complaints=$(grep -iE '^carla-discovery::(warning|error)::|unknown unit|^\[carla\] lv2' \
        "$work/discovery.log")
    [ -z "$complaints" ] || fail "Carla warns: $complaints"
    ;;
render)
    # PROGRAM|TEMPO|BLOCKS|SETTINGS|VST|HOST. Programs whose sound does not depend on
    # the random draws, each at its own tempo; then the appended parameters changed on
    # one of them. SETTINGS are vorlex-render's; VST and HOST are the same values as
    # Carla takes them by index: 0 to 1 for VST 2.4, the host's units for LV2 and CLAP
    # (a choice by its place). Clock "Own" at 100 bpm must win over Carla's 120.
    cases=(
        "Bit Chipper|120|64 512 1000|||"
        "Gear Works|97|64 512 1000|||"
        "Filtered Quarters|133|64 512 1000|||"
        "Bit Chipper|120|512 1000|swing=50|43=0.5|43=50"
        "Bit Chipper|120|512|pitch=-5|44=0.291666667|44=-5"
        "Bit Chipper|120|512|clock=Own own_tempo=100|40=1 41=0.285714286|40=2 41=100"
    )
    failures=0 renders=0
    for entry in "${cases[@]}"; do
        IFS='|' read -r program tempo blocks settings vst host <<<"$entry"
        tag=$(printf '%s' "$program" | tr -c 'A-Za-z0-9' '_')
        ours=() theirs=()
        for s in $settings; do ours+=(--set "$s"); done
        [ "$edition" = vst2 ] && host=$vst
        for s in $host; do theirs+=(--set "$s"); done
        case_tag=$tag$(printf '%s' "$settings" | tr -c 'A-Za-z0-9' '_')
        [ -f "$work/in-$tag.wav" ] || drums "$work/in-$tag.wav" "$tempo" 4
        reference() { # BLOCK OUT [MORE...]
            "$render" --quiet --plugin "$VORLEX_VST" --program "$program" --tempo "$tempo" \
                --block-size "$1" "${ours[@]}" "${@:3}" "$work/in-$tag.wav" "$2" ||
                fail "vorlex-render failed"
        }
        reference 512 "$work/seed1-$case_tag.wav" --seed 1
        reference 512 "$work/seed9-$case_tag.wav" --seed 9
        $check same "$work/seed1-$case_tag.wav" "$work/seed9-$case_tag.wav" >/dev/null ||
            fail "$program $settings sounds different with other random draws: Carla's cannot match"
        if [ -n "$settings" ]; then
            ! $check same "$work/ref-$tag-512.wav" "$work/seed1-$case_tag.wav" >/dev/null ||
                fail "$settings makes no difference to $program: the test shows nothing"
        fi
        select_program "$program"
        for block in $blocks; do
            reference "$block" "$work/ref-$case_tag-$block.wav"
            carla "$case_tag-$block" "${chosen[@]}" "${theirs[@]}" --tempo "$tempo" \
                --block "$block" "$work/in-$tag.wav" "$work/carla-$case_tag-$block.wav"
            result=$($check same "$work/ref-$case_tag-$block.wav" "$work/carla-$case_tag-$block.wav")
            rc=$?
            echo "$program${settings:+ ($settings)}, $tempo bpm, block $block: $result"
            renders=$((renders + 1))
            [ $rc -eq 0 ] || failures=$((failures + 1))
        done
    done
    [ $failures -eq 0 ] || fail "$failures of $renders renders differ from vorlex-render"
    ;;
state)
    program="Gear Works" cc=20
    # Pan Position: Carla shows 0 to 1 for VST 2.4 and -1 to 1 for LV2 and CLAP.
    pan=0.75 pan_max=1.000000
    [ "$edition" = vst2 ] || pan=0.5
    drums "$work/in.wav" 120 4
    for set in "17=0.75:changed" "17=1:learned" "17=0.5:program"; do
        "$render" --quiet --plugin "$VORLEX_VST" --program "$program" --set "${set%:*}" \
            "$work/in.wav" "$work/ref-${set#*:}.wav" || fail "vorlex-render failed"
    done
    ! $check same "$work/ref-program.wav" "$work/ref-changed.wav" >/dev/null ||
        fail "Pan Position makes no difference to $program: the test shows nothing"
    select_program "$program"
    carla save "${chosen[@]}" --set 17=$pan --map-cc 17=$cc --save-carxp "$work/saved.carxp"
    grep -q "^mapped param 17 to CC $cc (now $cc)" "$work/save.log" || fail "Carla did not map CC $cc"
    # Reloaded in a new process: the value and the binding come from the project alone.
    SHOWMAP=17 carla reload --load-carxp "$work/saved.carxp" "$work/in.wav" "$work/reloaded.wav"
    grep "^param 17:" "$work/reload.log"
    grep -qE "^param 17: mappedControlIndex $cc midiChannel 0 .* value $pan$" "$work/reload.log" ||
        fail "the project lost the value or the CC binding"
    result=$($check same "$work/ref-changed.wav" "$work/reloaded.wav") ||
        fail "the reloaded project does not sound as saved: $result"
    echo "reloaded: $result"
    SHOWMAP=17 carla learned --load-carxp "$work/saved.carxp" --cc-at 0:$cc=127 \
        "$work/in.wav" "$work/learned.wav"
    grep -qF "after block at 0: param 17 = $pan_max" "$work/learned.log" ||
        fail "CC $cc did not move Pan Position after the reload"
    result=$($check same "$work/ref-learned.wav" "$work/learned.wav") ||
        fail "CC $cc at 127 does not sound as Pan Position at its maximum: $result"
    echo "CC $cc after the reload: $result"
    if [ "$edition" = lv2 ]; then
        # Carla writes its MIDI into the designated atom input only, here the
        # transport input: a controller the plug-in learned itself must still move it.
        own=21
        $check lv2-bind "$work/saved.carxp" 17 $own "$work/bound.carxp" ||
            fail "cannot bind CC $own in the saved state"
        carla bound --load-carxp "$work/bound.carxp" --cc-at 0:$own=127 "$work/in.wav" \
            "$work/bound.wav"
        result=$($check same "$work/ref-learned.wav" "$work/bound.wav") ||
            fail "CC $own, bound in the plug-in, did not reach it through Carla: $result"
        echo "CC $own bound in the plug-in: $result"
    fi
    ;;
editor)
    for tool in Xvfb xprop xwininfo xwd xwdtopnm pnmtopng; do
        command -v $tool >/dev/null 2>&1 || fail "$tool is not installed"
    done
    select_program "Gear Works"
    drums "$work/in.wav" 120 1
    exec 3>"$work/display"
    # -noreset keeps the atom below alive while no client is connected.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null' EXIT
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    DISPLAY=:$(head -1 "$work/display")
    export DISPLAY
    # Carla's window code sets a UTF8_STRING property without interning the atom.
    xprop -root -f _VORLEX_PROBE 8u -set _VORLEX_PROBE x || fail "no X server at $DISPLAY"
    UI_READY="$work/ui-ready" timeout 120 "$offline" --type "$edition" "${chosen[@]}" --ui 1 \
        "$work/in.wav" "$work/ui.wav" >"$work/ui.log" 2>&1 &
    host=$!
    for _ in $(seq 300); do
        [ -e "$work/ui-ready" ] && break
        kill -0 $host 2>/dev/null || break
        sleep 0.1
    done
    [ -e "$work/ui-ready" ] || { grep -v '^\[carla\]' "$work/ui.log" | tail; fail "the editor never came up"; }
    xwininfo -root -tree >"$work/tree.txt"
    cat "$work/tree.txt"
    window=$(awk '/"Vorlex \(GUI\)"/ { print $1; exit }' "$work/tree.txt")
    [ -n "$window" ] || fail "Carla opened no window for the editor"
    xwininfo -id "$window" -children >"$work/children.txt"
    # The editor is a window of its own inside Carla's, not beside it.
    read -r width height < <(awk '/^ *0x[0-9a-f]+ / { split($(NF-1), s, /[x+]/); print s[1], s[2]; exit }' \
        "$work/children.txt")
    [ -n "${width:-}" ] || fail "Carla's window holds no editor window"
    [ "$width" -ge 300 ] && [ "$height" -ge 150 ] || fail "the editor is only ${width}x$height"
    xwd -id "$window" -silent | xwdtopnm >"$work/shot.ppm" 2>/dev/null || fail "no screenshot"
    pnmtopng "$work/shot.ppm" >"$work/editor-$edition.png" 2>/dev/null
    echo "screenshot: $work/editor-$edition.png"
    $check picture "$work/shot.ppm" || fail "the editor is blank"
    wait $host
    rc=$?
    grep -v '^\[carla\]' "$work/ui.log" | grep -iE 'error|ui_closed|UI closed'
    [ $rc -eq 0 ] || fail "carla-offline exited with $rc"
    grep -q "^UI closed" "$work/ui.log" || fail "the editor did not close"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode $edition"
