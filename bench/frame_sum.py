#!/usr/bin/env python3
"""Prints each draw benchmark's CPU time, then draw_frame's time with 13 letters beside the sum of
the parts that no frame can avoid.

Reads the JSON file that keyfall_draw_bench writes with --benchmark_out and
--benchmark_repetitions. Each repetition is already the mean of thousands of frames; other work
on the machine only ever adds to it, so the fastest repetition is the closest to the cost of the
code itself and is what the ratio is taken on. The median is printed beside it to show how much
the machine's load moved the figures. Times are CPU times of the benchmark's thread.
Usage: bench/frame_sum.py RESULTS.json
"""
import json
import sys

# The imported module leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
from medians import summarise  # noqa: E402

FRAME = "draw_frame/13"
PARTS = [
    ("white fill", "part/white_fill"),
    ("rendering 13 letters", "part/render_13_letters"),
    ("blending 13 letters", "part/blend_13_letters"),
]
TARGET = 1.15
TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def cpu_times_us(results):
    """Returns, for each benchmark, the CPU time of each repetition in microseconds."""
    times = {}
    for run in results["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration":
            continue
        name = run.get("run_name", run["name"])
        scale = TO_US[run.get("time_unit", "ns")]
        times.setdefault(name, []).append(run["cpu_time"] * scale)
    return times


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: frame_sum.py RESULTS.json")
    with open(sys.argv[1], encoding="utf-8") as results_file:
        results = json.load(results_file)
    times = cpu_times_us(results)
    missing = [name for name in [FRAME] + [part for _, part in PARTS] if name not in times]
    if missing:
        sys.exit("frame_sum: no result for " + ", ".join(missing))
    load = results.get("context", {}).get("load_avg", [])
    if load:
        print("load average at the start: " + " ".join(f"{value:.2f}" for value in load))
    repetitions = min(len(runs) for runs in times.values())
    # One record a repetition, each benchmark a field, as the medians of the runs are taken.
    medians = summarise([dict(zip(times, runs)) for runs in zip(*times.values())])[0]
    fastest = {name: min(runs) for name, runs in times.items()}
    print(f"{'CPU time, us':<26}{'fastest':>10}{'median':>10}   of {repetitions} repetitions")
    for name in sorted(times):
        print(f"{name:<26}{fastest[name]:>10.1f}{medians[name]:>10.1f}")
    parts_sum = sum(fastest[part] for _, part in PARTS)
    ratio = fastest[FRAME] / parts_sum
    median_ratio = medians[FRAME] / sum(medians[part] for _, part in PARTS)
    print(f"draw_frame with 13 letters: {fastest[FRAME]:.1f} us")
    print(
        "sum of its parts: "
        + " + ".join(f"{label} {fastest[part]:.1f}" for label, part in PARTS)
        + f" = {parts_sum:.1f} us"
    )
    verdict = "within" if ratio <= TARGET else "over"
    print(
        f"draw_frame / sum of parts = {ratio:.2f} ({verdict} the target of {TARGET:.2f}; "
        f"{median_ratio:.2f} on the medians)"
    )


if __name__ == "__main__":
    main()
