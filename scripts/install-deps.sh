#!/usr/bin/env bash
# Installs the Debian packages that building and testing Vorlex need, if any is missing.
# Usage: scripts/install-deps.sh [build|check|demo]
set -euo pipefail
what=${1:-check}

build_pkgs=(build-essential cmake pkg-config clang-format
  libcairo2-dev libx11-dev libxfixes-dev libxtst-dev libsndfile1-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core googletest libgtest-dev libgmock-dev lv2-dev
  zlib1g-dev  # the LV2 state's checksum (zlib's crc32)
  dpkg-dev file)  # make deb: dpkg-shlibdeps finds the package's dependencies, file spots its binaries
test_pkgs=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb x11-utils ardour qtractor python3
  liblilv-dev lilv-utils sordi clang-tidy lv2-examples
  valgrind)  # make bench: callgrind counts the editor's idle and the editions' blocks

pkgs=("${build_pkgs[@]}")
if [ "$what" = check ]; then pkgs+=("${test_pkgs[@]}"); fi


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
