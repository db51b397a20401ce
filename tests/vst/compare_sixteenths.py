#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares a host's export with vorlex-render's output of the same dry loop,
sixteenth by sixteenth: each must match in shape (normalised correlation at the
best shift of a few samples, since hosts round their song positions) and level.
The dry loop shows that the repeats are there to compare.

Usage: compare_sixteenths.py [--from SAMPLE] [--only LO:HI] [--bar STEPS] HOST.wav RENDERED.wav
                             DRY.wav TEMPO[,TEMPO@SAMPLE...]
       (a tempo change starts a new sixteenth grid at its sample; HOST.wav may
       begin at SAMPLE of the others; --only compares the sixteenths that lie
       within samples LO to HI of them; --bar numbers them in bars of STEPS
       sixteenths, 16 unless told)
       compare_sixteenths.py --identical A.wav B.wav
       (every sample of every channel within 1e-6)
Exit 0 when every sixteenth matches (or every sample), 1 otherwise.
"""
import math
import struct
import sys

MAX_SHIFT = 16  # samples: Ardour rounds positions to 1/1920 beat
MIN_CORRELATION = 0.98
MAX_LEVEL_DB = 1.0
QUIET = 1e-3
IDENTICAL = 1e-6


def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos : pos + 4], struct.unpack("<I", data[pos + 4 : pos + 8])[0]
        body = data[pos + 8 : pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        values = struct.unpack(f"<{len(samples) // 4}f", samples)
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack(f"<{len(samples) // 2}h", samples)]
    elif tag == 1 and bits == 24:
        values = [
            int.from_bytes(samples[i : i + 3], "little", signed=True) / 8388608.0
            for i in range(0, len(samples) - 2, 3)
        ]
    else:
        raise SystemExit(f"{path}: unsupported sample format {tag}/{bits}")
    return rate, [values[c::channels] for c in range(channels)]


def rms(x):
    return math.sqrt(sum(v * v for v in x) / max(len(x), 1))


def best_correlation(a, b, start, end):
    """Highest normalised correlation of a[start:end] with b shifted by -MAX..MAX."""
    seg = a[start:end]
    ea = math.sqrt(sum(v * v for v in seg))
    best, shift_at = -1.0, 0
    for shift in range(-MAX_SHIFT, MAX_SHIFT + 1):
        lo, hi = start + shift, end + shift
        if lo < 0 or hi > len(b):
            continue
        other = b[lo:hi]
        eb = math.sqrt(sum(v * v for v in other))
        if ea == 0 or eb == 0:
            continue
        c = sum(x * y for x, y in zip(seg, other)) / (ea * eb)
        if c > best:
            best, shift_at = c, shift
    return best, shift_at


def identical(path_a, path_b):
    rate, a = read_wav(path_a)
    rate2, b = read_wav(path_b)
    if rate != rate2 or len(a) != len(b) or len(a[0]) != len(b[0]):
        print(f"FAIL: {rate} Hz x {len(a)} x {len(a[0])} against {rate2} Hz x {len(b)} x {len(b[0])}")
        return 1
    worst, first, count = 0.0, None, 0
    for c, (x, y) in enumerate(zip(a, b)):
        for i, (u, v) in enumerate(zip(x, y)):
            d = abs(u - v)
            if d > IDENTICAL:
                count += 1
                if first is None or i < first[0]:
                    first = (i, c)
            worst = max(worst, d)
    if count:
        i, c = first
        print(f"{count} of {len(a) * len(a[0])} samples differ, by up to {worst:.3g}; first at frame "
              f"{i} (channel {c}, {i / rate:.4f} s)")
        return 1
    print(f"identical within {IDENTICAL:g}: {len(a[0])} frames, largest difference {worst:.3g}")
    return 0


def sixteenths(tempo, rate, frames):
    """(start, end) of each whole sixteenth, on a grid that restarts at each tempo change."""
    changes = []
    for k, part in enumerate(tempo.split(",")):
        bpm, _, at = part.partition("@")
        changes.append((int(at) if k else 0, float(bpm)))
    windows = []
    for k, (start, bpm) in enumerate(changes):
        stop = changes[k + 1][0] if k + 1 < len(changes) else frames
        step = rate * 60.0 / bpm / 4
        n = 0
        while int(round(start + (n + 1) * step)) <= stop:
            windows.append((int(round(start + n * step)), int(round(start + (n + 1) * step))))
            n += 1
    return windows


def main():
    if sys.argv[1] == "--identical":
        return identical(*sys.argv[2:4])
    args, begin, lo, hi, bar = sys.argv[1:], 0, 0, None, 16
    while args[0] in ("--from", "--only", "--bar"):
        if args[0] == "--from":
            begin = int(args[1])
        elif args[0] == "--bar":
            bar = int(args[1])
        else:
            lo, hi = (int(v) for v in args[1].split(":"))
        args = args[2:]
    host_path, rendered_path, dry_path, tempo = args[:4]
    rate, host = read_wav(host_path)
    # Aligned with the others; the part before it is never compared.
    host = [[0.0] * begin + list(c) for c in host]
    rate2, rendered = read_wav(rendered_path)
    _, dry = read_wav(dry_path)
    if rate != rate2 or len(host) != len(rendered):
        print(f"FAIL: formats differ ({rate} Hz x {len(host)}, {rate2} Hz x {len(rendered)})")
        return 1
    windows = [
        (k, s, e)
        for k, (s, e) in enumerate(sixteenths(tempo, rate, min(len(host[0]), len(rendered[0]))))
        if s >= max(lo, begin) and (hi is None or e <= hi)
    ]
    count = len(windows)
    failures, repeated = 0, 0
    for k, start, end in windows:
        row = []
        for c in range(len(host)):
            a, b = host[c][start:end], rendered[c][start:end]
            la, lb = rms(a), rms(b)
            if la < QUIET and lb < QUIET:
                row.append("quiet")
                continue
            corr, shift = best_correlation(host[c], rendered[c], start, end)
            level = 20 * math.log10(max(la, 1e-9) / max(lb, 1e-9))
            ok = corr >= MIN_CORRELATION and abs(level) <= MAX_LEVEL_DB
            failures += not ok
            row.append(f"r={corr:.3f}@{shift:+d} {level:+.2f}dB{'' if ok else ' FAIL'}")
        differs = rms([x - y for x, y in zip(rendered[0][start:end], dry[0][start:end])]) > 0.01
        repeated += differs
        print(f"bar {k // bar + 1} sixteenth {k % bar + 1:2d} {'repeat' if differs else 'dry   '} "
              + " | ".join(row))
    print(f"{count} sixteenths, {repeated} with repeats, {failures} mismatched")
    if repeated == 0:
        print("FAIL: the render has no repeats to compare")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
