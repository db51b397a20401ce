#!/usr/bin/env python3
"""Reads the JSON output of vorlex_bench and judges the engine's cost goals.

Every figure is a ratio of two benchmarks from the same run, so the machine's
speed cancels out. With repetitions, each benchmark's fastest repetition
counts: a shared machine only ever adds time.

Usage: check_goals.py BENCH.json    (exit status 1 when a goal fails)
"""
import json
import sys

BLOCKS = (1, 32, 256, 512, 4096)
CASES = (
    ("idle program", "BM_Idle"),
    ("busy program, every step firing", "BM_Busy"),
    ("MIDI-forced repeat", "BM_Forced"),
    ("silence after a burst", "BM_SilenceAfterBurst"),
    ("floor chain", "BM_FloorChain"),
    ("library-module chain", "BM_LibraryChain"),
    ("plain copy", "BM_Copy"),
)
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    """Fastest CPU time per benchmark run name, in nanoseconds per iteration."""
    with open(path) as f:
        data = json.load(f)
    best = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        ns = b["cpu_time"] * UNIT_NS[b.get("time_unit", "ns")]
        best[name] = min(ns, best.get(name, ns))
    return best


class Goals:
    def __init__(self, times):
        self.times = times
        self.failed = False

    def per_frame(self, bench, frames):
        t = self.times.get("%s/%d" % (bench, frames))
        return None if t is None else t / frames

    def check(self, text, value, limit):
        if value is None:
            print("FAIL  %s: not measured" % text)
            self.failed = True
            return
        ok = value <= limit
        self.failed |= not ok
        print("%s  %s: %.2f× (at most %.2f×)" % ("PASS" if ok else "FAIL", text, value, limit))

    def ratio(self, bench, frames, limit, text):
        a = self.per_frame(bench, frames)
        f = self.per_frame("BM_FloorChain", frames)
        self.check(text, None if a is None or f is None else a / f, limit)


def table(times):
    print("Cost per stereo frame relative to the floor chain at the same block size")
    print("| Case | " + " | ".join("block %d" % n for n in BLOCKS) + " |")
    print("| --- |" + " --- |" * len(BLOCKS))
    for label, bench in CASES:
        cells = []
        for n in BLOCKS:
            t = times.get("%s/%d" % (bench, n))
            f = times.get("BM_FloorChain/%d" % n)
            if t is None or f is None:
                cells.append("–")
            else:
                r = t / f
                cells.append("%.2f×" % r if r >= 0.01 else "< 0.01×")
        print("| %s | %s |" % (label, " | ".join(cells)))
    f = times.get("BM_FloorChain/512")
    if f:
        print("Floor chain at block 512: %.2f ns per stereo frame" % (f / 512))
    print()


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip())
        return 2
    times = load(argv[1])
    table(times)
    g = Goals(times)
    g.ratio("BM_Idle", 512, 0.3, "idle at block 512 against the floor chain")
    g.ratio("BM_Busy", 512, 2.0, "busy at block 512 against the floor chain")
    g.ratio("BM_Busy", 32, 3.0, "busy at block 32 against the floor chain")
    g.ratio("BM_Forced", 512, 2.0, "MIDI-forced at block 512 against the floor chain")
    g.ratio("BM_Forced", 32, 3.0, "MIDI-forced at block 32 against the floor chain")

    fixed = times.get("BM_BlockFixedCost")
    floor1 = g.per_frame("BM_FloorChain", 1)
    g.check("fixed cost of a block of one frame against the floor chain's frame",
            None if fixed is None or floor1 is None else fixed / floor1, 3.0)

    many = times.get("BM_ManyInstances")
    idle = times.get("BM_Idle/256")
    busy = times.get("BM_Busy/256")
    total = None
    if many is not None and idle is not None and busy is not None:
        total = many / (48 * idle + 16 * busy)
        print("      64 instances: %.0f ns per block of 256, the single figures add up to %.0f ns"
              % (many, 48 * idle + 16 * busy))
    g.check("64 instances (48 idle, 16 busy) against 64 single-instance figures", total, 1.2)
    return 1 if g.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
