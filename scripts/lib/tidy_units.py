#!/usr/bin/python3
"""Sorts C++ sources into those a build compiles and the rest; run by scripts/lint.

Usage: tidy_units.py COMPILE_COMMANDS SOURCE...

Prints "tidy SOURCE" for each .cpp of SOURCE that COMPILE_COMMANDS (a build's
compile_commands.json) compiles, and "skip SOURCE" for each one it does not, in the order given;
headers are left out, as clang-tidy checks them through the units that include them.
"""

import json
import os
import sys


def main():
    with open(sys.argv[1]) as commands:
        compiled = {os.path.realpath(entry["file"]) for entry in json.load(commands)}
    for source in sys.argv[2:]:
        if source.endswith(".cpp"):
            print(("tidy " if os.path.realpath(source) in compiled else "skip ") + source)


if __name__ == "__main__":
    main()
