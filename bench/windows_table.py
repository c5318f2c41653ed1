#!/usr/bin/env python3
"""Prints bench/windows_frame_rate's table: for each kind of run (the game, the plain GDI loop,
the plain Direct3D texture loop), the median frames per second and CPU milliseconds per frame
over its runs, then the ratios that docs/performance.md quotes.

Reads the runs' records, one a line: kind=KIND, then keyfall_windows_bench.exe's frames, wall_us
and cpu_us. Fails on a record without one of them, and on a kind with no run.
Usage: bench/windows_table.py RUNS_FILE
"""
import sys

# The imported module leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
from medians import fields, summarise, values  # noqa: E402

KINDS = ("game", "fill", "fill-texture")


def per_run(line):
    """A run's kind, frames per second and CPU milliseconds per frame, from its record."""
    kind, frames, wall_us, cpu_us = values(fields(line), ("kind", "frames", "wall_us", "cpu_us"),
                                           line)
    return {"kind": kind, "frames_per_s": frames * 1e6 / wall_us,
            "cpu_ms_per_frame": cpu_us / 1000 / frames}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: bench/windows_table.py RUNS_FILE")
    with open(sys.argv[1]) as runs:
        records = [per_run(line) for line in runs if fields(line)]
    medians = {summary["kind"]: summary for summary in summarise(records, by="kind")}
    for kind in KINDS:
        if kind not in medians:
            sys.exit("windows_frame_rate: no run of %s" % kind)
    fps = {kind: medians[kind]["frames_per_s"] for kind in KINDS}
    cpu = {kind: medians[kind]["cpu_ms_per_frame"] for kind in KINDS}
    print("\n%-14s %14s %16s" % ("median of %d" % medians["game"]["runs"], "frames per s",
                                 "CPU ms per frame"))
    for kind in KINDS:
        print("%-14s %14.0f %16.3f" % (kind, fps[kind], cpu[kind]))
    print("\ngame / plain GDI fill-and-present loop, frames per second: %.2f"
          % (fps["game"] / fps["fill"]))
    print("GDI / texture for the plain loop: %.1f times the frames, %.2f of the CPU per frame"
          % (fps["fill"] / fps["fill-texture"], cpu["fill"] / cpu["fill-texture"]))


if __name__ == "__main__":
    main()
