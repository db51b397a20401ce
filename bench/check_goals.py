#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads the JSON output of vorlex_bench and entry_bench and judges the cost goals.

The engine's figures are ratios of two benchmarks from the same run, so the
machine's speed cancels out; the entry points' costs in time and memory are
absolute. With repetitions, each benchmark's fastest repetition counts: a shared
machine only ever adds time.

The editions against VST 2.4 are judged by the instructions callgrind counts for
each (BM_EntryInstructions): both run the same engine, so their difference is
the editions' own branchy per-block code, whose time on a loaded machine moves by
more than the goals' margins. The engine against the floor chain stays judged by
time: the floor is a chain of dependent multiplications, whose instructions say
little of its time.

Usage: check_goals.py BENCH.json [ENTRY.json]    (exit status 1 when a goal fails)
"""
import json
import sys

BLOCKS = (1, 32, 256, 512, 4096)
CASES = (
    ("idle program", "BM_Idle"),
    ("busy program, every step firing", "BM_Busy"),
    ("the same at Pitch -7", "BM_BusyPitched"),
    ("MIDI-forced repeat", "BM_Forced"),
    ("silence after a burst", "BM_SilenceAfterBurst"),
    ("floor chain", "BM_FloorChain"),
    ("library-module chain", "BM_LibraryChain"),
    ("plain copy", "BM_Copy"),
)
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path, clock="cpu_time", counters=None):
    """Fastest time per benchmark run name, in nanoseconds per iteration; the
    counters of each run name go into `counters`."""
    with open(path) as f:
        data = json.load(f)
    best = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"]).split("/min_time")[0].split("/iterations")[0]
        name = name.split("/manual_time")[0].split("/real_time")[0]
        ns = b[clock] * UNIT_NS[b.get("time_unit", "ns")]
        best[name] = min(ns, best.get(name, ns))
        if counters is not None:
            counters.setdefault(name, {}).update(
                {k: v for k, v in b.items() if isinstance(v, (int, float))})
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

    def ratio(self, bench, frames, limit, text, reference="BM_FloorChain"):
        a = self.per_frame(bench, frames)
        f = self.per_frame(reference, frames)
        self.check(text, None if a is None or f is None else a / f, limit)

    def at_most(self, text, value, limit, unit, scale=1.0):
        if value is None:
            print("FAIL  %s: not measured" % text)
            self.failed = True
            return
        ok = value <= limit
        self.failed |= not ok
        print("%s  %s: %.3g %s (at most %.3g %s)"
              % ("PASS" if ok else "FAIL", text, value / scale, unit, limit / scale, unit))


def entry_goals(path):
    """The shipped modules through their entry points."""
    counters = {}
    cpu = load(path, "cpu_time", counters)
    real = load(path, "real_time")
    g = Goals(cpu)

    def counter(bench, name):
        return counters.get(bench, {}).get(name)

    instructions = counters.get("BM_EntryInstructions", {})

    def ins_per_frame(bench, frames):
        return instructions.get("%s/%d" % (bench, frames))

    print("Through the entry points of the shipped build (time; instructions per block)")
    print("| Case | block 32 | block 512 |")
    print("| --- | --- | --- |")
    for label, bench in (("VST 2.4 busy", "BM_VstBusy"), ("VST 2.4 idle", "BM_VstIdle"),
                         ("adapter core idle", "BM_AdapterIdle"), ("CLAP idle", "BM_ClapIdle"),
                         ("LV2 idle, a Position every cycle", "BM_Lv2Idle"),
                         ("floor chain", "BM_FloorChain")):
        cells = []
        for n in (32, 512):
            t = g.per_frame(bench, n)
            f = g.per_frame("BM_FloorChain", n)
            cell = "–" if t is None or f is None else "%.2f ns (%.2f×)" % (t, t / f)
            i = ins_per_frame(bench, n)
            if i is not None:
                cell += "; %.0f" % (i * n)
            cells.append(cell)
        print("| %s | %s |" % (label, " | ".join(cells)))
    print()
    MB = 1024.0 * 1024.0
    g.at_most("RSS added per instance, no editor",
              counter("BM_RssPerInstance", "per_instance_bytes"), 2 * MB, "MB", MB)
    first = counter("BM_RssPerInstance", "first_instance_bytes")
    if first is not None:
        print("      the first instance with the module: %.1f MB" % (first / MB))
    g.at_most("VSTPluginMain + effOpen per instance", cpu.get("BM_VstCreate"), 1e6, "ms", 1e6)
    g.at_most("LV2 instantiate per instance", cpu.get("BM_Lv2Instantiate"), 1e6, "ms", 1e6)
    g.at_most("CLAP create_plugin + init per instance", cpu.get("BM_ClapCreate"), 1e6, "ms", 1e6)
    g.at_most("scan: dlopen, main, open, close, dlclose", real.get("BM_VstScan"), 10e6, "ms", 1e6)
    g.at_most("first editor open in a process", real.get("BM_EditorOpenFirst"), 80e6, "ms", 1e6)
    g.at_most("a second instance's editor open", real.get("BM_EditorOpenSecond"), 10e6, "ms",
              1e6)
    g.at_most("64 instances with one open editor: total RSS",
              counter("BM_Rss64WithEditor", "total_bytes"), 160 * MB, "MB", MB)
    share = counter("BM_EditorIdle", "core_share")
    g.at_most("open editor while playing, 30 idles per second",
              None if share is None else share * 100, 0.5, "% of a core")
    idle_cpu = counter("BM_EditorIdle", "idle_cpu_ns")
    audio_cpu = counter("BM_EditorIdle", "audio_cpu_ns")
    if idle_cpu and audio_cpu:
        print("      CPU of an idle against its thirtieth of a second of busy audio: %.1f×"
              % (idle_cpu / audio_cpu))
    idle_ins = counter("BM_EditorIdleInstructions", "idle_instructions")
    audio_ins = counter("BM_EditorIdleInstructions", "audio_instructions")
    g.at_most("instructions per editor idle while playing", idle_ins, 0.3e6, "M", 1e6)
    if idle_ins and audio_ins:
        print("      against the audio between two idles: %.2f M, %.1f×"
              % (audio_ins / 1e6, idle_ins / audio_ins))
    def against_floor(bench, frames, limit, text):
        # Judged by the interleaved run when there is one; the separate benchmarks' ratio
        # is shown beside it.
        r = counter("%s/%d" % (bench.replace("BM_Vst", "BM_") + "AgainstFloor", frames), "ratio")
        t, f = g.per_frame(bench, frames), g.per_frame("BM_FloorChain", frames)
        if r is None:
            g.ratio(bench, frames, limit, text)
            return
        g.check(text + " (interleaved)", r, limit)
        if t is not None and f is not None:
            print("      as separate benchmarks: %.2f×" % (t / f))

    against_floor("BM_VstBusy", 512, 1.6, "busy through VSTPluginMain at block 512 against the floor")
    against_floor("BM_VstBusy", 32, 2.0, "busy through VSTPluginMain at block 32 against the floor")
    against_floor("BM_VstIdle", 512, 0.15,
                  "idle through VSTPluginMain at block 512 against the floor")
    def edition(bench, frames, limit, text):
        a, v = ins_per_frame(bench, frames), ins_per_frame("BM_VstIdle", frames)
        t, tv = g.per_frame(bench, frames), g.per_frame("BM_VstIdle", frames)
        g.check(text + " (instructions)", None if a is None or v is None else a / v, limit)
        if t is not None and tv is not None:
            print("      in time: %.2f×" % (t / tv))

    for name, bench in (("LV2", "BM_Lv2Idle"), ("CLAP", "BM_ClapIdle")):
        edition(bench, 32, 1.3, "%s idle against VST 2.4 at block 32" % name)
        edition(bench, 512, 1.05, "%s idle against VST 2.4 at block 512" % name)
    edition("BM_AdapterIdle", 32, 1.2, "the adapter core idle against VST 2.4 at block 32")
    core = g.per_frame("BM_AdapterIdle", 32)
    vst = g.per_frame("BM_VstIdle", 32)
    if core is not None and vst is not None:
        print("      the core's own work: %.0f ns per block" % ((core - vst) * 32))
    core, vst = ins_per_frame("BM_AdapterIdle", 32), ins_per_frame("BM_VstIdle", 32)
    if core is not None and vst is not None:
        print("      in instructions: %.0f per block" % ((core - vst) * 32))
    busy, floor = ins_per_frame("BM_VstBusy", 512), ins_per_frame("BM_FloorChain", 512)
    idle = ins_per_frame("BM_VstIdle", 512)
    if busy and floor and idle:
        print("      the engine against the floor in instructions, block 512: busy %.2f×, "
              "idle %.2f×" % (busy / floor, idle / floor))
    return g.failed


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
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1].strip())
        return 2
    times = load(argv[1])
    table(times)
    g = Goals(times)
    g.ratio("BM_Idle", 512, 0.3, "idle at block 512 against the floor chain")
    g.ratio("BM_Busy", 512, 2.0, "busy at block 512 against the floor chain")
    g.ratio("BM_Busy", 32, 3.0, "busy at block 32 against the floor chain")
    g.ratio("BM_BusyPitched", 512, 2.5, "busy at Pitch -7 at block 512 against the floor chain")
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
    failed = g.failed
    if len(argv) == 3:
        print()
        failed |= entry_goals(argv[2])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
