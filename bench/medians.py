#!/usr/bin/env python3
"""medians.py: the medians of the benchmark scripts' runs. Reads records, one a line, each a list
of NAME=VALUE words (bench/frame_rate's game= lines, bench/windows_frame_rate's runs), and prints,
for each group of them (the records with the same value of --by, in the order first seen), one
line of NAME=VALUE words: the group, runs=N, and the median of each numeric field; a field named
with --max gets the largest value instead and one named with --sum the total, as a longest gap or
a count of late frames over all runs should. Words that are not NAME=VALUE are left out, so a
line may carry a label first.

Usage: bench/medians.py [--by NAME] [--max NAME]... [--sum NAME]... [FILE]   (default: stdin)
"""

import argparse
import statistics
import sys


def fields(line):
    """The NAME=VALUE words of one line, as a dict; values that are numbers become floats."""
    record = {}
    for word in line.split():
        name, equals, value = word.partition("=")
        if not equals or not name:
            continue
        try:
            record[name] = float(value)
        except ValueError:
            record[name] = value
    return record


def summarise(records, by=None, largest=(), total=()):
    """Returns, for each group of records in the order first seen, its summary as a dict."""
    groups = {}
    for record in records:
        groups.setdefault(record.get(by, "") if by else "", []).append(record)
    summaries = []
    for group, members in groups.items():
        summary = {by: group} if by else {}
        summary["runs"] = len(members)
        names = [name for name in members[0] if name != by]
        for name in names:
            values = [member.get(name) for member in members]
            if not all(isinstance(value, float) for value in values):
                continue
            if name in largest:
                summary[name] = max(values)
            elif name in total:
                summary[name] = sum(values)
            else:
                summary[name] = statistics.median(values)
        summaries.append(summary)
    return summaries


def text(value):
    if isinstance(value, float):
        return "%d" % value if value == int(value) else "%.6g" % value
    return str(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--by", help="the field whose value groups the records")
    parser.add_argument("--max", action="append", default=[], help="a field to take the largest of")
    parser.add_argument("--sum", action="append", default=[], help="a field to add up")
    parser.add_argument("file", nargs="?", type=argparse.FileType("r"), default=sys.stdin)
    args = parser.parse_args()
    records = [record for record in map(fields, args.file) if record]
    if not records:
        sys.exit("medians: no NAME=VALUE records to read")
    for summary in summarise(records, args.by, args.max, args.sum):
        print(" ".join("%s=%s" % (name, text(value)) for name, value in summary.items()))


if __name__ == "__main__":
    main()
