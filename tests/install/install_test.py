"""install_test.py: the install tests (driver install of tests/e2e/keyfall_e2e.py): installs the
build into a scratch prefix and plays the installed program.

Checks, with a real `cmake --install`, in two tests:
  installed_and_moved_program_finds_its_font:
  - the layout: program in <prefix>/<program dir>, font in <prefix>/<data dir>/fonts, menu
    entry naming the installed program, icon, manual page;
  - the menu entry passes desktop-file-validate;
  - the installed program, started from an unrelated working directory, finds the font in the
    prefix, opens its window, draws letters and closes with status 0;
  - the whole prefix moved elsewhere still works, also into a folder whose path has spaces and
    non-ASCII letters;
  moved_program_without_its_font_names_where_it_looked:
  - with the font taken out of a moved prefix the program shows its failure, ends with status 1
    and names the places it looked, in order; a font in its working directory is not among them.
    Skipped where the configured data folder of this machine has the font (an installed
    keyfall), as the program would then find that one.
The program is played with the end-to-end tests' X11 driver (tests/e2e/desktop.py).
"""

import os
import shutil
import subprocess
import tempfile

from desktop import X11Driver, play_and_close
import harness
from harness import Failure, Skipped, check, log, test

FONT = "fonts/freesansbold.ttf"


def session_env(desktop):
    """Nothing of this process's environment but PATH, and the desktop's display."""
    return {"DISPLAY": desktop.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}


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
    raise Failure(entry_path + " has no Exec line")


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


def move_to_unusual_folder(prefix, scratch):
    """Moves the installed tree into a folder as a user named Zoë might keep her games, with
    spaces and letters beyond ASCII on the way, and returns its new place."""
    unusual = os.path.join(scratch, "Zoë", "Spiele für Ärzte", "keyfall")
    os.makedirs(os.path.dirname(unusual))
    os.rename(prefix, unusual)
    return unusual


class InstallDriver(X11Driver):
    """The X11 driver of a build to install: cmake, the build folder, the program and data
    folders it installs into (relative to the prefix) and the data folder it is configured to
    look in."""

    name = "install"

    def __init__(self, options, tool, font):
        super().__init__(None, tool, font)
        self.cmake = options.cmake
        self.build_dir = options.build_dir
        self.program_dir = options.program_dir
        self.data_dir = options.data_dir
        self.configured_data_dir = options.configured_data_dir


def install_and_move(driver, scratch):
    """Installs into a scratch prefix, checks its layout, plays the program from a folder that
    holds a good font in every shape it might look for (it must never take it), moves the whole
    prefix and plays it again. Returns the moved prefix, its program and that folder."""
    prefix = os.path.join(scratch, "prefix")
    installed = subprocess.run(
        [driver.cmake, "--install", driver.build_dir, "--prefix", prefix],
        capture_output=True, text=True)
    check(installed.returncode == 0, "cmake --install failed:\n" + installed.stdout
          + installed.stderr)
    program = check_layout(prefix, driver.program_dir, driver.data_dir)
    elsewhere = os.path.join(scratch, "elsewhere")
    real_font = os.path.join(prefix, driver.data_dir, FONT)
    for decoy in (FONT, os.path.join(driver.data_dir, FONT)):
        os.makedirs(os.path.dirname(os.path.join(elsewhere, decoy)), exist_ok=True)
        shutil.copyfile(real_font, os.path.join(elsewhere, decoy))
    play_and_close(driver, [program], elsewhere, "installed program", session_env)
    moved = os.path.join(scratch, "moved", "somewhere-else")
    os.makedirs(os.path.dirname(moved))
    os.rename(prefix, moved)
    moved_program = os.path.join(moved, driver.program_dir, "keyfall")
    play_and_close(driver, [moved_program], elsewhere, "moved install", session_env)
    moved = move_to_unusual_folder(moved, scratch)
    moved_program = os.path.join(moved, driver.program_dir, "keyfall")
    play_and_close(driver, [moved_program], elsewhere, "install moved to " + moved, session_env)
    return moved, moved_program, elsewhere


@test(runs_on=["install"], timeout=120)
def installed_and_moved_program_finds_its_font(driver):
    """The installed program finds its font from an unrelated folder, moved, and moved again into
    a folder with spaces and letters beyond ASCII."""
    with tempfile.TemporaryDirectory(prefix="keyfall-install-") as scratch:
        install_and_move(driver, scratch)


@test(runs_on=["install"], timeout=120)
def moved_program_without_its_font_names_where_it_looked(driver):
    """A moved install without its font fails, naming the places it looked, in order."""
    configured_font = os.path.join(driver.configured_data_dir, FONT)
    if os.path.exists(configured_font):
        raise Skipped("%s exists on this machine, so a moved install without its font would "
                      "still start" % configured_font)
    with tempfile.TemporaryDirectory(prefix="keyfall-install-") as scratch:
        moved, moved_program, elsewhere = install_and_move(driver, scratch)
        os.remove(os.path.join(moved, driver.data_dir, FONT))
        with driver.desktop("moved-without-font") as desktop:
            game = desktop.start_game(moved_program, env=session_env(desktop), cwd=elsewhere)
            lines = game.wait_failure("close")
    check(len(lines) == 1, "the program's lines on stderr are %s, not one" % lines)
    expected = [
        os.path.join(moved, driver.program_dir, FONT),
        os.path.normpath(os.path.join(moved, driver.data_dir, FONT)),
        configured_font,
    ]
    listed = lines[0].strip().split(" at ", 1)[-1].split(", ")
    check([os.path.normpath(place) for place in listed] == expected,
          "the program looked in\n  %s\nnot in\n  %s" % (listed, expected))
    log("moved install without its font: status 1, looked in " + ", ".join(listed))


harness.driver("install", "install", "install", InstallDriver,
               ["--cmake", "--build-dir", "--program-dir", "--data-dir", "--configured-data-dir"])
