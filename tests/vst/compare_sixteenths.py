#!/usr/bin/env python3
"""Compares a host's export with vorlex-render's output of the same dry loop,
sixteenth by sixteenth: each must match in shape (normalised correlation at the
best shift of a few samples, since hosts round their song positions) and level.
The dry loop shows that the repeats are there to compare.

Usage: compare_sixteenths.py HOST.wav RENDERED.wav DRY.wav TEMPO
Exit 0 when every sixteenth matches, 1 otherwise.
"""
import math
import struct
import sys

MAX_SHIFT = 16  # samples: Ardour rounds positions to 1/1920 beat
MIN_CORRELATION = 0.98
MAX_LEVEL_DB = 1.0
QUIET = 1e-3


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


def main():
    host_path, rendered_path, dry_path, tempo = sys.argv[1:5]
    rate, host = read_wav(host_path)
    rate2, rendered = read_wav(rendered_path)
    _, dry = read_wav(dry_path)
    if rate != rate2 or len(host) != len(rendered):
        print(f"FAIL: formats differ ({rate} Hz x {len(host)}, {rate2} Hz x {len(rendered)})")
        return 1
    sixteenth = int(round(rate * 60.0 / float(tempo) / 4))
    count = min(len(host[0]), len(rendered[0])) // sixteenth
    failures, repeated = 0, 0
    for k in range(count):
        start, end = k * sixteenth, (k + 1) * sixteenth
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
        print(f"bar {k // 16 + 1} sixteenth {k % 16 + 1:2d} {'repeat' if differs else 'dry   '} "
              + " | ".join(row))
    print(f"{count} sixteenths, {repeated} with repeats, {failures} mismatched")
    if repeated == 0:
        print("FAIL: the render has no repeats to compare")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
