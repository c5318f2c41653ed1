"""installer_test.py: the Windows packages as a player gets them: what the zip holds and the
manifest keyfall.exe carries, the installer run silently in a Wine prefix of its own (installed
into Program Files with a Start-menu shortcut and an entry in the installed programs that shows
name, version, publisher, icon and size, the game started from the Start menu and closed, then
everything removed by its uninstaller), and the zip unpacked into a folder with spaces and
non-ASCII letters in its path, played from there and, without its font, naming the font's path
as Windows writes it.
"""

import os
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

import wine
from desktop import play_and_close
from harness import Failure, check, check_picture, log, test, wait_until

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
# What the entry in the installed programs shows besides the version, icon and size.
UNINSTALL_NAME = "Keyfall"
UNINSTALL_PUBLISHER = "The Keyfall developers"
# The Windows versions keyfall.exe says it supports, by their ids in a manifest: 7, 8, 8.1, 10/11.
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}
MANIFEST_NS = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
               "compat": "urn:schemas-microsoft-com:compatibility.v1",
               "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
               "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}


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
    check_manifest(os.path.join(work, folder, "keyfall.exe"))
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


def check_manifest(program):
    """keyfall.exe carries, as resource 1 of type 24 (the one Windows reads when it starts a
    program), a manifest that runs it as the invoker, names the Windows versions it supports and
    makes it DPI-aware per monitor, so that Windows stretches nothing and the game draws at the
    monitor's scale; its version information stays beside it."""
    raw = subprocess.run(["wrestool", "-x", "--raw", "--type=24", "--name=1", program],
                         capture_output=True, check=True).stdout
    check(raw, "keyfall.exe carries no manifest (resource type 24, number 1)")
    root = ElementTree.fromstring(raw)
    levels = [element.get("level") for element in root.iterfind(
        "v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", MANIFEST_NS)]
    check(levels == ["asInvoker"], "the manifest asks for the execution level %s" % levels)
    supported = {element.get("Id") for element in root.iterfind(
        "compat:compatibility/compat:application/compat:supportedOS", MANIFEST_NS)}
    check(supported == SUPPORTED_OS, "the manifest says it supports %s, not %s" % (
        sorted(supported), sorted(SUPPORTED_OS)))
    settings = [(element.tag, (element.text or "").strip()) for element in root.iterfind(
        "v3:application/v3:windowsSettings/*", MANIFEST_NS)]
    per_monitor = [("{%s}dpiAware" % MANIFEST_NS["ws2005"], "true/pm"),
                   ("{%s}dpiAwareness" % MANIFEST_NS["ws2016"], "PerMonitorV2, PerMonitor")]
    check(settings == per_monitor,
          "the manifest's DPI behaviour is %s, not per monitor: %s" % (settings, per_monitor))
    versions = subprocess.run(["wrestool", "-l", "--type=16", program], capture_output=True,
                              text=True, check=True).stdout
    check("--type=16" in versions, "keyfall.exe lost its version information")
    log("keyfall.exe: manifest asInvoker, %d supported Windows versions, DPI-aware per monitor; "
        "version information present" % len(supported))


def registry_values(desktop, key):
    """The values of a registry key in the prefix, by name, as (type, text) pairs."""
    listing = desktop.run(["wine", "reg", "query", key], timeout=60).stdout
    values = {}
    for line in listing.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) >= 2 and fields[1].startswith("REG_"):
            values[fields[0]] = (fields[1], fields[2] if len(fields) == 3 else "")
    return values


def check_uninstall_entry(desktop, folder, version):
    """The entry in the installed programs shows the game's name, version, publisher, the icon
    of the installed keyfall.exe and the installed size in KiB."""
    values = registry_values(desktop, UNINSTALL_KEY)
    for name, expected in (("DisplayName", UNINSTALL_NAME), ("DisplayVersion", version),
                           ("Publisher", UNINSTALL_PUBLISHER)):
        check(values.get(name, (None, None))[1] == expected,
              "the installed programs' entry has %s %r, not %r" % (
                  name, values.get(name), expected))
    icon = values.get("DisplayIcon", (None, ""))[1].split(",")[0].strip('"')
    check(icon.lower() == r"c:\program files\keyfall\keyfall.exe",
          "the entry's icon is %r, not the installed keyfall.exe" % icon)
    kind, size = values.get("EstimatedSize", (None, "0"))
    check(kind == "REG_DWORD", "the entry's EstimatedSize is %s, not a REG_DWORD" % kind)
    installed = sum(os.path.getsize(os.path.join(root, name))
                    for root, _, names in os.walk(folder) for name in names)
    # NSIS counts each file's size in whole KiB, rounded down: at most one short per file.
    files = sum(len(names) for _, _, names in os.walk(folder))
    shown = int(size, 16)
    check(installed // 1024 - files <= shown <= installed // 1024,
          "the entry shows %d KiB; the installed files take %d bytes" % (shown, installed))
    log("installed programs: %s %s by %s, icon %s, %d KiB" % (
        values["DisplayName"][1], version, values["Publisher"][1], icon, shown))


def check_zip_in_unusual_folder(driver, archive, work):
    """Unpacked into a folder whose path has spaces and non-ASCII letters (a user named Zoë, a
    folder Spiele für Ärzte), the game finds its font and plays; with the font gone it ends with
    status 1 and a line, on stderr and in a box, naming the font's path with Windows' own
    separators."""
    folder = os.path.join(work, "Zoë", "Spiele für Ärzte")
    os.makedirs(folder)
    with zipfile.ZipFile(archive) as unpacked:
        unpacked.extractall(folder)
        top = unpacked.namelist()[0].split("/")[0]
    program = os.path.join(folder, top, "keyfall.exe")
    wine.make_prefix(driver.prefix)

    def utf8_env(desktop):
        # Wine reads Unix file names in the locale's encoding, UTF-8 on a player's desktop.
        return dict(desktop.env(), LC_ALL="C.UTF-8")
    play_and_close(driver, [program], folder, "zip-in-unusual-folder", utf8_env)
    log("unpacked in %s: the game found its font, showed letters and closed" % folder)

    os.remove(os.path.join(folder, top, "fonts", "freesansbold.ttf"))
    with driver.desktop("unusual-folder-without-font") as desktop:
        game = desktop.start_game(program, env=utf8_env(desktop), cwd=folder)
        lines = game.wait_failure("Return")
        check(len(lines) == 1, "without its font the game wrote %s" % game.stderr_lines())
    font = os.path.join(folder, top, "fonts", "freesansbold.ttf")
    expected = "Z:" + font.replace("/", "\\")
    check(expected in lines[0], "the line does not name %s: %s" % (expected, lines[0]))
    check("/" not in lines[0].split(" at ", 1)[-1], "the path mixes separators: " + lines[0])
    log("without its font: status 1, %s" % lines[0])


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
        # The project's version as CMake has it (the tests' --version), not one read back from
        # the installer's name, which the driver made from the same version.
        check_uninstall_entry(desktop, folder, driver.version)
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


@test(runs_on=["wine"], timeout=360)
def installer(driver):
    """The zip's contents and the installer: installed, played from the Start menu, removed;
    the zip unpacked into an unusual folder and played there."""
    work = tempfile.mkdtemp(prefix="keyfall-installer-")
    try:
        check_zip(driver.package("zip"), work)
        check_installer(driver.with_prefix(os.path.join(work, "wine-prefix")),
                        driver.package("exe"))
        check_zip_in_unusual_folder(driver.with_prefix(os.path.join(work, "unusual-prefix")),
                                    driver.package("zip"), work)
    except Failure:
        log("kept %s" % work)
        raise
    shutil.rmtree(work, ignore_errors=True)
