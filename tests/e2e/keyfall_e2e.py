#!/usr/bin/python3
"""keyfall_e2e.py: runs the end-to-end tests, on every platform, and lists them for CTest.

Usage:
  keyfall_e2e.py --list            a line for each test on each driver it runs on: CTest name,
                                   label, timeout, driver, test (tests/e2e/CMakeLists.txt)
  keyfall_e2e.py --table           the tests by driver, with the reasons where one is left out
  keyfall_e2e.py run DRIVER TEST --tool TOOL --font FONT [driver's options]
  keyfall_e2e.py wine-prefix PREFIX
  keyfall_e2e.py play-installed [--cwd DIR] -- COMMAND...

The drivers: x11 (--program), arm64 (the arm64 build under qemu-aarch64 on X11; --program,
--arm64-root), wayland and xwayland (weston; --program), wine (--wine-prefix,
--windows-build, --version) and browser (--site, --browser, --engine). TOOL is the built
keyfall_e2e_tool, which reads letters off the game's pictures, and FONT the font the game draws
with. play-installed is the Debian package's check of the installed game, which has no test
build: its window opens, shows letters and closes with status 0.

The tests are in scenarios.py (what a player does everywhere), x11_tests.py,
../web/page_tests.py and ../windows/installer_test.py (what only one platform has).
"""

import argparse
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path[:0] = [here, os.path.join(here, "..", "web"), os.path.join(here, "..", "windows")]

import harness  # noqa: E402
from harness import check, driver  # noqa: E402
import desktop  # noqa: E402
import scenarios  # noqa: E402,F401  (the tests declare themselves)
import x11_tests  # noqa: E402,F401
import browser  # noqa: E402
import page_tests  # noqa: E402,F401
import page_checks  # noqa: E402,F401
import wine  # noqa: E402
import installer_test  # noqa: E402,F401

# name, CTest prefix, label, seconds more than a test's own timeout (weston, Wine and a browser
# take longer to start their programs).
driver("x11", "e2e", "e2e")
driver("arm64", "arm64", "arm64", 30)
driver("wayland", "wayland", "wayland", 30)
driver("xwayland", "xwayland", "wayland", 30)
driver("wine", "windows", "windows", 30)
driver("browser", "web", "web", 30)


def make_driver(name, options):
    tool, font = os.path.abspath(options.tool), os.path.abspath(options.font)
    if name == "x11":
        return desktop.X11Driver(os.path.abspath(options.program), tool, font)
    if name == "arm64":
        return desktop.Arm64Driver(os.path.abspath(options.program),
                                   os.path.abspath(options.arm64_root), tool, font)
    if name in ("wayland", "xwayland"):
        return desktop.WestonDriver(name, os.path.abspath(options.program), tool, font)
    if name == "wine":
        return wine.WineDriver(os.path.abspath(options.wine_prefix),
                               os.path.abspath(options.windows_build), options.version, tool,
                               font)
    binary = options.browser or browser.ENGINES[options.engine].BINARY
    return browser.BrowserDriver(os.path.abspath(options.site), tool, font, binary, options.engine)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--table", action="store_true")
    parser.add_argument("command", nargs="*")
    for option in ("--tool", "--font", "--program", "--arm64-root", "--wine-prefix",
                   "--windows-build",
                   "--version", "--site", "--cwd"):
        parser.add_argument(option)
    # By default the engine's browser as Debian installs it.
    parser.add_argument("--browser")
    parser.add_argument("--engine", default="chromium", choices=sorted(browser.ENGINES))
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
        harness.run_test("installed program", lambda: desktop.play_and_close(
            desktop.X11Driver(None, None, None), program_command, options.cwd,
            "installed program"))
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
