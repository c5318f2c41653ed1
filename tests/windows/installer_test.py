"""installer_test.py: the Windows packages as a player gets them: what the zip holds, and the
installer run silently in a Wine prefix of its own (installed into Program Files with a Start-menu
shortcut and an entry in the installed programs, the game started from the Start menu and closed,
then everything removed by its uninstaller).
"""

import os
import shutil
import subprocess
import tempfile
import zipfile

import wine
from harness import check, check_picture, log, test, wait_until

# What the zip and the install folder hold, besides nothing else (the uninstaller aside).
PACKAGE_FILES = {"keyfall.exe", "fonts/freesansbold.ttf", "LICENSE.txt",
                 "THIRD-PARTY-NOTICES.txt", "licenses/GPL-3.txt"}
# The DLLs that come with every Windows: the program needs no other.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "imm32.dll",
               "ole32.dll", "oleaut32.dll", "shell32.dll", "version.dll", "advapi32.dll",
               "setupapi.dll", "msvcrt.dll", "cfgmgr32.dll"}
OBJDUMP = "x86_64-w64-mingw32-objdump"
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")
# How long the installed game, started through the Start menu's shortcut, may take to end once
# closed.
INSTALLED_GAME_CLOSE_TIME = 5.0
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Keyfall"


def check_zip(path, work):
    """The zip holds one folder with the program, its font, the licence and the notices; the
    program is a 64-bit GUI program that needs only Windows' own DLLs and carries an icon."""
    with zipfile.ZipFile(path) as archive:
        names = [name for name in archive.namelist() if not name.endswith("/")]
        top = {name.split("/")[0] for name in names}
        check(len(top) == 1, "the zip does not hold one folder: %s" % sorted(top))
        folder = top.pop()
        inside = {name[len(folder) + 1:] for name in names}
        check(inside == PACKAGE_FILES, "the zip holds %s, not %s" % (
            sorted(inside), sorted(PACKAGE_FILES)))
        notices = archive.read(folder + "/THIRD-PARTY-NOTICES.txt").decode()
        for needed in ("SDL2 2.26.5", "SDL2_ttf 2.20.1", "FreeType 2.12.1",
                       "The FreeType Project", "GNU FreeFont", "font exception",
                       "savannah.gnu.org/projects/freefont"):
            check(needed in notices, "the notices do not mention %s" % needed)
        with open(LICENSE, "rb") as licence:
            check(archive.read(folder + "/LICENSE.txt") == licence.read(),
                  "LICENSE.txt is not the game's licence")
        archive.extract(folder + "/keyfall.exe", work)
    headers = subprocess.run([OBJDUMP, "-p", os.path.join(work, folder, "keyfall.exe")],
                             capture_output=True, text=True, check=True).stdout
    check("file format pei-x86-64" in headers, "keyfall.exe is not a 64-bit program")
    check("Subsystem\t\t00000002" in headers,
          "keyfall.exe is not a GUI program (it would open a console)")
    dlls = {line.split()[-1].lower() for line in headers.splitlines()
            if line.strip().startswith("DLL Name:")}
    check(dlls and dlls <= SYSTEM_DLLS, "keyfall.exe needs DLLs beyond Windows' own: %s" %
          sorted(dlls - SYSTEM_DLLS))
    resources = subprocess.run(["wrestool", "-l", "--type=14",
                                os.path.join(work, folder, "keyfall.exe")],
                               capture_output=True, text=True, check=True).stdout
    check("--type=14" in resources, "keyfall.exe carries no icon")
    log("zip: %s; keyfall.exe 64-bit GUI, needs only %s, has its icon" % (
        sorted(inside), sorted(dlls)))


def registry_has(desktop, key):
    """True when the key is in the prefix's registry."""
    return desktop.run(["wine", "reg", "query", key], timeout=60,
                       check_status=False).returncode == 0


def process_ended(pid):
    """True when the process is gone or only waits for its parent to collect its status."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(") ", 1)[1].startswith("Z")
    except FileNotFoundError:
        return True


def check_installer(driver, installer):
    """Installs silently, plays the installed game, uninstalls silently."""
    headers = subprocess.run([OBJDUMP, "-f", installer], capture_output=True, text=True,
                             check=True).stdout
    check("file format pei-x86-64" in headers, "the installer is not a 64-bit program")
    wine.make_prefix(driver.prefix)
    drive = os.path.join(driver.prefix, "drive_c")
    folder = os.path.join(drive, "Program Files", "Keyfall")
    menu = os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                        "Keyfall")
    with driver.desktop("installer") as desktop:
        result = desktop.run(["wine", installer, "/S"], timeout=120, check_status=False)
        check(result.returncode == 0, "the installer exited with status %d" % result.returncode)
        installed = {os.path.relpath(os.path.join(root, name), folder)
                     for root, _, names in os.walk(folder) for name in names}
        check(installed == PACKAGE_FILES | {"Uninstall.exe"},
              "Program Files\\Keyfall holds %s" % sorted(installed))
        shortcut = os.path.join(menu, "Keyfall.lnk")
        check(os.path.isfile(shortcut), "no Start-menu shortcut at %s" % shortcut)
        with open(shortcut, "rb") as link:
            target = link.read()
        check(b"keyfall.exe" in target or "keyfall.exe".encode("utf-16-le") in target,
              "the Start-menu shortcut does not start keyfall.exe")
        check(registry_has(desktop, UNINSTALL_KEY), "no entry in the installed programs")
        log("installed: %s, Start-menu shortcut, uninstall entry" % sorted(installed))

        # Started from its Start-menu shortcut, as a player starts it. `start` does not wait for
        # the program a shortcut starts (with /wait it too returns at once), so the game's own
        # process is found through its window, and its exit status is not this test's to read:
        # windows.close_window checks the status on closing; here the game must end once closed.
        desktop.spawn(["wine", "start", "/unix", shortcut], output="start.log")
        window = int(desktop.run(["xdotool", "search", "--sync", "--onlyvisible", "--class",
                                  "keyfall.exe"], timeout=30).stdout.split()[0])
        pid = int(desktop.run(["xdotool", "getwindowpid", str(window)]).stdout)

        def shows_letters():
            view = desktop.look(window, "installed")
            return view is not None and view.count() > 0
        wait_until(shows_letters, 5, "the installed game showed no letter")
        check_picture(desktop.look(window, "installed"), "the installed game")
        check(not process_ended(pid), "the installed game ended before it was closed")
        desktop.close(window)
        wait_until(lambda: process_ended(pid), INSTALLED_GAME_CLOSE_TIME,
                   "the installed game did not end once its window was closed")
        log("the installed game, started from the Start menu, showed letters and ended when "
            "closed")

        # The uninstaller copies itself elsewhere and runs from there, so its first process ends
        # at once: it is done when everything it installed is gone.
        result = desktop.run(["wine", os.path.join(folder, "Uninstall.exe"), "/S"], timeout=60,
                             check_status=False)
        check(result.returncode == 0, "the uninstaller exited with status %d" % result.returncode)
        wait_until(lambda: not os.path.exists(folder) and not os.path.exists(menu), 60,
                   "Program Files\\Keyfall and its Start-menu folder were not removed", 0.2)
        wait_until(lambda: not registry_has(desktop, UNINSTALL_KEY), 30,
                   "the entry in the installed programs was not removed", 0.2)
        log("uninstalled: the folder, the shortcut and the entry are gone")


@test(runs_on=["wine"], timeout=240)
def installer(driver):
    """The zip's contents and the installer: installed, played from the Start menu, removed."""
    work = tempfile.mkdtemp(prefix="keyfall-installer-")
    check_zip(driver.package("zip"), work)
    check_installer(driver.with_prefix(os.path.join(work, "wine-prefix")),
                    driver.package("exe"))
    shutil.rmtree(work, ignore_errors=True)
