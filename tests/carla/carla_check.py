#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks for the Carla tests.

  carla_check.py same REFERENCE.wav OUTPUT.wav
      every sample of both channels within 1e-6; exit 1 otherwise
  carla_check.py clap-program PROJECT.carxp PROGRAM OUT.carxp
      writes the project with the CLAP edition's saved state set to factory
      program PROGRAM (Carla lists no CLAP presets, so the state selects it)
  carla_check.py lv2-bind PROJECT.carxp PARAMETER CC OUT.carxp
      writes the project with the LV2 edition's saved state binding MIDI
      controller CC to PARAMETER in its current program, as a learn in the
      plug-in's own editor would
  carla_check.py picture SHOT.ppm
      the screenshot is not blank: many colours, none covering nearly all of it
"""
import base64
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vst"))
from compare_sixteenths import identical  # noqa: E402

STATE_MAGIC = b"VXCS"  # header: magic, version, program, payload size, payload checksum
LV2_STATE = "https://halvane.com/plugins/vorlex#"
RECORD_SIZE, CONTROLLERS_AT, PARAMETERS = 228, 184, 40  # one original program record of the bank


def clap_program(project, program, out):
    text = open(project).read()
    m = re.search(r"<Chunk>\s*([A-Za-z0-9+/=\s]+?)\s*</Chunk>", text)
    if not m:
        print("FAIL: the project holds no plug-in state")
        return 1
    state = bytearray(base64.b64decode("".join(m.group(1).split())))
    if state[:4] != STATE_MAGIC:
        print(f"FAIL: the state starts with {bytes(state[:4])!r}, not {STATE_MAGIC!r}")
        return 1
    struct.pack_into("<I", state, 8, int(program))
    text = text[: m.start(1)] + base64.b64encode(bytes(state)).decode() + text[m.end(1) :]
    open(out, "w").write(text)
    return 0


def lv2_value(text, key):
    pattern = r"<Key>" + re.escape(LV2_STATE + key) + r"</Key>\s*<Value>\s*([A-Za-z0-9+/=\s]+?)\s*</Value>"
    return re.search(pattern, text)


def lv2_bind(project, parameter, cc, out):
    text = open(project).read()
    found = {k: lv2_value(text, k) for k in ("bank", "checksum", "program")}
    missing = [k for k, m in found.items() if not m]
    if missing:
        print(f"FAIL: the project's plug-in state has no {', '.join(missing)}")
        return 1
    bank = bytearray(base64.b64decode("".join(found["bank"].group(1).split())))
    (program,) = struct.unpack("<i", base64.b64decode(found["program"].group(1)))
    parameter, cc = int(parameter), int(cc)
    # The original records come first; the appended parameters' extension after them stays.
    if len(bank) < 32 * RECORD_SIZE or not 0 <= program < 32 or not 0 <= parameter < PARAMETERS:
        print(f"FAIL: a bank of {len(bank)} bytes, program {program}, parameter {parameter}")
        return 1
    bank[program * RECORD_SIZE + CONTROLLERS_AT + parameter] = cc
    checksum = struct.pack("<I", zlib.crc32(bytes(bank)))
    # The later match first, so the earlier one's offsets still hold.
    for m, value in sorted(
        ((found["bank"], bytes(bank)), (found["checksum"], checksum)),
        key=lambda e: e[0].start(),
        reverse=True,
    ):
        text = text[: m.start(1)] + base64.b64encode(value).decode() + text[m.end(1) :]
    open(out, "w").write(text)
    return 0


def picture(path):
    data = open(path, "rb").read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m or m.group(3) != b"255":
        print(f"FAIL: {path} is not an 8-bit PPM")
        return 1
    w, h = int(m.group(1)), int(m.group(2))
    pixels = data[m.end() : m.end() + 3 * w * h]
    counts = {}
    for i in range(0, len(pixels), 3):
        key = pixels[i : i + 3]
        counts[key] = counts.get(key, 0) + 1
    top = max(counts.values()) / (w * h)
    print(f"{w}x{h}, {len(counts)} colours, the commonest covers {100 * top:.1f} %")
    return 0 if len(counts) >= 64 and top < 0.9 else 1


def main():
    what, args = sys.argv[1], sys.argv[2:]
    if what == "same":
        return identical(*args)
    if what == "clap-program":
        return clap_program(*args)
    if what == "lv2-bind":
        return lv2_bind(*args)
    if what == "picture":
        return picture(*args)
    raise SystemExit(f"unknown check {what}")


if __name__ == "__main__":
    sys.exit(main())
