#!/usr/bin/python3
"""A throw-away X11 desktop for walks with real input: Xvfb on a display
number it picks itself, an X authority of its own, and openbox as the window
manager. Everything it starts is stopped when it ends, also on a time-out,
on SIGTERM and when the process that started it dies.

    desktop.py run [--timeout S] [--artifacts DIR] -- COMMAND ARGS...

runs COMMAND with DISPLAY and XAUTHORITY set and exits with its status
(124 on a time-out, 77 when a tool of the desktop is missing: ctest shows
that as a skip). On failure a screenshot lands in DIR. Walks import it and
use Desktop as a context manager.
"""
import argparse
import contextlib
import ctypes
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOOLS = ("Xvfb", "xauth", "openbox", "xdotool", "xprop", "import")
SKIP = 77


class Missing(Exception):
    pass


def _die_with_parent():
    # Children get SIGTERM when the fixture itself is killed (ctest's own
    # time-out kills with SIGKILL, which no handler of ours would see).
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    # A walk that waits for SIGTERM itself blocks it; its children must not.
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})


def spawn(args, env=None, stdout=None, stderr=None, pass_fds=()):
    return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                            pass_fds=pass_fds, start_new_session=True, preexec_fn=_die_with_parent)


def stop(process, grace=3.0):
    """Ends a process started by spawn() and everything in its group."""
    if process is None or process.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class Picture:
    """Raw 8-bit RGB pixels of the screen."""

    def __init__(self, width, height, data):
        if len(data) != width * height * 3:
            raise RuntimeError(f"a screen grab of {len(data)} bytes is not {width}x{height}")
        self.width, self.height, self.data = width, height, data

    def row(self, y, x0, x1):
        return self.data[(y * self.width + x0) * 3:(y * self.width + x1) * 3]

    def changed(self, other, box):
        """The box (x0, y0, x1, y1) of the pixels inside `box` that differ
        from `other`, or None."""
        x0, y0, x1, y1 = box
        xs, ys = [], []
        for y in range(y0, y1):
            a, b = self.row(y, x0, x1), other.row(y, x0, x1)
            if a == b:
                continue
            columns = [i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]
            xs += (x0 + columns[0], x0 + columns[-1])
            ys.append(y)
        return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if ys else None

    def bands(self, box, pixel, share):
        """Horizontal bands (y0, y1) of `box` in which at least `share` of
        each row's pixels satisfy pixel(r, g, b): a selected row of a list."""
        x0, y0, x1, y1 = box
        need = share * (x1 - x0)
        found, start = [], None
        for y in range(y0, y1 + 1):
            hit = False
            if y < y1:
                row = self.row(y, x0, x1)
                hit = sum(1 for i in range(0, len(row), 3) if pixel(row[i], row[i + 1], row[i + 2])) >= need
            if hit and start is None:
                start = y
            elif not hit and start is not None:
                found.append((start, y))
                start = None
        return found


class Desktop:
    def __init__(self, size="1280x1024", workdir=None):
        missing = [t for t in TOOLS if shutil.which(t) is None]
        if missing:
            raise Missing("missing: " + " ".join(missing) + " (scripts/setup installs them)")
        self.size = size
        self.own_dir = workdir is None
        self.dir = workdir or tempfile.mkdtemp(prefix="vantrel-desktop-")
        self.processes = []
        self.display = None
        self.env = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        auth = os.path.join(self.dir, "Xauthority")
        cookie = secrets.token_hex(16)
        open(auth, "w").close()
        # The server takes every cookie of its file whatever display it names;
        # the clients' entry follows once the number is known.
        subprocess.run(["xauth", "-q", "-f", auth, "add", ":0", ".", cookie], check=True)
        read_fd, write_fd = os.pipe()
        xvfb = spawn(["Xvfb", "-displayfd", str(write_fd), "-auth", auth, "-nolisten", "tcp",
                      "-screen", "0", self.size + "x24"],
                     stdout=open(os.path.join(self.dir, "xvfb.log"), "w"), stderr=subprocess.STDOUT,
                     pass_fds=(write_fd,))
        os.close(write_fd)
        self.processes.append(xvfb)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start: " + self.log("xvfb.log"))
        self.display = ":" + number.decode()
        subprocess.run(["xauth", "-q", "-f", auth, "add", self.display, ".", cookie], check=True)

        home = os.path.join(self.dir, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=self.display, XAUTHORITY=auth)
        # openbox reads nothing of the user's: its own home, the system's rc.xml.
        wm_env = dict(self.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_CACHE_HOME=os.path.join(home, ".cache"))
        wm = spawn(["openbox", "--sm-disable"], env=wm_env,
                   stdout=open(os.path.join(self.dir, "openbox.log"), "w"), stderr=subprocess.STDOUT)
        self.processes.append(wm)
        deadline = time.monotonic() + 15
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]):
            if wm.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("openbox did not start: " + self.log("openbox.log"))
            time.sleep(0.1)

    def log(self, name):
        with contextlib.suppress(OSError), open(os.path.join(self.dir, name)) as f:
            return f.read()[-2000:]
        return ""

    def run(self, args, check=False):
        """A short X client (xdotool, xprop, ...); returns its standard output."""
        done = subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError(" ".join(args) + " failed: " + done.stderr.strip())
        return done.stdout

    def screenshot(self, path):
        with contextlib.suppress(Exception):
            subprocess.run(["import", "-window", "root", path], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def drag(self, start, end, steps=24, hover_s=0.8, release=True):
        """Drags with the left button from `start` to `end` as a hand does
        it: small moves with pauses, since XDND targets answer motion
        events one at a time, and a short hover over the target before the
        release."""
        (x0, y0), (x1, y1) = start, end
        self.run(["xdotool", "mousemove", str(x0), str(y0)], check=True)
        time.sleep(0.2)
        self.run(["xdotool", "mousedown", "1"], check=True)
        time.sleep(0.2)
        # Past the drag thresholds (GTK 8, Qt 10 pixels) before the long way.
        for i in range(1, 5):
            self.run(["xdotool", "mousemove", str(x0 + 5 * i), str(y0 + 3 * i)], check=True)
            time.sleep(0.05)
        for i in range(1, steps + 1):
            self.run(["xdotool", "mousemove", str(x0 + 20 + (x1 - x0 - 20) * i // steps),
                      str(y0 + 12 + (y1 - y0 - 12) * i // steps)], check=True)
            time.sleep(0.04)
        deadline = time.monotonic() + hover_s
        wiggle = 0
        while time.monotonic() < deadline:
            wiggle ^= 1
            self.run(["xdotool", "mousemove", str(x1 + wiggle), str(y1)], check=True)
            time.sleep(0.1)
        if release:
            self.run(["xdotool", "mouseup", "1"], check=True)

    def grab(self):
        """The screen as a Picture (the walks find what changed on it)."""
        done = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env, timeout=30,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
        width, height = (int(n) for n in self.size.split("x"))
        return Picture(width, height, done.stdout)

    def close(self):
        for process in reversed(self.processes):
            stop(process)
        self.processes = []
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)


def _terminate_on_signal():
    def handler(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, handler)
    signal.signal(signal.SIGHUP, handler)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="verb", required=True)
    run = sub.add_parser("run")
    run.add_argument("--timeout", type=float, default=120)
    run.add_argument("--artifacts", default=None)
    run.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        ap.error("no command")

    _terminate_on_signal()
    try:
        desktop = Desktop()
    except Missing as e:
        print("desktop:", e, file=sys.stderr)
        return SKIP
    with desktop:
        child = spawn(command, env=desktop.env)
        try:
            status = child.wait(args.timeout)
        except subprocess.TimeoutExpired:
            print(f"desktop: {command[0]} did not end within {args.timeout:.0f} s", file=sys.stderr)
            status = 124
        finally:
            if child.poll() is None and args.artifacts:
                os.makedirs(args.artifacts, exist_ok=True)
                desktop.screenshot(os.path.join(args.artifacts, "timeout.png"))
            stop(child)
        if status not in (0, 124) and args.artifacts:
            os.makedirs(args.artifacts, exist_ok=True)
            desktop.screenshot(os.path.join(args.artifacts, "failure.png"))
            print("desktop: screenshot in", args.artifacts, file=sys.stderr)
        return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
