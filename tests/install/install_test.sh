#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs Vorlex the ways a user does and checks what lands where.
#
# Usage: install_test.sh MODE SOURCE_DIR BUILD_DIR WORKDIR VERSION EDITION...
#   MODE layouts       make install and make uninstall, for the user and with PREFIX, in a DESTDIR
#        no-build      make install without a finished build: one line, an error, nothing done
#        build-kept    make install and uninstall leave every file of the build tree as it was
#        deb-contents  make deb: the package's files, their modes, its control fields
#        deb-lintian   make deb: lintian ($LINTIAN) finds no error and no warning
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

# The files one layout holds, one a line: expected_files LV2_DIR VST_DIR CLAP_DIR BIN_DIR MAN_DIR
expected_files() {
    if has vorlex_lv2; then
        for f in manifest.ttl presets.ttl vorlex.so vorlex.ttl; do echo "$1/Vorlex.lv2/$f"; done
    fi
    if has Vorlex; then echo "$2/Vorlex.so"; fi
    if has vorlex_clap; then echo "$3/Vorlex.clap"; fi
    if has vorlex-render; then
        echo "$4/vorlex-render"
        echo "$5/vorlex-render.1.gz"
    fi
}

# The build output each installed file is a copy of.
built_file() {
    case $1 in
    */Vorlex.lv2/*) echo "$build/Vorlex.lv2/$(basename "$1")" ;;
    *.gz) echo "$build/cmake/install/$(basename "$1")" ;;
    *) echo "$build/$(basename "$1")" ;;
    esac
}

# One line per file under a folder: path, owner, group, mode, size, change time; the test's own
# folder and CTest's logs, which change while it runs, left out.
tree_state() {
    find "$1" \( -path "$work" -o -path "$1/Testing" \) -prune -o -printf '%p %U %G %m %s %C@\n' |
        sort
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
    local layout root home want installed other round list
    local -a where
    for layout in user system; do
        root=$work/$layout home=/home/tester installed=$work/$layout-installed.txt
        if [ $layout = user ]; then
            want=$(expected_files $home/.lv2 $home/.vst $home/.clap $home/.local/bin \
                $home/.local/share/man/man1)
            where=("HOME=$home")
            list=$home/.local/share/vorlex/installed.txt
        else
            want=$(expected_files /opt/vx/lib/lv2 /opt/vx/lib/vst /opt/vx/lib/clap /opt/vx/bin \
                /opt/vx/share/man/man1)
            # A prefix as users type it, trailing slash included.
            where=("HOME=$home" PREFIX=/opt/vx/)
            list=/opt/vx/share/vorlex/installed.txt
        fi
        # Another plug-in in a shared folder, which uninstall must leave alone.
        other=$(dirname "$(grep -F Vorlex.so <<<"$want" | tail -1)")/Other.so
        mkdir -p "$root$(dirname "$other")"
        echo other >"$root$other"
        chmod 644 "$root$other"
        # The list in its usual place, in the layout; then in another place, and lost before the
        # uninstall, as when the layout's state folder was removed by hand.
        for round in list other-list no-list; do
            if [ $round = list ]; then
                installed=$root$list
                run_make install "${where[@]}" DESTDIR="$root" || fail "make install ($layout) failed"
            else
                installed=$work/$layout-installed.txt
                run_make install "${where[@]}" DESTDIR="$root" INSTALLED="$installed" ||
                    fail "make install ($layout) failed"
            fi
            echo "$layout layout:"
            (cd "$root" && find . -type f | sort)
            if [ $round = list ]; then
                check_tree "$root" "$want
$list
$other"
            else
                check_tree "$root" "$want
$other"
            fi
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

            [ $round != no-list ] || rm "$installed"
            if [ $round = list ]; then
                run_make uninstall "${where[@]}" DESTDIR="$root" ||
                    fail "make uninstall ($layout, $round) failed"
            else
                run_make uninstall "${where[@]}" DESTDIR="$root" INSTALLED="$installed" ||
                    fail "make uninstall ($layout, $round) failed"
            fi
            check_tree "$root" "$other"
            ! find "$root" -name Vorlex.lv2 | grep -q . || fail "uninstall left the LV2 bundle folder"
            [ ! -e "$installed" ] || fail "uninstall kept its list"
            [ ! -e "$root$(dirname "$list")" ] || fail "uninstall left $(dirname "$list")"
        done
        # Nothing left to remove is no error.
        run_make uninstall "${where[@]}" DESTDIR="$root" INSTALLED="$installed" ||
            fail "uninstalling twice failed"
        # An uninstall for another prefix leaves this install and its list alone.
        # With the list in its usual place and with one given that names this install.
        if [ $layout = system ]; then
            local given
            local -a extra
            for given in usual given; do
                extra=()
                [ $given = usual ] || extra=("INSTALLED=$work/given.txt")
                run_make install "${where[@]}" DESTDIR="$root" "${extra[@]}" >/dev/null ||
                    fail "make install ($layout) failed"
                run_make uninstall HOME=$home PREFIX=/opt/other DESTDIR="$root" "${extra[@]}" ||
                    fail "make uninstall PREFIX=/opt/other failed"
                if [ $given = usual ]; then
                    check_tree "$root" "$want
$list
$other"
                else
                    check_tree "$root" "$want
$other"
                    [ -e "$work/given.txt" ] || fail "an uninstall elsewhere dropped the list"
                fi
                run_make uninstall "${where[@]}" DESTDIR="$root" "${extra[@]}" >/dev/null ||
                    fail "make uninstall ($layout) failed"
                check_tree "$root" "$other"
            done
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

system_files() {
    expected_files /usr/lib/lv2 /usr/lib/vst /usr/lib/clap /usr/bin /usr/share/man/man1
    echo /usr/share/doc/vorlex/copyright
    echo /usr/share/doc/vorlex/changelog.gz
}

# make install where no finished build is: one line that says so, an error, and nothing installed.
no_build() {
    local case dir out rc
    for case in missing empty configured-only; do
        dir=$work/$case-build
        case $case in
        missing) ;;
        empty) mkdir -p "$dir" ;;
        configured-only)
            # As after a configure whose build failed: the list of outputs, no outputs.
            mkdir -p "$dir/cmake/install"
            echo "$dir/Vorlex.so" >"$dir/cmake/install/built.txt"
            touch "$dir/cmake/install/cmake_install.cmake"
            ;;
        esac
        rc=0
        out=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C "$src" \
            BUILD="$dir" HOME="$work/home" DESTDIR="$work/$case-root" install 2>&1) || rc=$?
        echo "$case: exit $rc: $out"
        [ $rc -ne 0 ] || fail "make install with a $case build folder succeeded"
        [ "$(wc -l <<<"$out")" = 1 ] || fail "make install with a $case build folder said more than one line"
        [[ $out == *"run make first"* ]] || fail "make install with a $case build folder does not say to build"
        [ ! -e "$work/$case-root" ] || fail "make install with a $case build folder installed something"
        [ $case != missing ] || [ ! -e "$dir" ] || fail "make install made the build folder $dir"
    done
}

# make install and uninstall (as root, what sudo make install does) keep the build tree as it
# was: no file added, removed, changed, or given another owner.
build_kept() {
    local before after where
    for where in "" PREFIX=/usr/local; do
        before=$(tree_state "$build")
        run_make install HOME="$work/home" DESTDIR="$work/root" $where >/dev/null ||
            fail "make install $where failed"
        run_make uninstall HOME="$work/home" DESTDIR="$work/root" $where >/dev/null ||
            fail "make uninstall $where failed"
        after=$(tree_state "$build")
        [ "$before" = "$after" ] || fail "make install $where changed the build tree:
$(diff <(echo "$before") <(echo "$after"))"
    done
    echo "the build tree is unchanged ($(wc -l <<<"$before") entries, as user $(id -u))"
}

deb_lintian() {
    local deb out rc=0
    [ -x "${LINTIAN:-}" ] || fail "no lintian given"
    make_deb
    # Lintian warns that it runs as root, which CI does; that is no finding on the package.
    out=$("$LINTIAN" --fail-on error,warning "$deb" 2>&1) || rc=$?
    echo "$out"
    [ $rc = 0 ] || fail "lintian exited $rc"
    ! grep -qE '^[EW]: ' <<<"$out" || fail "lintian reports errors or warnings"
}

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
    # One contact: a comma would split the field in two.
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "Halvane Inc. <packages@halvane.com>" ] ||
        fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)'"
    [ "$(dpkg-deb -f "$deb" Homepage)" = "https://halvane.com/plugins/vorlex" ] ||
        fail "Homepage is '$(dpkg-deb -f "$deb" Homepage)'"
    ! dpkg-deb -f "$deb" Description | awk 'length > 80 { found = 1 } END { exit !found }' ||
        fail "a Description line is wider than 80 columns"
    # Plug-ins are loaded by path: nothing for ldconfig, so no maintainer scripts at all.
    local scripts
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'post|pre' || true)
    [ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"

    mkdir -p "$work/x"
    dpkg-deb -x "$deb" "$work/x" || fail "cannot unpack $deb"
    check_tree "$work/x" "$want"
    cmp -s "$work/x/usr/share/doc/vorlex/copyright" "$src/debian/copyright" ||
        fail "the package's copyright file is not debian/copyright"
    zcat "$work/x/usr/share/doc/vorlex/changelog.gz" | cmp -s - "$src/debian/changelog" ||
        fail "the package's changelog is not debian/changelog"
    [ "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)" = "$version" ] ||
        fail "debian/changelog's newest entry is not version $version"
    zcat "$work/x/usr/share/man/man1/vorlex-render.1.gz" | cmp -s - "$src/docs/vorlex-render.1" ||
        fail "the package's manual page is not docs/vorlex-render.1"
    # Every library a packaged binary needs is a dependency, by the package that provides it.
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    while read -r f; do
        case $f in *.ttl | *.gz | */copyright) continue ;; esac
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
no-build) no_build ;;
build-kept) build_kept ;;
deb-contents) deb_contents ;;
deb-lintian) deb_lintian ;;
deb-system) deb_system ;;
*) fail "unknown mode $mode" ;;
esac
echo "PASS: $mode"
