#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's first command where nothing was installed before: a minimal Debian 12 root
# made with debootstrap, a fresh clone of one commit in it, `make demo` and `make deb` there as an
# ordinary user with sudo, and `make check` too when FRESH_CHECK=1.
#
# Usage: sudo scripts/fresh-machine.sh        (make fresh-machine)
#   FRESH_COMMIT  the commit to clone (default HEAD of this repository)
#   FRESH_CHECK   1: make check after make demo
#   FRESH_CACHE   where the bare root is kept between runs (default /var/cache/vorlex-fresh)
#   FRESH_WORK    where each run unpacks it (default /var/tmp/vorlex-fresh); emptied first
#   FRESH_MIRROR  Debian mirror (default http://deb.debian.org/debian)
#   FRESH_JOBS    jobs for make inside (default: nproc)
# Exit 0 when every command passed inside, 1 when one failed, 2 on a setup error.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
suite=bookworm
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
cache=${FRESH_CACHE:-/var/cache/vorlex-fresh}
work=${FRESH_WORK:-/var/tmp/vorlex-fresh}
jobs=${FRESH_JOBS:-$(nproc)}
# What a minimal install with a compiler, CMake, git and Python has, and sudo to install more.
packages=(build-essential cmake git clang python3 pkg-config sudo ca-certificates)
user=builder

say() { echo "fresh-machine: $*"; }
die() {
    echo "fresh-machine: $*" >&2
    exit 2
}

if [ "$(id -u)" -ne 0 ]; then
    die "needs root for debootstrap, chroot and its mounts: run sudo make fresh-machine"
fi
command -v debootstrap >/dev/null || "$src/scripts/install-deps.sh" fresh ||
    die "cannot install debootstrap"
commit=$(git -C "$src" rev-parse --verify "${FRESH_COMMIT:-HEAD}^{commit}") ||
    die "no commit ${FRESH_COMMIT:-HEAD} in $src"

# Ends what still runs inside the root (after a signal), then unmounts everything below the work
# folder, the deepest first, whoever mounted it (debootstrap leaves its mounts when it fails).
unmount_all() {
    local m p base signal
    [ -d "$work" ] || return 0
    base=$(realpath "$work")
    for signal in TERM KILL; do
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/root" 2>/dev/null)" = "$base/root" ] || continue
            kill -s $signal "${p#/proc/}" 2>/dev/null || true
        done
        sleep 1
    done
    awk -v b="$base" '$2 == b || index($2, b "/") == 1 { print $2 }' /proc/self/mounts |
        sort -r | while read -r m; do
        umount "$m" 2>/dev/null || umount -l "$m" || echo "fresh-machine: cannot unmount $m" >&2
    done
}
trap unmount_all EXIT
trap 'exit 130' INT TERM HUP

# The bare root, made once per package list, mirror and version of this recipe.
recipe=3
key=$(printf '%s\n' "$recipe" "$suite" "$mirror" "${packages[@]}" | sha256sum | cut -c1-16)
image=$cache/$suite-$key.tar
if [ ! -f "$image" ]; then
    say "making a bare $suite root (once; kept as $image)"
    mkdir -p "$cache"
    unmount_all
    rm -rf --one-file-system "$work"
    mkdir -p "$work/root"
    root=$work/root
    debootstrap --variant=minbase --include="$(
        IFS=,
        echo "${packages[*]}"
    )" "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
        tail -20 "$work/debootstrap.log" >&2
        die "debootstrap failed (log: $work/debootstrap.log)"
    }
    # The sources of an installed Debian 12, security updates included.
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
EOF
    # An ordinary user who may use sudo, as on a desktop install.
    chroot "$root" useradd -m -s /bin/bash "$user"
    echo "$user ALL=(ALL) NOPASSWD:ALL" >"$root/etc/sudoers.d/$user"
    chmod 440 "$root/etc/sudoers.d/$user"
    rm -rf "$root/var/cache/apt/archives/"*.deb "$root/var/lib/apt/lists/"*
    tar -C "$root" -cf "$image.part" . && mv "$image.part" "$image"
fi

say "unpacking $image into $work/root"
unmount_all
rm -rf --one-file-system "$work"
mkdir -p "$work/root"
root=$work/root
tar -C "$root" -xf "$image"

mounted() { mountpoint -q "$1"; }
mkdir -p "$root/proc" "$root/sys" "$root/dev" "$root/dev/pts" "$root/dev/shm" "$root/tmp"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
# What is mounted below the bound /dev stays in the root, not on this machine's /dev.
mount --make-private "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mounted "$root/dev/shm" || mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
# Packages downloaded once serve every later run.
mkdir -p "$cache/apt-archives/partial" "$root/var/cache/apt/archives"
mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
# Names resolve as on this machine.
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/hosts "$root/etc/hosts"

say "cloning $commit"
home=/home/$user
git clone -q --no-local "$src" "$root$home/vorlex"
git -C "$root$home/vorlex" -c advice.detachedHead=false checkout -q "$commit"
chroot "$root" chown -R "$user:$user" "$home/vorlex"

# The package too: it must come from the same packages as the build.
steps=("make demo JOBS=$jobs" "make deb JOBS=$jobs")
if [ "${FRESH_CHECK:-0}" = 1 ]; then steps+=("make check JOBS=$jobs"); fi
for step in "${steps[@]}"; do
    say "running '$step' in the fresh root"
    start=$SECONDS
    # In the background, so that a signal reaches the traps at once.
    chroot "$root" /usr/bin/env -i HOME="$home" USER="$user" LANG=C.UTF-8 \
        PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
        /usr/bin/sudo -u "$user" -H -- bash -c "cd ~/vorlex && $step" &
    if ! wait $!; then
        say "FAIL: '$step' failed on a fresh machine (commit $commit) after $((SECONDS - start)) s"
        exit 1
    fi
    say "'$step' passed in $((SECONDS - start)) s"
done
say "PASS: commit $commit"
