#!/usr/bin/python3
"""keyfall_e2e.py: runs the end-to-end tests, on every platform, and lists them for CTest.

Usage:
  keyfall_e2e.py --list            a line for each test on each driver it runs on: CTest name,
                                   label, timeout, driver, test, "setup" for a test the
                                   driver's others need ("-" else), and "alone" for a test
                                   that has the machine to itself ("-" else)
                                   (tests/e2e/CMakeLists.txt)
  keyfall_e2e.py --table           the tests by driver and the start-up cases by driver, with
                                   the reasons where one is left out (docs/testing.md)
  keyfall_e2e.py run DRIVER TEST --tool TOOL --font FONT [driver's options]
  keyfall_e2e.py wine-prefix PREFIX
  keyfall_e2e.py play-installed --tool TOOL --font FONT [--cwd DIR] -- COMMAND...

The drivers: x11 (--program), arm64 (the arm64 build under qemu-aarch64 on X11; --program,
--arm64-root), wayland and xwayland (weston; --program), wine (--wine-prefix,
--windows-build, --version), the browser engines chromium, firefox and webkit (--site,
--browser), install (a `cmake --install` of the build, played on X11; --cmake, --build-dir,
--program-dir, --data-dir, --configured-data-dir) and memcheck (the program under valgrind;
--program, --suppressions). TOOL is the built keyfall_e2e_tool, which reads letters off the
game's pictures, and FONT the font the game draws with. wine-prefix makes a Wine prefix for a
benchmark. play-installed is the Debian package's check of the installed game: its window opens,
shows letters the letter reader reads, and closes with status 0.

The tests are in scenarios.py (what a player does everywhere), x11_tests.py, arm64_tests.py,
../web/page_tests.py, ../web/page_checks.py, ../web/phone_tests.py, ../web/density_tests.py,
../windows/installer_test.py and wine.py (what only one platform has),
../install/install_test.py and ../memcheck/memcheck_tests.py.
"""

import argparse
import importlib
import os
import sys

# The modules that declare the drivers (harness.driver, each in the module that defines it) and
# the tests (harness.test), by their path in tests/, in the order --list and --table give them:
# a new driver or a new file of tests is its module and one more name here.
MODULES = ["e2e/desktop", "e2e/scenarios", "e2e/x11_tests", "e2e/arm64_tests", "web/browser",
           "web/page_tests", "web/page_checks", "web/phone_tests", "web/density_tests",
           "windows/wine", "windows/installer_test", "install/install_test",
           "memcheck/memcheck_tests"]

tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.dont_write_bytecode = True
sys.path[:0] = list(dict.fromkeys(os.path.join(tests, os.path.dirname(module))
                                  for module in MODULES))
import harness  # noqa: E402
from harness import check  # noqa: E402

for module in MODULES:
    importlib.import_module(os.path.basename(module))
import desktop  # noqa: E402  (for play-installed)
import wine  # noqa: E402  (for wine-prefix)

# The options every driver's run takes, besides each driver's own (harness.DriverEntry.options).
COMMON_OPTIONS = ["--tool", "--font", "--cwd"]


def make_driver(name, options):
    tool, font = os.path.abspath(options.tool), os.path.abspath(options.font)
    return harness.DRIVERS[name].make(options, tool, font)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--table", action="store_true")
    parser.add_argument("command", nargs="*")
    options = COMMON_OPTIONS + [option for entry in harness.DRIVERS.values()
                                for option in entry.options]
    for option in dict.fromkeys(options):
        parser.add_argument(option)
    # What follows "--" is a command line of its own (play-installed's).
    argv = sys.argv[1:]
    program_command = argv[argv.index("--") + 1:] if "--" in argv else []
    options = parser.parse_args(argv[:len(argv) - len(program_command) - bool(program_command)])
    if options.list:
        print("\n".join(harness.listing()))
        return
    if options.table:
        print(harness.table())
        return
    command = options.command
    if command[:1] == ["wine-prefix"] and len(command) == 2:
        harness.run_test("wine prefix", lambda: wine.make_prefix(os.path.abspath(command[1])))
        return
    if command == ["play-installed"] and program_command:
        if not (options.tool and options.font):
            parser.error("play-installed needs --tool and --font")
        harness.run_test("installed program", lambda: desktop.play_and_close(
            desktop.X11Driver(None, os.path.abspath(options.tool),
                              os.path.abspath(options.font)),
            program_command, options.cwd, "installed program"))
        return
    if len(command) != 3 or command[0] != "run" or command[1] not in harness.DRIVERS or \
            command[2] not in harness.TESTS:
        parser.error("no such command: %s" % " ".join(command))
    name, test = command[1], harness.TESTS[command[2]]
    if name not in test.runs_on:
        parser.error("%s does not run on %s: %s" % (test.name, name,
                                                    test.left_out.get(name, "not meant for it")))

    def run():
        check(options.tool and options.font, "run needs --tool and --font")
        test.function(make_driver(name, options))
    harness.run_test("%s on %s" % (test.name, name), run)


if __name__ == "__main__":
    main()
