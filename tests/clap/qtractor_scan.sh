#!/bin/sh
# SPDX-License-Identifier: MIT
# Qtractor's plug-in scanner on Vorlex.clap. It exits 0 whatever happens, so the
# test reads what it prints.
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
plugin="$1"
if [ ! -x "$scanner" ]; then
  echo "SKIP: $scanner is not installed"
  exit 77
fi
case "$plugin" in
  *:*) echo "the scanner cannot take a path with ':' in it: $plugin"; exit 1 ;;
esac
out=$(echo "CLAP:$plugin" | QT_QPA_PLATFORM=offscreen "$scanner" 2>&1)
echo "$out"
expected="CLAP|Vorlex|2:2|1:0|46:0|GUI,EXT,RT|$plugin|0|0x"
if printf '%s\n' "$out" | grep -qF "$expected"; then
  exit 0
fi
echo "expected a line starting with: $expected"
exit 1
