#!/usr/bin/env bash
# Installs Vorlex the ways a user does and checks what lands where.
#
# Usage: install_test.sh MODE SOURCE_DIR BUILD_DIR WORKDIR VERSION EDITION...
#   MODE layouts       make install and make uninstall, for the user and with PREFIX, in a DESTDIR
#        deb-contents  make deb: the package's files, their modes, its control fields
#        deb-system    the package installed with dpkg, found by real hosts in the system
#                      folders, then purged; only as root
#   EDITION            the targets this build has: Vorlex vorlex-render vorlex_lv2 vorlex_clap
# Exit 0 pass, 1 fail, 77 skipped.
set -u
mode=$1 src=$2 build=$3 work=$4 version=$5
shift 5
editions=" $* "

uri=https://halvane.com/plugins/vorlex
ardour_lib=/usr/lib/ardour7
ardour_scanner=$ardour_lib/ardour-vst-scanner
ardour_lua=/usr/bin/ardour7-lua
qtractor_scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*"
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}
has() { [[ $editions == *" $1 "* ]]; }

# The files one layout holds, one a line: expected_files LV2_DIR VST_DIR CLAP_DIR BIN_DIR
expected_files() {
    if has vorlex_lv2; then
        for f in manifest.ttl presets.ttl vorlex.so vorlex.ttl; do echo "$1/Vorlex.lv2/$f"; done
    fi
    if has Vorlex; then echo "$2/Vorlex.so"; fi
    if has vorlex_clap; then echo "$3/Vorlex.clap"; fi
    if has vorlex-render; then echo "$4/vorlex-render"; fi
}

# The build output each installed file is a copy of.
built_file() {
    case $1 in
    */Vorlex.lv2/*) echo "$build/Vorlex.lv2/$(basename "$1")" ;;
    *) echo "$build/$(basename "$1")" ;;
    esac
}

# Compares the regular files under a root with a list, and their modes.
check_tree() { # ROOT EXPECTED-LIST
    local root=$1 want=$2 got f mode
    got=$(cd "$root" && find . -type f | sed 's|^\.||' | sort)
    [ "$got" = "$(sort <<<"$want")" ] || fail "files under $root differ:
$(diff <(sort <<<"$want") <(echo "$got"))"
    while read -r f; do
        mode=$(stat -c %a "$root$f")
        case $f in
        */bin/*) [ "$mode" = 755 ] || fail "$f has mode $mode, not 755" ;;
        *) [ "$mode" = 644 ] || fail "$f has mode $mode, not 644" ;;
        esac
    done <<<"$want"
}

# Programs through the installed renderer, with nothing but its default plug-in lookup.
check_renderer() { # RENDERER HOME
    has vorlex-render && has Vorlex || return 0
    local out
    out=$(HOME=$2 "$1" --list-programs 2>&1) || fail "$1 --list-programs: $out"
    grep -qF "Basic Four Repeat" <<<"$out" || fail "$1 lists no factory programs: $out"
}

# make without the outer make's flags, and without rebuilding: the test runs after the build.
run_make() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C "$src" -o build -o deps \
        BUILD="$build" "$@"
}

rm -rf "$work"
mkdir -p "$work"

layouts() {
    local layout root home want installed other round
    local -a where
    for layout in user system; do
        root=$work/$layout home=/home/tester installed=$work/$layout-installed.txt
        if [ $layout = user ]; then
            want=$(expected_files $home/.lv2 $home/.vst $home/.clap $home/.local/bin)
            where=("HOME=$home")
        else
            want=$(expected_files /opt/vx/lib/lv2 /opt/vx/lib/vst /opt/vx/lib/clap /opt/vx/bin)
            # A prefix as users type it, trailing slash included.
            where=("HOME=$home" PREFIX=/opt/vx/)
        fi
        # Another plug-in in a shared folder, which uninstall must leave alone.
        other=$(dirname "$(grep -F Vorlex.so <<<"$want" | tail -1)")/Other.so
        mkdir -p "$root$(dirname "$other")"
        echo other >"$root$other"
        chmod 644 "$root$other"
        # The second time the install list is lost, as when the build folder was cleaned.
        for round in list no-list; do
            run_make install "${where[@]}" DESTDIR="$root" INSTALLED="$installed" ||
                fail "make install ($layout) failed"
            echo "$layout layout:"
            (cd "$root" && find . -type f | sort)
            check_tree "$root" "$want
$other"
            while read -r f; do
                cmp -s "$root$f" "$(built_file "$f")" ||
                    fail "$f is not the built $(built_file "$f")"
            done <<<"$want"
            [ "$(sort "$installed")" = "$(sed "s|^|$root|" <<<"$want" | sort)" ] ||
                fail "the install list $installed does not name what was installed"
            if [ $layout = user ]; then
                check_renderer "$root$home/.local/bin/vorlex-render" "$root$home"
            else
                check_renderer "$root/opt/vx/bin/vorlex-render" "$work/nohome"
            fi

            [ $round = list ] || rm "$installed"
            run_make uninstall "${where[@]}" DESTDIR="$root" INSTALLED="$installed" ||
                fail "make uninstall ($layout, $round) failed"
            check_tree "$root" "$other"
            ! find "$root" -name Vorlex.lv2 | grep -q . || fail "uninstall left the LV2 bundle folder"
            [ ! -e "$installed" ] || fail "uninstall kept its list"
        done
        # Nothing left to remove is no error.
        run_make uninstall "${where[@]}" DESTDIR="$root" INSTALLED="$installed" ||
            fail "uninstalling twice failed"
        # An uninstall for another prefix leaves this install and its list alone.
        if [ $layout = system ]; then
            run_make install "${where[@]}" DESTDIR="$root" INSTALLED="$installed" >/dev/null ||
                fail "make install ($layout) failed"
            run_make uninstall HOME=$home PREFIX=/opt/other DESTDIR="$root" \
                INSTALLED="$installed" || fail "make uninstall PREFIX=/opt/other failed"
            check_tree "$root" "$want
$other"
            [ -e "$installed" ] || fail "an uninstall elsewhere dropped the list"
            run_make uninstall "${where[@]}" DESTDIR="$root" INSTALLED="$installed" >/dev/null ||
                fail "make uninstall ($layout) failed"
            check_tree "$root" "$other"
        fi
    done
}

# Builds the package into WORKDIR/pkg; its path goes to $deb.
make_deb() {
    run_make deb DEB_DIR="$work/pkg" >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log"
        fail "make deb failed"
    }
    local debs=("$work"/pkg/*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "make deb made ${debs[*]}"
    deb=${debs[0]}
}

system_files() { expected_files /usr/lib/lv2 /usr/lib/vst /usr/lib/clap /usr/bin; }

deb_contents() {
    local deb want listing f field value lib path owner
    make_deb
    want=$(system_files)
    [ "$(basename "$deb")" = "vorlex_${version}_$(dpkg --print-architecture).deb" ] ||
        fail "package file is named $(basename "$deb")"
    dpkg-deb -I "$deb" || fail "dpkg-deb cannot read $deb"
    listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot list $deb"
    echo "$listing"
    [ "$(awk '$1 ~ /^-/ { sub(/^\./, "", $6); print $6 }' <<<"$listing" | sort)" = \
        "$(sort <<<"$want")" ] || fail "the package holds other files than $want"
    ! awk '{ print $2 }' <<<"$listing" | grep -qv '^root/root$' || fail "files not owned by root"

    for field in "Package=vorlex" "Version=$version" "Section=sound" \
        "Architecture=$(dpkg --print-architecture)"; do
        value=$(dpkg-deb -f "$deb" "${field%%=*}")
        [ "$value" = "${field#*=}" ] || fail "${field%%=*} is '$value', not '${field#*=}'"
    done
    [[ $(dpkg-deb -f "$deb" Maintainer) == "Halvane, Inc. <"*">" ]] || fail "maintainer"

    mkdir -p "$work/x"
    dpkg-deb -x "$deb" "$work/x" || fail "cannot unpack $deb"
    check_tree "$work/x" "$want"
    # Every library a packaged binary needs is a dependency, by the package that provides it.
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    while read -r f; do
        [[ $f == *.ttl ]] && continue
        ! readelf -S "$work/x$f" | grep -qF .debug_info || fail "$f carries debug information"
        # A plug-in brings its own C++ runtime, whatever the host process has loaded.
        if [[ $f != */bin/* ]] && readelf -d "$work/x$f" | grep -qE 'NEEDED.*(libstdc\+\+|libgcc_s)'; then
            fail "$f needs the shared C++ runtime"
        fi
        for lib in $(readelf -d "$work/x$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ { print $NF; exit }')
            [ -n "$path" ] || fail "$f needs $lib, which this system lacks"
            owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null | head -1 | cut -d: -f1)
            [ -n "$owner" ] || owner=$(dpkg -S "$path" | head -1 | cut -d: -f1)
            [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
                fail "$f needs $lib from $owner, which Depends lacks"
        done
    done <<<"$want"
    check_renderer "$work/x/usr/bin/vorlex-render" "$work/nohome"
}

# dpkg, waiting while another dpkg or apt holds its lock.
dpkg_locked() {
    local out
    for _ in $(seq 60); do
        out=$(dpkg "$@" 2>&1) && {
            echo "$out"
            return 0
        }
        grep -qi 'lock' <<<"$out" || {
            echo "$out"
            return 1
        }
        sleep 5
    done
    echo "$out"
    return 1
}

package_state() { dpkg-query -W -f='${db:Status-Status}' vorlex 2>/dev/null; }

deb_system() {
    [ "$(id -u)" = 0 ] || skip "installing a package into the system folders needs root"
    [ -x "$ardour_scanner" ] || skip "$ardour_scanner is not installed"
    case $(package_state) in
    "" | not-installed) ;;
    *) skip "a vorlex package is already on this system; it stays untouched" ;;
    esac
    local want f
    want=$(system_files)
    while read -r f; do
        [ ! -e "$f" ] || skip "$f is already there and is not ours to replace"
    done <<<"$want"
    local deb
    make_deb

    # Folders that only the package brings must go with it.
    local fresh_dirs=()
    for f in /usr/lib/lv2 /usr/lib/vst /usr/lib/clap; do
        [ -e "$f" ] || fresh_dirs+=("$f")
    done
    trap 'purge_package' EXIT
    dpkg_locked -i "$deb" || fail "dpkg -i $deb failed"
    [ "$(package_state)" = installed ] || fail "the package is $(package_state)"
    while read -r f; do
        [ -f "$f" ] || fail "dpkg -i did not install $f"
    done <<<"$want"
    dpkg --verify vorlex || fail "the installed files differ from the package's checksums"

    export HOME=$work/home TMPDIR=$work/tmp
    mkdir -p "$HOME" "$TMPDIR"
    unset DISPLAY LV2_PATH LXVST_PATH VST_PATH CLAP_PATH
    if has Vorlex; then
        LD_LIBRARY_PATH=$ardour_lib timeout 120 "$ardour_scanner" -f /usr/lib/vst/Vorlex.so \
            >"$work/ardour-scan.log" 2>&1
        cat "$work/ardour-scan.log"
        grep -qF "Found Plugin: " "$work/ardour-scan.log" ||
            fail "Ardour's scanner found no plug-in in /usr/lib/vst/Vorlex.so"
        grep -lF 'binary="/usr/lib/vst/Vorlex.so"' "$HOME"/.cache/ardour7/vst/*.v2i 2>/dev/null |
            xargs -r grep -hF "<VST2Info" | grep -qF 'name="Vorlex"' ||
            fail "Ardour's scan cache has no entry named Vorlex for /usr/lib/vst/Vorlex.so"
    fi
    if has vorlex_lv2; then
        lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri from the system folders"
        lv2info "$uri" >"$work/lv2info.log" 2>&1 || fail "lv2info $uri: $(cat "$work/lv2info.log")"
        grep -E "^\s*(Bundle|Name):" "$work/lv2info.log"
        grep -qE "^\s*Bundle:\s*file:///usr/lib/lv2/Vorlex\.lv2/$" "$work/lv2info.log" ||
            fail "lv2info finds $uri outside /usr/lib/lv2/Vorlex.lv2/"
        grep -qE "^\s*Name:\s*Vorlex$" "$work/lv2info.log" || fail "lv2info shows another name"
    fi
    # Ardour itself, on its default search paths: both editions by name.
    if [ -x "$ardour_lua" ] && { has Vorlex || has vorlex_lv2; }; then
        local kinds=()
        has Vorlex && kinds+=(LXVST)
        has vorlex_lv2 && kinds+=(LV2)
        timeout 300 "$ardour_lua" "$here/ardour_find.lua" "$work/session" Vorlex "${kinds[@]}" \
            >"$work/ardour-lua.log" 2>&1
        grep -E '^(FOUND|MISSING|FAIL)' "$work/ardour-lua.log"
        if has Vorlex; then
            grep -qE "^FOUND LXVST id=.* path=/usr/lib/vst/Vorlex.so$" "$work/ardour-lua.log" ||
                fail "Ardour does not find the VST edition in /usr/lib/vst"
        fi
        if has vorlex_lv2; then
            grep -qE "^FOUND LV2 id=$uri path=" "$work/ardour-lua.log" ||
                fail "Ardour does not find the LV2 edition"
        fi
    fi
    if [ -x "$qtractor_scanner" ]; then
        local line
        if has vorlex_clap; then
            line=$(echo "CLAP:/usr/lib/clap/Vorlex.clap" | timeout 120 "$qtractor_scanner" 2>&1 |
                grep -F "|/usr/lib/clap/Vorlex.clap|")
            echo "$line"
            [[ $line == "CLAP|Vorlex|2:2|"* ]] || fail "Qtractor's scanner does not list the CLAP edition"
        fi
        if has Vorlex; then
            line=$(echo "VST:/usr/lib/vst/Vorlex.so" | timeout 120 "$qtractor_scanner" 2>&1 |
                grep -F "|/usr/lib/vst/Vorlex.so|")
            echo "$line"
            [[ $line == "VST|Vorlex|2:2|"* ]] || fail "Qtractor's scanner does not list the VST edition"
        fi
    fi
    check_renderer /usr/bin/vorlex-render "$HOME"

    trap - EXIT
    purge_package || fail "dpkg --purge vorlex failed"
    [ -z "$(package_state)" ] || [ "$(package_state)" = not-installed ] ||
        fail "after purging, the package is $(package_state)"
    while read -r f; do
        [ ! -e "$f" ] || fail "purging left $f"
    done <<<"$want"
    [ ! -e /usr/lib/lv2/Vorlex.lv2 ] || fail "purging left /usr/lib/lv2/Vorlex.lv2"
    for f in "${fresh_dirs[@]}"; do
        [ ! -e "$f" ] || fail "purging left $f, which only the package had made"
    done
}

purge_package() {
    case $(package_state) in
    "" | not-installed) return 0 ;;
    esac
    dpkg_locked --purge vorlex
}

case $mode in
layouts) layouts ;;
deb-contents) deb_contents ;;
deb-system) deb_system ;;
*) fail "unknown mode $mode" ;;
esac
echo "PASS: $mode"
