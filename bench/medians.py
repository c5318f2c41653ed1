#!/usr/bin/env python3
"""medians.py: the benchmarks' one reader of records and their one median. A record is a line of
NAME=VALUE words (bench/frame_rate's game= lines, bench/windows_frame_rate's runs, the median
lines this prints); words that are not NAME=VALUE are left out, so a line may carry a label
first. By default it prints, for each group of records (the records with the same value of --by,
in the order first seen), one record: the group, runs=N, and the median of each numeric field;
a field named with --max gets the largest value instead and one named with --sum the total, as a
longest gap or a count of late frames over all runs should. With --value it prints instead, for
each record, the values of the fields named, in that order, one record a line (for the shell
scripts' arithmetic), and fails on a record without one of them.

Usage: bench/medians.py [--by NAME] [--max NAME]... [--sum NAME]... [FILE]   (default: stdin)
       bench/medians.py --value NAME [--value NAME]... [FILE]
bench/frame_sum.py, bench/web_frame_rate.py and bench/windows_table.py take their medians from
summarise here.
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


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def summarise(records, by=None, largest=(), total=()):
    """Returns, for each group of records (dicts) in the order first seen, its summary as a
    dict: the group, runs, and for each field that is a number in every record of the group its
    median (its largest for a field in largest, its total for one in total)."""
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
            if not all(is_number(value) for value in values):
                continue
            if name in largest:
                summary[name] = max(values)
            elif name in total:
                summary[name] = sum(values)
            else:
                summary[name] = statistics.median(values)
        summaries.append(summary)
    return summaries


def values(record, names, line):
    """The record's values of the fields named, in that order; ends the program on a record
    without one of them."""
    missing = [name for name in names if name not in record]
    if missing:
        sys.exit("medians: no %s in: %s" % (", ".join(missing), line.strip()))
    return [record[name] for name in names]


def text(value):
    if isinstance(value, float):
        return "%d" % value if value == int(value) else "%.6g" % value
    return str(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--by", help="the field whose value groups the records")
    parser.add_argument("--max", action="append", default=[], help="a field to take the largest of")
    parser.add_argument("--sum", action="append", default=[], help="a field to add up")
    parser.add_argument("--value", action="append", default=[],
                        help="a field to print the value of, for each record")
    parser.add_argument("file", nargs="?", type=argparse.FileType("r"), default=sys.stdin)
    args = parser.parse_args()
    lines = [line for line in args.file if fields(line)]
    if not lines:
        sys.exit("medians: no NAME=VALUE records to read")
    if args.value:
        for line in lines:
            print(" ".join(text(value) for value in values(fields(line), args.value, line)))
        return
    for summary in summarise(map(fields, lines), args.by, args.max, args.sum):
        print(" ".join("%s=%s" % (name, text(value)) for name, value in summary.items()))


if __name__ == "__main__":
    main()
