#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing Vorlex need, if any is missing.
# Usage: scripts/install-deps.sh [build|check|fresh]
#   build  what make, make demo, make install and make deb need: the product alone
#   check  build's and every test's (make check, make test, the sanitizer and fuzz builds)
#   fresh  build's and debootstrap, for make fresh-machine
set -euo pipefail
what=${1:-check}

# fonts-dejavu-extra: the editor's artwork is drawn with DejaVu Sans Condensed Bold; without it
# fontconfig would quietly give another face. zlib1g-dev: the LV2 state's checksum (zlib's
# crc32). dpkg-dev: make deb (dpkg-shlibdeps finds the package's dependencies). libcli11-dev:
# vorlex-render's option parser (header-only).
build_pkgs=(build-essential cmake pkg-config
  libcairo2-dev libx11-dev libxfixes-dev libsndfile1-dev libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-dejavu-extra lv2-dev zlib1g-dev dpkg-dev libcli11-dev)
# lintian: the package's check; libxtst-dev: the tests drive the editors with synthetic input.
test_pkgs=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  clang-format clang-tidy libxtst-dev xvfb x11-utils ardour qtractor python3
  liblilv-dev lilv-utils sordi lv2-examples lintian
  valgrind  # make bench: callgrind counts the editor's idle and the editions' blocks
  # Carla, built from source for the host tests (not in Debian 12), and its screenshots
  libasound2-dev libpulse-dev libjack-jackd2-dev liblo-dev libfluidsynth-dev libmagic-dev
  libxcursor-dev libxext-dev libxrandr-dev libgl-dev x11-apps netpbm)
fresh_pkgs=(debootstrap)

pkgs=("${build_pkgs[@]}")
case $what in
build | demo) ;;
check) pkgs+=("${test_pkgs[@]}") ;;
fresh) pkgs+=("${fresh_pkgs[@]}") ;;
*)
    echo "usage: $0 [build|check|fresh]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
