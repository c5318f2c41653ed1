#!/usr/bin/python3
"""keyfall_e2e.py: runs the end-to-end tests, on every platform, and lists them for CTest.

Usage:
  keyfall_e2e.py --list            a line for each test on each driver it runs on: CTest name,
                                   label, timeout, driver, test, and "setup" for a test the
                                   driver's others need ("-" else) (tests/e2e/CMakeLists.txt)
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
../web/page_tests.py, ../web/page_checks.py, ../windows/installer_test.py and wine.py (what only
one platform has), ../install/install_test.py and ../memcheck/memcheck_tests.py.
"""

import argparse
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path[:0] = [here] + [os.path.join(here, "..", folder)
                         for folder in ("web", "windows", "install", "memcheck")]

import harness  # noqa: E402
from harness import check, driver  # noqa: E402
import desktop  # noqa: E402
import scenarios  # noqa: E402,F401  (the tests declare themselves)
import x11_tests  # noqa: E402,F401
import arm64_tests  # noqa: E402,F401
import browser  # noqa: E402
import page_tests  # noqa: E402,F401
import page_checks  # noqa: E402,F401
import wine  # noqa: E402
import installer_test  # noqa: E402,F401
import install_test  # noqa: E402
import memcheck_tests  # noqa: E402

NATIVE_TITLE = ("a native Wayland window's title is drawn by SDL through libdecor, and no "
                "protocol of weston's gives it back")
NATIVE_PACE = ("at weston's scale 2 SDL presents four times the pixels through software GL, and "
               "the nested weston composites them: 14 to 19 frames a second here "
               "(docs/performance.md), below the 50 that keep the letters' pace")

# name, CTest prefix, label, seconds more than a test's own timeout (weston, Wine and a browser
# take longer to start their programs), the checks the driver cannot make.
driver("x11", "e2e", "e2e")
driver("arm64", "arm64", "arm64", 30)
driver("wayland", "wayland", "wayland", 30,
       unchecked={"title": NATIVE_TITLE, "pace at a scale": NATIVE_PACE})
driver("xwayland", "xwayland", "wayland", 30)
driver("wine", "windows", "windows", 30)
driver("chromium", "web", "web", 30)
driver("firefox", "web-firefox", "web", 30)
driver("webkit", "web-webkit", "web", 30)
driver("install", "install", "install")
driver("memcheck", "memcheck", "memcheck")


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
    if name == "install":
        return install_test.InstallDriver(options, tool, font)
    if name == "memcheck":
        return memcheck_tests.MemcheckDriver(os.path.abspath(options.program),
                                             os.path.abspath(options.suppressions))
    binary = options.browser or browser.ENGINES[name].BINARY
    return browser.BrowserDriver(name, os.path.abspath(options.site), tool, font, binary)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--table", action="store_true")
    parser.add_argument("command", nargs="*")
    for option in ("--tool", "--font", "--program", "--arm64-root", "--wine-prefix",
                   "--windows-build", "--version", "--site", "--cwd", "--cmake", "--build-dir",
                   "--program-dir", "--data-dir", "--configured-data-dir", "--suppressions"):
        parser.add_argument(option)
    # By default the engine's browser as Debian installs it.
    parser.add_argument("--browser")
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
