#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Joins sound files end to end into one 32-bit float WAV: a session's dry loop,
or the reference, made of parts that vorlex-render renders at a tempo each.

Usage: ardour_join.py OUT.wav PART.wav[@FROM]...
       (@FROM: the part from its frame FROM on)
"""
import struct
import sys

from compare_sixteenths import read_wav


def main():
    out, parts = sys.argv[1], sys.argv[2:]
    rate, channels = None, None
    for part in parts:
        path, _, skip = part.partition("@")
        r, data = read_wav(path)
        data = [c[int(skip or 0) :] for c in data]
        if rate is None:
            rate, channels = r, [[] for _ in data]
        if r != rate or len(data) != len(channels):
            raise SystemExit(f"{path}: {r} Hz x {len(data)}, not {rate} Hz x {len(channels)}")
        for c, samples in enumerate(data):
            channels[c].extend(samples)
    frames = len(channels[0])
    body = struct.pack(f"<{frames * len(channels)}f", *(v for f in zip(*channels) for v in f))
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels),
                      4 * len(channels), 32)
    with open(out, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    main()
