#!/usr/bin/env python3
"""window_check.py: runs the game on its own Xvfb server and checks it as a desktop would see it.

A run passes when the program's window appears mapped at 800x600, letters are drawn in it, and
a close request sent the way a window manager sends it (a WM_DELETE_WINDOW client message) ends
the program with status 0 within two seconds. With --expect-failure the program must instead show
its failure in a box, and exit with status 1 once the box is closed.

Usable as a module (run_and_close, run_expecting_failure) and from the shell:
    window_check.py [--cwd DIR] [--expect-failure] -- PROGRAM [ARGS...]
"""

import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import time

WINDOW_WIDTH = 800
WINDOW_HEIGHT = 600
WINDOW_TIMEOUT_S = 20.0
INK_TIMEOUT_S = 10.0
CLOSE_TIMEOUT_S = 2.0
POLL_S = 0.05

# Xlib constants, from X.h and Xatom.h.
XA_CARDINAL = 6
CLIENT_MESSAGE = 33
IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF
WHITE = 0xFFFFFF


class CheckFailed(Exception):
    """A check on the running program did not hold."""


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


def load_xlib():
    """Returns libX11 with the signatures of the calls used here."""
    xlib = ctypes.CDLL("libX11.so.6")
    ulong_p = ctypes.POINTER(ctypes.c_ulong)
    signatures = {
        "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [ctypes.c_void_p]),
        "XDefaultRootWindow": (ctypes.c_ulong, [ctypes.c_void_p]),
        "XInternAtom": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
        "XQueryTree": (
            ctypes.c_int,
            [ctypes.c_void_p, ctypes.c_ulong, ulong_p, ulong_p,
             ctypes.POINTER(ulong_p), ctypes.POINTER(ctypes.c_uint)],
        ),
        "XGetWindowProperty": (
            ctypes.c_int,
            [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
             ctypes.c_int, ctypes.c_ulong, ulong_p, ctypes.POINTER(ctypes.c_int), ulong_p,
             ulong_p, ctypes.POINTER(ctypes.c_void_p)],
        ),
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
        "XFree": (ctypes.c_int, [ctypes.c_void_p]),
        "XSetErrorHandler": (ctypes.c_void_p, [ctypes.c_void_p]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(xlib, name)
        function.restype = restype
        function.argtypes = argtypes
    return xlib


# A window can vanish between listing and asking about it; Xlib's default handler would exit.
ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
IGNORE_X_ERRORS = ERROR_HANDLER_TYPE(lambda display, event: 0)


class XServer:
    """An Xvfb server of its own, with a client connection to it."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            self.process.kill()
            self.process.wait()
            raise CheckFailed("Xvfb did not start")
        self.display_name = ":" + number
        self.xlib = load_xlib()
        self.xlib.XSetErrorHandler(ctypes.cast(IGNORE_X_ERRORS, ctypes.c_void_p))
        self.display = self.xlib.XOpenDisplay(self.display_name.encode())
        if not self.display:
            self.__exit__(None, None, None)
            raise CheckFailed("cannot connect to Xvfb on " + self.display_name)
        return self

    def __exit__(self, *exc):
        if getattr(self, "display", None):
            self.xlib.XCloseDisplay(self.display)
            self.display = None
        self.process.terminate()
        self.process.wait()

    def atom(self, name):
        return self.xlib.XInternAtom(self.display, name.encode(), 0)

    def top_windows(self):
        """Returns the children of the root window (there is no window manager to reparent)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.xlib.XQueryTree(self.display, self.xlib.XDefaultRootWindow(self.display),
                                    ctypes.byref(root), ctypes.byref(parent),
                                    ctypes.byref(children), ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self.xlib.XFree(children)
        return windows

    def window_pid(self, window):
        """Returns the _NET_WM_PID of the window, or None."""
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.xlib.XGetWindowProperty(
            self.display, window, self.atom("_NET_WM_PID"), 0, 1, 0, XA_CARDINAL,
            ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(items),
            ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        pid = None
        if actual_format.value == 32 and items.value == 1:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        self.xlib.XFree(data)
        return pid

    def attributes(self, window):
        """Returns the window's attributes, or None once it is gone."""
        attributes = XWindowAttributes()
        if not self.xlib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        return attributes

    def shows_ink(self, window, width, height):
        """Returns whether some pixel of the window is not pure white."""
        image = self.xlib.XGetImage(self.display, window, 0, 0, width, height, ALL_PLANES,
                                    Z_PIXMAP)
        if not image:
            return False
        try:
            contents = image.contents
            if contents.bits_per_pixel != 32:
                raise CheckFailed("unexpected %d bits per pixel" % contents.bits_per_pixel)
            raw = ctypes.string_at(contents.data, contents.bytes_per_line * contents.height)
            for row in range(contents.height):
                line = memoryview(raw)[row * contents.bytes_per_line:][:contents.width * 4]
                if any(pixel & WHITE != WHITE for pixel in line.cast("I")):
                    return True
            return False
        finally:
            self.xlib.XDestroyImage(image)

    def send_close_request(self, window):
        """Sends WM_DELETE_WINDOW as a window manager does when the close button is pressed."""
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        event.xclient.data[1] = 0
        if not self.xlib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event)):
            raise CheckFailed("XSendEvent failed")
        self.xlib.XSync(self.display, 0)


def start_program(server, command, cwd, stderr_file):
    """Starts the program on the server with nothing of this process's environment but PATH."""
    environment = {"DISPLAY": server.display_name, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    return subprocess.Popen(command, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=stderr_file)


def read_back(stderr_file):
    stderr_file.seek(0)
    return stderr_file.read().decode(errors="replace")


def mapped_windows(server, pid):
    """Returns (window, attributes) of each viewable top-level window of the process."""
    found = []
    for window in server.top_windows():
        if server.window_pid(window) != pid:
            continue
        attributes = server.attributes(window)
        if attributes is not None and attributes.map_state == IS_VIEWABLE:
            found.append((window, attributes))
    return found


def run_and_close(command, cwd):
    """Runs the program until its window shows letters, closes it, and returns a summary line."""
    with XServer() as server, tempfile.TemporaryFile() as stderr_file:
        program = start_program(server, command, cwd, stderr_file)
        try:
            deadline = time.monotonic() + WINDOW_TIMEOUT_S
            windows = []
            while not windows:
                if program.poll() is not None:
                    raise CheckFailed("exited with status %d before its window opened: %s"
                                      % (program.returncode, read_back(stderr_file)))
                if time.monotonic() > deadline:
                    raise CheckFailed("no window within %g s" % WINDOW_TIMEOUT_S)
                time.sleep(POLL_S)
                windows = mapped_windows(server, program.pid)
            if len(windows) != 1:
                raise CheckFailed("%d windows mapped instead of one" % len(windows))
            window, attributes = windows[0]
            if (attributes.width, attributes.height) != (WINDOW_WIDTH, WINDOW_HEIGHT):
                raise CheckFailed("window is %dx%d, not %dx%d" % (
                    attributes.width, attributes.height, WINDOW_WIDTH, WINDOW_HEIGHT))
            deadline = time.monotonic() + INK_TIMEOUT_S
            while not server.shows_ink(window, WINDOW_WIDTH, WINDOW_HEIGHT):
                if program.poll() is not None or time.monotonic() > deadline:
                    raise CheckFailed("no letter was drawn in the window")
                time.sleep(POLL_S)
            server.send_close_request(window)
            try:
                status = program.wait(timeout=CLOSE_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                raise CheckFailed("still running %g s after the close request" % CLOSE_TIMEOUT_S)
            if status != 0:
                raise CheckFailed("exited with status %d after the close request: %s"
                                  % (status, read_back(stderr_file)))
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    return "window %dx%d opened, letters drawn, closed by WM_DELETE_WINDOW with status 0" % (
        WINDOW_WIDTH, WINDOW_HEIGHT)


def run_expecting_failure(command, cwd):
    """Runs the program, which must show its failure in a box, wait until the box is closed,
    and then exit with status 1; returns its stderr."""
    with XServer() as server, tempfile.TemporaryFile() as stderr_file:
        program = start_program(server, command, cwd, stderr_file)
        try:
            deadline = time.monotonic() + WINDOW_TIMEOUT_S
            closed = False
            while program.poll() is None:
                if time.monotonic() > deadline:
                    raise CheckFailed("still running after %g s" % WINDOW_TIMEOUT_S)
                # The box is the one mapped window that is not the game's 800 x 600 one.
                boxes = [window for window in server.top_windows()
                         if (server.attributes(window) is not None
                             and server.attributes(window).map_state == IS_VIEWABLE
                             and (server.attributes(window).width,
                                  server.attributes(window).height)
                             != (WINDOW_WIDTH, WINDOW_HEIGHT))]
                if boxes and not closed:
                    time.sleep(CLOSE_TIMEOUT_S / 4)
                    if program.poll() is not None:
                        raise CheckFailed("exited while its failure box was open")
                    server.send_close_request(boxes[0])
                    closed = True
                time.sleep(POLL_S)
            if not closed:
                raise CheckFailed("exited with no box showing its failure")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        if program.returncode != 1:
            raise CheckFailed("exited with status %d, not 1" % program.returncode)
        return read_back(stderr_file)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cwd", default=None, help="working directory for the program")
    parser.add_argument("--expect-failure", action="store_true",
                        help="the program must show a failure box and then exit with status 1")
    parser.add_argument("command", nargs="+")
    arguments = parser.parse_args()
    try:
        if arguments.expect_failure:
            sys.stdout.write(run_expecting_failure(arguments.command, arguments.cwd))
        else:
            print(run_and_close(arguments.command, arguments.cwd))
    except CheckFailed as failure:
        print("window_check: %s: %s" % (" ".join(arguments.command), failure), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
