#!/usr/bin/python3
"""displays.py: the display servers the tests play the game on, and the window manager's close
request. Standard library and libX11 only, so that the Debian package's test, which has no test
build, can use it too.

Three kinds of desktop:
  x11       a private Xvfb;
  wayland   weston nested in a private Xvfb (its X11 backend shows weston's output as one X
            window there, where xdotool's keys and clicks reach weston's seat), the program a
            native Wayland client (SDL_VIDEODRIVER=wayland);
  xwayland  the same weston, the program an X client of weston's Xwayland (no driver named, as
            on a Wayland desktop session, where SDL 2 picks X11 first).

From the shell (scripts/lib/xvfb.sh):
    displays.py serve KIND FOLDER [XVFB ARGUMENT...]
starts the servers, writes the session's environment to FOLDER/environment (NAME=VALUE lines,
with KEYFALL_VIEW_DISPLAY and KEYFALL_VIEW_WINDOW naming the X display and window that show the
picture), then keeps them until its standard input closes or it gets SIGTERM. With
KEYFALL_DESKTOP_SCALE set (2, or 3/2 on X11 and Xwayland), the desktop has that scale, set as
the end-to-end tests set it (tests/e2e/desktop.py): Xft.dpi on X11 and on weston's Xwayland,
weston's output scale (whole numbers only) for a native Wayland client.
"""

import contextlib
import ctypes
import functools
import os
import re
import select
import signal
import socket
import subprocess
import sys
import time
from fractions import Fraction

KINDS = ("x11", "wayland", "xwayland")
SCREEN = "1024x768x24"
# weston's output, larger than the game's window with weston's panel and a title bar; it lies in
# the top-left corner of a larger Xvfb screen, so that the pointer can rest off it (see
# start_weston).
WESTON_OUTPUT = (1024, 768)
WESTON_SCREEN = "1280x1024x24"
# Where the pointer rests between clicks: on the Xvfb's root window, off weston's output (at
# scale 1; pointer_rest gives it at any scale).
POINTER_REST = (1279, 1023)
# The dots per inch of a desktop at scale 1, which Xft.dpi and Windows' LogPixels count against.
UNSCALED_DPI = 96
START_TIMEOUT = 30
# The colour of weston's background, set in its settings below.
BACKGROUND = 0x204060
# Environment variables of a desktop session; a test sets them itself.
SESSION_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER",
                     "XAUTHORITY", "XDG_RUNTIME_DIR")
# weston's own settings: no screen lock or blanking during a test, no animation (a window that
# fades in is not white yet), and a background that is never taken for the game's white window.
WESTON_INI = """[core]
idle-time=0

[shell]
background-color=0xff%06x
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
""" % BACKGROUND

LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


class DisplayFailure(Exception):
    """A display server did not start, or a request to it failed."""


def die_with_parent():
    """Runs in each child before it starts: the child is killed if the process that started it
    is killed (as CTest does on a time-out) before it could end the child itself."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def end_process(process):
    """Ends a process started in a session of its own (and its children), also one held by
    SIGSTOP."""
    if process.poll() is not None:
        return
    for number in (signal.SIGCONT, signal.SIGTERM):
        try:
            os.killpg(process.pid, number)
        except ProcessLookupError:
            return
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def free_port():
    """A TCP port on 127.0.0.1 that no one listens on now, for a server the test starts and
    then connects to."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_display_number():
    """A display number of the tests' own (120 to 139) that no X server has, for a program
    told to use a display that is not there."""
    for number in range(139, 119, -1):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and \
                not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise DisplayFailure("every display from :120 to :139 is taken")


def clean_environment():
    """This process's environment without any desktop session's variables."""
    return {key: value for key, value in os.environ.items() if key not in SESSION_VARIABLES}


def scaled_screen(screen, scale):
    """An Xvfb screen ("WxHxDEPTH") as many times larger each way as the scale, rounded up: room
    for a window that many times larger."""
    width, height, depth = screen.split("x")
    return "%dx%dx%s" % (int(-(-int(width) * scale // 1)), int(-(-int(height) * scale // 1)),
                         depth)


def dpi(scale):
    """The dots per inch of a desktop at the scale: Xft.dpi's, and Windows' LogPixels."""
    return int(UNSCALED_DPI * scale)


def set_scale(kind, x_display, weston, scale):
    """Sets the scale of a desktop of the kind where its X programs read it: Xft.dpi, as GNOME
    and KDE set it on X11 (unset at scale 1, as on a desktop that sets none), on the X display
    or on weston's Xwayland. A native Wayland client reads its output's scale, which
    start_weston sets. Returns the X display set, or None."""
    if scale == 1 or kind == "wayland":
        return None
    on = x_display if kind == "x11" else weston.xwayland_display
    set_xft_dpi(on, dpi(scale))
    return on


def pointer_rest(scale):
    """Where the pointer rests between clicks on a weston desktop of the scale."""
    return tuple(int(-(-(length + 1) * scale // 1)) - 1 for length in POINTER_REST)


def set_xft_dpi(x_display, dpi):
    """Sets Xft.dpi on the X display's resource database (the root window's RESOURCE_MANAGER,
    as `xrdb -merge` sets it), where GNOME and KDE set their scale for X programs."""
    with open_display(x_display) as (xlib, display):
        if not display:
            raise DisplayFailure("cannot open the X display " + x_display)
        data = b"Xft.dpi:\t%d\n" % dpi
        del X_ERRORS[:]
        xlib.XChangeProperty(display, xlib.XDefaultRootWindow(display),
                             xlib.XInternAtom(display, b"RESOURCE_MANAGER", 0), XA_STRING, 8,
                             PROP_MODE_REPLACE, data, len(data))
        xlib.XSync(display, 0)
        if X_ERRORS:
            raise DisplayFailure("cannot set Xft.dpi on the X display " + x_display)


def wait_for(ready, process, deadline, failure):
    """Calls ready() until it returns something true, and returns that; should the process (a
    server being started) end or the deadline pass first, ends the process and raises
    DisplayFailure(failure). harness.py's wait_until and still_running do the same for the
    tests, but harness imports this module, which stays below it: it runs on its own from the
    shell (scripts/lib/xvfb.sh) and raises DisplayFailure, which serve reports."""
    while True:
        result = ready()
        if result:
            return result
        if process.poll() is not None or time.monotonic() > deadline:
            end_process(process)
            raise DisplayFailure(failure)
        time.sleep(0.05)


def start_xvfb(log_path, extra_arguments=(), screen=SCREEN, scale=1):
    """Starts Xvfb on a display number it picks itself (so runs never collide) and returns the
    process and the display's name. Its screen is screen made larger by the scale (room for a
    desktop of that scale). -noreset: a desktop's X server does not reset between two programs;
    Xvfb would otherwise compile its keymap again whenever its last client leaves."""
    read_end, write_end = os.pipe()
    with open(log_path, "wb") as log_file:
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", scaled_screen(screen, scale),
             "-nolisten", "tcp", "-noreset"] + list(extra_arguments),
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=log_file, start_new_session=True, preexec_fn=die_with_parent)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + START_TIMEOUT
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            os.close(read_end)
            end_process(process)
            raise DisplayFailure("Xvfb did not start; see %s" % log_path)
        number += chunk
    os.close(read_end)
    return process, ":" + number.decode().strip()


class Weston:
    """A weston nested in an X server: its process, its Wayland socket and runtime folder, the
    display of its Xwayland and the X window that shows its output."""

    def __init__(self, process, runtime_dir, socket, xwayland_display, output_window):
        self.process = process
        self.runtime_dir = runtime_dir
        self.socket = socket
        self.xwayland_display = xwayland_display
        self.output_window = output_window


def start_weston(folder, x_display, kind, desktop_scale=1):
    """Starts weston with its X11 backend on x_display, its desktop shell and Xwayland, with a
    runtime folder of its own in folder, and waits until it takes clients. Its output has the
    desktop's scale as the program of the kind reads it: for a native Wayland client (kind
    "wayland") WESTON_OUTPUT in weston's units at desktop_scale device pixels to a unit (weston's
    --scale, whole numbers only); for an X client of Xwayland ("xwayland"), which reads the scale
    from Xft.dpi (set_scale) as on an X11 desktop, WESTON_OUTPUT times desktop_scale in units."""
    native = kind == "wayland"
    scale = 1 if native else desktop_scale
    output_scale = desktop_scale if native else 1
    runtime_dir = os.path.join(folder, "runtime")
    os.mkdir(runtime_dir, 0o700)
    config = os.path.join(folder, "weston.ini")
    with open(config, "w", encoding="utf-8") as ini:
        ini.write(WESTON_INI)
    log_path = os.path.join(folder, "weston.log")
    env = clean_environment()
    env.update(DISPLAY=x_display, XDG_RUNTIME_DIR=runtime_dir)
    socket = "keyfall-wayland"
    # Pixman: without a GPU weston's GL renderer would be software GL, at many times the cost.
    with open(os.path.join(folder, "weston.out"), "wb") as out:
        process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman",
             "--width=%d" % int(WESTON_OUTPUT[0] * scale),
             "--height=%d" % int(WESTON_OUTPUT[1] * scale),
             "--scale=%d" % output_scale, "--xwayland",
             "--socket=" + socket, "--config=" + config, "--log=" + log_path],
            env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
            start_new_session=True, preexec_fn=die_with_parent)
    deadline = time.monotonic() + START_TIMEOUT

    def started():
        text = ""
        if os.path.exists(log_path):
            with open(log_path, encoding="utf-8", errors="replace") as log:
                text = log.read()
        window = re.search(r"x11 output \d+x\d+, window id (\d+)", text)
        xwayland = re.search(r"xserver listening on display (:\d+)", text)
        # The desktop shell is launched last: from then on windows are placed and shown.
        ready = window and xwayland and "weston-desktop-shell" in text and \
            os.path.exists(os.path.join(runtime_dir, socket))
        return (window, xwayland) if ready else None
    window, xwayland = wait_for(started, process, deadline,
                                "weston did not start; see %s" % log_path)
    # Ready is when the desktop shell has painted the background: before that weston's output is
    # black, and its seat may miss the pointer moves that the tests make.
    output_window = int(window.group(1))
    wait_for(lambda: output_pixel(x_display, output_window, 0,
                                  int(WESTON_OUTPUT[1] * scale * output_scale) - 1) == BACKGROUND,
             process, deadline, "weston never painted its background; see %s" % log_path)
    # The keys: the X focus goes to weston's output window once, before any client comes.
    # weston's X11 backend takes an X focus change as its seat losing the keyboard, and gives
    # the focus back only to the surface that had it before; a change while a window is being
    # activated can leave that window without the keyboard for good (the game's Wayland log
    # showed a keyboard leave with no enter after it).
    # The pointer: the X11 backend follows the X pointer's moves relative to the last place it
    # saw, and takes its place afresh only when the pointer enters the output window. So the
    # pointer rests off the output, never drawn over the game, and each click enters the output
    # where it is meant to land.
    x_env = clean_environment()
    x_env["DISPLAY"] = x_display
    rest = pointer_rest(scale * output_scale)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(output_window),
                    "mousemove", "--sync", str(rest[0]), str(rest[1])],
                   env=x_env, check=True, capture_output=True, timeout=20)
    return Weston(process, runtime_dir, socket, xwayland.group(1), output_window)


@contextlib.contextmanager
def open_display(x_display):
    """Xlib and a connection to the X display named, None when it cannot be opened; the
    connection is closed after."""
    xlib = load_xlib()
    display = xlib.XOpenDisplay(x_display.encode())
    try:
        yield xlib, display
    finally:
        if display:
            xlib.XCloseDisplay(display)


def shown_attributes(xlib, display, window):
    """The attributes of a window that is shown (mapped and viewable), else None (also when it
    is gone)."""
    attributes = XWindowAttributes()
    if not xlib.XGetWindowAttributes(display, window, ctypes.byref(attributes)) or \
            attributes.map_state != IS_VIEWABLE:
        return None
    return attributes


def output_pixel(x_display, window, x, y):
    """The colour (0xRRGGBB) of one pixel of an X window of a 24-bit display, or None."""
    with open_display(x_display) as (xlib, display):
        if not display:
            return None
        image = xlib.XGetImage(display, window, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        try:
            return ctypes.cast(image.contents.data, ctypes.POINTER(ctypes.c_uint32))[0] & 0xFFFFFF
        finally:
            xlib.XDestroyImage(image)


def window_shown(x_display, window):
    """Whether a window of an X display is shown; False once it is gone."""
    with open_display(x_display) as (xlib, display):
        return bool(display) and shown_attributes(xlib, display, window) is not None


def session_environment(kind, x_display, weston=None, base=None):
    """The environment of a program started on a desktop of the kind: base (by default this
    process's environment) without session variables, and the kind's own."""
    env = clean_environment() if base is None else {
        key: value for key, value in base.items() if key not in SESSION_VARIABLES}
    if kind == "x11":
        env["DISPLAY"] = x_display
        return env
    # A Wayland session offers both: the compositor and its Xwayland.
    env.update(DISPLAY=weston.xwayland_display, WAYLAND_DISPLAY=weston.socket,
               XDG_RUNTIME_DIR=weston.runtime_dir)
    if kind == "wayland":
        env["SDL_VIDEODRIVER"] = "wayland"
    return env


# Xlib through ctypes, for the calls the tests make from Python. From X.h and Xatom.h:
XA_STRING = 31
PROP_MODE_REPLACE = 0
CLIENT_MESSAGE = 33
IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong),
        ("c_class", ctypes.c_int),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


class XImage(ctypes.Structure):
    # Only the leading fields are read; the structure is always handled through a pointer.
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


@functools.lru_cache(maxsize=None)
def load_xlib():
    """Returns libX11 with the signatures of the calls used here, its errors ignored: a window
    can vanish between two requests, and Xlib's default handler would end this process. Set up
    once: the end of a game on weston is watched by asking every few milliseconds."""
    xlib = ctypes.CDLL("libX11.so.6")
    signatures = {
        "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [ctypes.c_void_p]),
        "XDefaultRootWindow": (ctypes.c_ulong, [ctypes.c_void_p]),
        "XInternAtom": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
        "XGetWindowAttributes": (
            ctypes.c_int,
            [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)],
        ),
        "XGetImage": (
            ctypes.POINTER(XImage),
            [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
             ctypes.c_uint, ctypes.c_ulong, ctypes.c_int],
        ),
        "XDestroyImage": (ctypes.c_int, [ctypes.POINTER(XImage)]),
        "XSendEvent": (
            ctypes.c_int,
            [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
             ctypes.POINTER(XEvent)],
        ),
        "XSync": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
        "XChangeProperty": (
            ctypes.c_int,
            [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
             ctypes.c_int, ctypes.c_char_p, ctypes.c_int],
        ),
        "XSetErrorHandler": (ctypes.c_void_p, [ctypes.c_void_p]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(xlib, name)
        function.restype = restype
        function.argtypes = argtypes
    xlib.XSetErrorHandler(ctypes.cast(RECORD_X_ERROR, ctypes.c_void_p))
    return xlib


X_ERRORS = []
ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Only that an error happened is kept: each caller knows which request it checks.
RECORD_X_ERROR = ERROR_HANDLER_TYPE(lambda display, event: X_ERRORS.append(1) or 0)


def send_close_request(xlib, display, window):
    """Asks the window to close as a window manager does when its close button is pressed: a
    WM_DELETE_WINDOW message of the WM_PROTOCOLS kind, sent to the window itself."""
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    del X_ERRORS[:]
    sent = xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    xlib.XSync(display, 0)
    if not sent or X_ERRORS:
        raise DisplayFailure("cannot send the close request to window %d" % window)


def close_window(display_name, window):
    """Sends the close request to a window of the named X display."""
    with open_display(display_name) as (xlib, display):
        if not display:
            raise DisplayFailure("cannot open the X display " + display_name)
        send_close_request(xlib, display, window)


def serve(kind, folder, xvfb_arguments):
    """Starts a desktop of the kind, writes its environment to folder/environment and keeps it
    until standard input closes or SIGTERM comes."""
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(0))
    scale = Fraction(os.environ.get("KEYFALL_DESKTOP_SCALE", "1"))
    processes = []
    try:
        xvfb, x_display = start_xvfb(os.path.join(folder, "xvfb.log"), xvfb_arguments,
                                     SCREEN if kind == "x11" else WESTON_SCREEN, scale)
        processes.append(xvfb)
        weston = None
        view_window = ""
        if kind != "x11":
            weston = start_weston(folder, x_display, kind, scale)
            processes.append(weston.process)
            view_window = str(weston.output_window)
        set_scale(kind, x_display, weston, scale)
        env = session_environment(kind, x_display, weston, base={})
        env.update(KEYFALL_VIEW_DISPLAY=x_display, KEYFALL_VIEW_WINDOW=view_window)
        with open(os.path.join(folder, "environment.part"), "w", encoding="utf-8") as out:
            out.writelines("%s=%s\n" % item for item in sorted(env.items()))
        os.rename(os.path.join(folder, "environment.part"), os.path.join(folder, "environment"))
        while sys.stdin.buffer.read(4096):
            pass
    except DisplayFailure as failure:
        print("displays: %s" % failure, file=sys.stderr)
        return 1
    finally:
        for process in reversed(processes):
            end_process(process)
    return 0


def main():
    if len(sys.argv) < 4 or sys.argv[1] != "serve" or sys.argv[2] not in KINDS:
        sys.exit("usage: displays.py serve {%s} FOLDER [XVFB ARGUMENT...]" % ",".join(KINDS))
    sys.exit(serve(sys.argv[2], sys.argv[3], sys.argv[4:]))


if __name__ == "__main__":
    main()
