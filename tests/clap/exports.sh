#!/bin/sh
# SPDX-License-Identifier: MIT
# Vorlex.clap leaves exactly one symbol for hosts to find: clap_entry.
plugin="$1"
if ! command -v nm >/dev/null 2>&1; then
  echo "SKIP: nm is not installed"
  exit 77
fi
symbols=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort)
echo "$symbols"
[ "$symbols" = "clap_entry" ]
