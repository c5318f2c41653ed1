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
import shutil
import subprocess
import sys
import tempfile
import time

# The display servers and Xlib calls are the end-to-end tests' own (tests/e2e/displays.py):
# standard library and libX11 only, so the Debian package's test runs this file from the source
# tree with no test build. Compiling it must leave no cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import displays  # noqa: E402
from displays import XA_CARDINAL, IS_VIEWABLE, Z_PIXMAP, ALL_PLANES  # noqa: E402

WINDOW_WIDTH = 800
WINDOW_HEIGHT = 600
WINDOW_TIMEOUT_S = 20.0
INK_TIMEOUT_S = 10.0
CLOSE_TIMEOUT_S = 2.0
POLL_S = 0.05
WHITE = 0xFFFFFF


class CheckFailed(Exception):
    """A check on the running program did not hold."""


class XServer:
    """An Xvfb server of its own, with a client connection to it."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="keyfall-window-check-")
        try:
            self.process, self.display_name = displays.start_xvfb(
                os.path.join(self.folder, "xvfb.log"))
        except displays.DisplayFailure as failure:
            raise CheckFailed(str(failure))
        self.xlib = displays.load_xlib()
        self.display = self.xlib.XOpenDisplay(self.display_name.encode())
        if not self.display:
            self.__exit__(None, None, None)
            raise CheckFailed("cannot connect to Xvfb on " + self.display_name)
        return self

    def __exit__(self, *exc):
        if getattr(self, "display", None):
            self.xlib.XCloseDisplay(self.display)
            self.display = None
        displays.end_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)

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
        attributes = displays.XWindowAttributes()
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
        try:
            displays.send_close_request(self.xlib, self.display, window)
        except displays.DisplayFailure as failure:
            raise CheckFailed(str(failure))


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
                # The box is the one mapped window that is not the game's 800 x 600 one. Each
                # window's attributes are read once: a window can go between two reads.
                boxes = [window for window, attributes in
                         ((window, server.attributes(window)) for window in server.top_windows())
                         if (attributes is not None and attributes.map_state == IS_VIEWABLE
                             and (attributes.width, attributes.height)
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
