"""A private X display with real input and screenshots, for driving the
program the way a person does: Xvfb, xdotool and screenshots read from the
display (screen_capture).

Every wait is on a condition with a bound; nothing relies on a fixed sleep
alone. Screenshots are kept in the output folder for whoever reads a
failure.
"""

import ctypes
import ctypes.util
import os
import re
import subprocess
import time
from dataclasses import dataclass

from screen_capture import ScreenCapture, write_png

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080
# Each turn of the program's main loop that took input or drew a frame
# writes one of these lines when TAVRILO_FRAME_STATUS is set.
FRAME_STATUS = re.compile(r"^\[FrameStatus\] (\d+) frames drawn, (\d+) inputs taken$", re.MULTILINE)
# Seconds for the program to take an input that was sent.
TAKE_BOUND = 30


class StepFailed(Exception):
    """A step saw something other than what it waited for."""


def wait_for(what, condition, timeout, interval=0.1):
    """Polls `condition` until it returns a true value (which is returned)
    or `timeout` seconds have passed, then fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise StepFailed(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


@dataclass
class Rect:
    x: int
    y: int
    width: int
    height: int

    def center(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def inset(self, fraction):
        """The middle part of the rectangle, `fraction` of each side cut."""
        dx, dy = int(self.width * fraction), int(self.height * fraction)
        return Rect(self.x + dx, self.y + dy, self.width - 2 * dx, self.height - 2 * dy)

    def clipped(self, width, height):
        x0, y0 = max(self.x, 0), max(self.y, 0)
        x1, y1 = min(self.x + self.width, width), min(self.y + self.height, height)
        return Rect(x0, y0, max(x1 - x0, 0), max(y1 - y0, 0))


def line_points(start, end, steps):
    """`start` and `steps` points on to `end`, evenly spaced."""
    return [start] + [(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
                      for i in range(1, steps + 1)]


def close(a, b, tolerance):
    return max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) <= tolerance


class Screenshot:
    """One picture of the whole screen: its PNG file and its RGB bytes."""

    def __init__(self, path, width, height, rgb):
        self.path = path
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def _points(self, rect, step):
        r = rect.clipped(self.width, self.height)
        for y in range(r.y, r.y + r.height, step):
            for x in range(r.x, r.x + r.width, step):
                yield x, y

    def _channel_rows(self, rect, step):
        """Per sampled row of `rect`, the sampled pixels' red, green and
        blue bytes as three slices; and how many pixels were sampled. The
        comparisons below run over these slices: pixel by pixel through
        pixel() they took most of a screenshot poll's time."""
        r = rect.clipped(self.width, self.height)
        rows, stride = [], 3 * step
        for y in range(r.y, r.y + r.height, step):
            start = (y * self.width + r.x) * 3
            stop = start + r.width * 3
            rows.append(tuple(self.rgb[start + c:stop:stride] for c in range(3)))
        return rows, len(rows) * len(range(0, r.width, step))

    def fraction_not_black(self, rect, step=4):
        rows, sampled = self._channel_rows(rect, step)
        lit = sum(sum(1 for c in zip(*row) if max(c) > 8) for row in rows)
        return lit / max(sampled, 1)

    def fraction_unlike(self, other, rect, tolerance=24, step=2):
        """The share of sampled pixels in `rect` whose colour differs from
        `other`'s at the same place by more than `tolerance` in a channel."""
        rows, sampled = self._channel_rows(rect, step)
        other_rows, _ = other._channel_rows(rect, step)
        unlike = 0
        for row, other_row in zip(rows, other_rows):
            if row == other_row:
                continue
            unlike += sum(1 for r, g, b, r2, g2, b2 in zip(*row, *other_row)
                          if abs(r - r2) > tolerance or abs(g - g2) > tolerance or abs(b - b2) > tolerance)
        return unlike / max(sampled, 1)

    def fraction_unlike_colour(self, colour, rect, tolerance=24, step=2):
        rows, sampled = self._channel_rows(rect, step)
        unlike = sum(sum(1 for c in zip(*row) if not close(c, colour, tolerance)) for row in rows)
        return unlike / max(sampled, 1)

    def run_unlike_colour(self, x, y, dx, dy, colour, tolerance=6, limit=4000):
        """How far from (x, y) the pixels stay unlike `colour`."""
        n = 0
        while n < limit:
            nx, ny = x + dx * (n + 1), y + dy * (n + 1)
            if not (0 <= nx < self.width and 0 <= ny < self.height):
                break
            if close(self.pixel(nx, ny), colour, tolerance):
                break
            n += 1
        return n

    def commonest_colour(self, rect, step=8):
        counts = {}
        for x, y in self._points(rect, step):
            p = self.pixel(x, y)
            counts[p] = counts.get(p, 0) + 1
        return max(counts, key=counts.get)


class _ClientMessage(ctypes.Structure):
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


class _XEvent(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _CloseRequest:
    """Sends a window the WM_DELETE_WINDOW message that a window manager
    sends when the user clicks the close button (there is no window manager
    on the private display)."""

    @classmethod
    def send(cls, display_name, window):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(display_name.encode())
        if not display:
            raise StepFailed(f"cannot open display {display_name} to close the window")
        try:
            event = _XEvent()
            event.client.type = 33  # ClientMessage
            event.client.window = window
            event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.client.format = 32
            event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.client.data[1] = 0  # CurrentTime
            x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)


class Desktop:
    """A private Xvfb display, the programs started on it and the tools
    that look at it and type into it."""

    def __init__(self, out_dir):
        self.out_dir = out_dir
        self._xvfb = None
        self.display = None
        self._shots = 0
        self._last_label = None
        self._capture = None
        # The log of the program that takes the input, once one is started
        # with TAVRILO_FRAME_STATUS set.
        self.status_log = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise StepFailed("Xvfb did not start")
        self.display = f":{number}"
        self._capture = ScreenCapture(self.display, SCREEN_WIDTH, SCREEN_HEIGHT)
        return self

    def __exit__(self, *exc):
        if self._capture:
            self._capture.close()
        if self._xvfb:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def run(self, *args, check=True):
        done = subprocess.run(list(args), env=self.env(), capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise StepFailed(f"{' '.join(args)} failed: {done.stderr.strip()}")
        return done.stdout

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *[str(a) for a in args], check=check)

    # ---- Windows ---------------------------------------------------------

    def windows_named(self, pattern, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else []) + ["--name", pattern]
        return [int(w) for w in self.xdotool(*args, check=False).split()]

    def visible_windows(self):
        return self.windows_named(".*")

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return Rect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"])

    def name(self, window):
        return self.xdotool("getwindowname", window, check=False).strip()

    def describe_windows(self):
        lines = []
        for window in self.visible_windows():
            try:
                lines.append(f"  {window} {self.name(window)!r} {self.geometry(window)}")
            except StepFailed:
                pass
        return "\n".join(lines) or "  (no visible window)"

    def close_window(self, window):
        _CloseRequest.send(self.display, window)

    # ---- Input -----------------------------------------------------------

    def focus(self, window):
        rect = self.geometry(window)
        x, y = rect.clipped(SCREEN_WIDTH, SCREEN_HEIGHT).center()
        self.xdotool("mousemove", x, y)
        self.xdotool("windowfocus", "--sync", window, check=False)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 15, text)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", x, y)
        self.xdotool("click", button)

    def inputs_taken(self):
        """How many input events the program has taken, by the last status
        line it wrote in full."""
        with open(self.status_log, errors="replace") as log:
            counts = FRAME_STATUS.findall(log.read())
        return int(counts[-1][1]) if counts else 0

    def said(self, text):
        """How many times the program's log holds `text`."""
        with open(self.status_log, errors="replace") as log:
            return log.read().count(text)

    def wait_for_said(self, text, since, what, timeout):
        """Waits until the program's log holds `text` more than `since`
        times and the main loop's turn that wrote the last of them has
        ended (a status line follows it)."""
        def said_and_turned():
            with open(self.status_log, errors="replace") as log:
                out = log.read()
            at = out.rfind(text)
            return out.count(text) > since and FRAME_STATUS.search(out, at) is not None
        wait_for(what, said_and_turned, timeout, interval=0.1)

    def send_and_wait(self, send, events, what):
        """Calls `send()` and waits until the program has taken at least
        `events` more input events: it handled them and drew the frame they
        asked for in the same turn."""
        before = self.inputs_taken()
        send()
        wait_for(f"the program to take {what}", lambda: self.inputs_taken() >= before + events, TAKE_BOUND,
                 interval=0.05)

    def click_taken(self, x, y, button=1):
        """A click (press and release) at (x, y), once the program took it."""
        self.move_taken(x, y)
        self.send_and_wait(lambda: self.xdotool("click", button), 2, f"the click at ({x}, {y})")

    def move_taken(self, x, y):
        """The pointer at (x, y), once the program took the move (none when
        it is there already)."""
        location = self.xdotool("getmouselocation", "--shell")
        if f"X={x}\nY={y}\n" in location:
            return
        self.send_and_wait(lambda: self.xdotool("mousemove", x, y), 1, f"the pointer's move to ({x}, {y})")

    def key_taken(self, *keys):
        """A key tap (press and release), once the program took it."""
        self.send_and_wait(lambda: self.key(*keys), 2, f"the key {' '.join(keys)}")

    def stroke(self, points, button=1, hold=0.0):
        """Presses `button` at the first of `points`, moves through the rest
        and releases, `hold` seconds after the last move. One xdotool run
        sends it all, paced by xdotool itself: on a loaded machine starting
        a process per move could hold the press still long enough to read
        as a long press."""
        (x0, y0), rest = points[0], points[1:]
        chain = ["mousemove", x0, y0, "mousedown", button]
        for x, y in rest:
            # Pointer moves spaced like a hand's, not a pacing wait.
            chain += ["mousemove", x, y, "sleep", "0.02"]
        if hold > 0.0:
            chain += ["sleep", f"{hold:.3f}"]
        chain += ["mouseup", button]
        self.xdotool(*chain)

    def drag(self, start, end, button=1, hold_key=None, steps=20):
        """Presses `button` at `start`, moves to `end` in small steps and
        releases, optionally holding a key the whole time."""
        if hold_key:
            self.xdotool("keydown", hold_key)
        self.stroke(line_points(start, end, steps), button)
        if hold_key:
            self.xdotool("keyup", hold_key)

    # ---- Pictures --------------------------------------------------------

    def screenshot(self, label):
        """The screen now, kept as <n>-<label>.png; polling the same label
        again replaces its file."""
        if label != self._last_label:
            self._shots += 1
            self._last_label = label
        path = os.path.join(self.out_dir, f"{self._shots:02d}-{label}.png")
        try:
            rgb = self._capture.rgb()
        except RuntimeError as failure:
            raise StepFailed(str(failure)) from failure
        write_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, rgb)
        return Screenshot(path, SCREEN_WIDTH, SCREEN_HEIGHT, rgb)
