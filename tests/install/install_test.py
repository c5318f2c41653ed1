#!/usr/bin/env python3
"""install_test.py: installs the build into a scratch prefix and plays the installed program.

Checks, with a real `cmake --install`:
  - the layout: program in <prefix>/<program dir>, font in <prefix>/<data dir>/fonts, menu
    entry naming the installed program, icon, manual page;
  - the menu entry passes desktop-file-validate;
  - the installed program, started from an unrelated working directory, finds the font in the
    prefix, opens its window and closes with status 0;
  - the whole prefix moved elsewhere still works, also into a folder whose path has spaces and
    non-ASCII letters;
  - with the font taken out of the moved prefix the program fails with status 1 and names the
    places it looked, in order; a font in its working directory is not among them.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# The helper sits beside this file; compiling it must leave no cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_check  # noqa: E402

FONT = "fonts/freesansbold.ttf"


def fail(message):
    print("install_test: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def desktop_exec(entry_path):
    """Returns the Exec value of the [Desktop Entry] group."""
    group = None
    with open(entry_path, encoding="utf-8") as entry:
        for line in entry:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.startswith("Exec="):
                return line[len("Exec="):]
    fail(entry_path + " has no Exec line")
    return None


def check_layout(prefix, program_dir, data_dir):
    program = os.path.join(prefix, program_dir, "keyfall")
    check(os.path.isfile(program) and os.access(program, os.X_OK),
          "no executable program at " + program)
    font = os.path.join(prefix, data_dir, FONT)
    check(os.path.isfile(font), "no font file at " + font)
    with open(font, "rb") as font_file:
        check(font_file.read(4) == b"\x00\x01\x00\x00", font + " is not a TrueType font")
    for relative in ("share/icons/hicolor/scalable/apps/keyfall.svg",
                     "share/man/man6/keyfall.6.gz", "share/doc/keyfall/copyright"):
        check(os.path.isfile(os.path.join(prefix, relative)), "nothing installed at " + relative)
    entry = os.path.join(prefix, "share/applications/keyfall.desktop")
    check(os.path.isfile(entry), "no menu entry at " + entry)
    check(desktop_exec(entry) == program,
          "menu entry runs %r, not the installed %s" % (desktop_exec(entry), program))
    validation = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(validation.returncode == 0,
          "desktop-file-validate rejects the menu entry:\n" + validation.stdout)
    return program


def play(program, cwd, what):
    try:
        print(what + ": " + window_check.run_and_close([program], cwd))
    except window_check.CheckFailed as failure:
        fail("%s: %s" % (what, failure))


def move_to_unusual_folder(prefix, scratch):
    """Moves the installed tree into a folder as a user named Zoë might keep her games, with
    spaces and letters beyond ASCII on the way, and returns its new place."""
    unusual = os.path.join(scratch, "Zoë", "Spiele für Ärzte", "keyfall")
    os.makedirs(os.path.dirname(unusual))
    os.rename(prefix, unusual)
    return unusual


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--configured-data-dir", required=True)
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="keyfall-install-") as scratch:
        prefix = os.path.join(scratch, "prefix")
        installed = subprocess.run(
            [arguments.cmake, "--install", arguments.build_dir, "--prefix", prefix],
            capture_output=True, text=True)
        check(installed.returncode == 0, "cmake --install failed:\n" + installed.stdout
              + installed.stderr)
        program = check_layout(prefix, arguments.program_dir, arguments.data_dir)

        # A working directory holding a good font in every shape the program might look for:
        # the program must never take it.
        elsewhere = os.path.join(scratch, "elsewhere")
        real_font = os.path.join(prefix, arguments.data_dir, FONT)
        for decoy in (FONT, os.path.join(arguments.data_dir, FONT)):
            os.makedirs(os.path.dirname(os.path.join(elsewhere, decoy)), exist_ok=True)
            shutil.copyfile(real_font, os.path.join(elsewhere, decoy))
        play(program, elsewhere, "installed program")

        moved = os.path.join(scratch, "moved", "somewhere-else")
        os.makedirs(os.path.dirname(moved))
        os.rename(prefix, moved)
        moved_program = os.path.join(moved, arguments.program_dir, "keyfall")
        play(moved_program, elsewhere, "moved install")
        moved = move_to_unusual_folder(moved, scratch)
        moved_program = os.path.join(moved, arguments.program_dir, "keyfall")
        play(moved_program, elsewhere, "install moved to " + moved)

        configured_font = os.path.join(arguments.configured_data_dir, FONT)
        if os.path.exists(configured_font):
            print("install_test: %s exists on this machine, so a moved install without its font "
                  "would still start; the failure case is not checked" % configured_font)
            return 0
        os.remove(os.path.join(moved, arguments.data_dir, FONT))
        try:
            stderr = window_check.run_expecting_failure([moved_program], elsewhere)
        except window_check.CheckFailed as failure:
            fail("moved install without its font: %s" % failure)
        program_folder = os.path.join(moved, arguments.program_dir)
        expected = [
            os.path.join(program_folder, FONT),
            os.path.normpath(os.path.join(moved, arguments.data_dir, FONT)),
            configured_font,
        ]
        listed = stderr.strip().split(" at ", 1)[-1].split(", ")
        check([os.path.normpath(place) for place in listed] == expected,
              "the program looked in\n  %s\nnot in\n  %s" % (listed, expected))
        print("moved install without its font: status 1, looked in " + ", ".join(listed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
