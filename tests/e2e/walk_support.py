"""What the walks share: a pyftpdlib server in a thread, the program started
with a seeded "Vantrel.ini" in folders of its own, reading its windows with
xdotool, keyboard and mouse input, and the frame that runs one walk on a
desktop of its own and keeps the evidence when it fails.
"""
import argparse
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import desktop


class WalkFailed(Exception):
    pass


class FtpServer:
    """pyftpdlib on a loopback port (a free one unless `port` names one: a
    server started again where it was), in a thread of the walk. It keeps
    the files it is asked for (RETR), has sent whole and has received
    (STOR), by path below its root."""

    def __init__(self, root, user, password, perm="elr", send_limit=0, receive_limit=0, port=0):
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
        from pyftpdlib.servers import FTPServer

        logins = self.logins = threading.Event()
        self.lock = threading.Lock()
        self.retrieved, self.stored = [], []
        self.sent = {}  # path -> when its last RETR ended
        server = self
        root = os.path.realpath(root)

        def below_root(path):
            return "/" + os.path.relpath(os.path.realpath(path), root).replace(os.sep, "/").lstrip("./")

        class Handler(FTPHandler):
            def on_login(self, username):
                logins.set()

            def ftp_RETR(self, file):
                with server.lock:
                    server.retrieved.append(below_root(file))
                return super().ftp_RETR(file)

            def on_file_received(self, file):
                with server.lock:
                    server.stored.append(below_root(file))

            def on_file_sent(self, file):
                with server.lock:
                    server.sent[below_root(file)] = time.monotonic()

        if send_limit or receive_limit:
            # Slow transfers keep one running long enough to see what the
            # program does meanwhile.
            class Throttled(ThrottledDTPHandler):
                write_limit = send_limit
                read_limit = receive_limit
            Handler.dtp_handler = Throttled
        authorizer = DummyAuthorizer()
        authorizer.add_user(user, password, root, perm=perm)
        Handler.authorizer = authorizer
        self.server = FTPServer(("127.0.0.1", port), Handler)
        self.port = self.server.address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)
        self.thread.start()

    def counts(self):
        with self.lock:
            return list(self.retrieved), list(self.stored)

    def sent_at(self, path):
        with self.lock:
            return self.sent.get(path)

    def close(self):
        if self.thread.is_alive():
            self.server.close_all()
            self.thread.join(5)


def read_ini(path):
    """Sections and keys as the program reads them: names without regard to case."""
    sections = {}
    current = None
    with contextlib.suppress(OSError), open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                name = line[1:].split("]", 1)[0].strip().lower()
                current = sections.setdefault(name, {})
            elif current is not None and "=" in line:
                key, value = line.split("=", 1)
                current.setdefault(key.strip().lower(), value.strip())
    return sections


def poll(probe, what, timeout, alive=lambda: None, interval=0.1):
    """Waits until probe() gives something true and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        alive()
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            raise WalkFailed("waited in vain for " + what)
        time.sleep(interval)


class Program:
    """The program on the walk's desktop, with every per-user folder, the
    temporary one included (local sockets), inside the walk's work folder:
    nothing of the user's is touched and two walks never meet."""

    def __init__(self, desk, program, work, ini_text, env=None):
        self.desk = desk
        self.work = work
        self.home = os.path.join(work, "program")
        self.ini = os.path.join(self.home, "Vantrel.ini")
        self.stderr_path = os.path.join(work, "vantrel.stderr")
        for d in ("program", "runtime", "config", "home", "tmp"):
            os.makedirs(os.path.join(work, d), mode=0o700, exist_ok=True)
        with open(self.ini, "w") as f:
            f.write(ini_text)
        self.env = dict(desk.env, QT_QPA_PLATFORM="xcb", VANTREL_HOME=self.home,
                        XDG_RUNTIME_DIR=os.path.join(work, "runtime"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                        XDG_DATA_HOME=os.path.join(work, "home", "data"),
                        XDG_CACHE_HOME=os.path.join(work, "home", "cache"),
                        HOME=os.path.join(work, "home"), TMPDIR=os.path.join(work, "tmp"), **(env or {}))
        self.process = desktop.spawn([program], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=open(self.stderr_path, "w"))
        self.bar = self.wait(self.find_bar, "the bar on the screen")

    # -- windows -------------------------------------------------------------

    def alive(self):
        if self.process.poll() is not None:
            raise WalkFailed(f"the program ended with status {self.process.returncode}")

    def windows(self):
        """The program's visible windows: id -> (x, y, width, height, title)."""
        return visible_windows(self.desk, self.process.pid)

    def wait(self, probe, what, timeout=15):
        try:
            return poll(probe, what, timeout, self.alive)
        except WalkFailed as e:
            raise WalkFailed(f"{e}; windows: {self.windows()!r}") from None

    def find_bar(self):
        for wid, (x, y, w, h, title) in self.windows().items():
            # The narrow window against the right edge; its width follows the
            # button column, so only an upper bound is fixed.
            if w <= 64 and h >= 29:
                return wid
        return None

    def titled(self, title):
        def probe():
            for wid, info in self.windows().items():
                if info[4] == title:
                    return wid
            return None
        return probe

    def active(self):
        return self.desk.run(["xdotool", "getactivewindow"]).strip()

    def wait_active(self, wid, what):
        try:
            self.wait(lambda: self.active() == wid, what + " to have the keyboard")
        except WalkFailed as e:
            raise WalkFailed(f"{e}; active: {self.active()}") from None

    def wait_gone(self, wid, what):
        self.wait(lambda: wid not in self.windows(), what + " to close")

    def new_active_window(self, known):
        active = self.active()
        return active if active not in known and active in self.windows() else None

    # -- input ---------------------------------------------------------------

    def keys(self, *names):
        for name in names:
            self.desk.run(["xdotool", "key", name], check=True)
            time.sleep(0.05)

    def type(self, text):
        self.desk.run(["xdotool", "type", "--delay", "30", text], check=True)

    def close(self):
        desktop.stop(self.process)
        # A program that hung or crashed cannot take its drag-out file system
        # down; the walk's folder must not keep it.
        for mount in mounts_below(self.work):
            subprocess.run(["fusermount3", "-u", "-z", mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def mounts_below(folder):
    folder = os.path.realpath(folder) + os.sep
    found = []
    with contextlib.suppress(OSError), open("/proc/self/mounts") as f:
        for line in f:
            point = line.split()[1].replace("\\040", " ")
            if point.startswith(folder):
                found.append(point)
    return sorted(found, reverse=True)


def visible_windows(desk, pid):
    """Visible windows of one process: id -> (x, y, width, height, title)."""
    out = {}
    for wid in desk.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)]).split():
        geometry = dict(re.findall(r"(\w+)=(-?\d+)", desk.run(["xdotool", "getwindowgeometry", "--shell", wid])))
        if not geometry:
            continue  # gone meanwhile
        title = desk.run(["xdotool", "getwindowname", wid]).rstrip("\n")
        out[wid] = (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"]), title)
    return out


def keep_artifacts(artifacts, desk, work, files):
    os.makedirs(artifacts, exist_ok=True)
    desk.screenshot(os.path.join(artifacts, "failure.png"))
    for name in files:
        with contextlib.suppress(OSError):
            shutil.copy(os.path.join(work, name), artifacts)
    with open(os.path.join(artifacts, "openbox.log"), "w") as f:
        f.write(desk.log("openbox.log"))
    print("walk: screenshots, error output and INI file in", artifacts, file=sys.stderr)
    with contextlib.suppress(OSError), open(os.path.join(work, "vantrel.stderr")) as f:
        tail = f.read()[-3000:]
        if tail:
            print("walk: the program's error output:\n" + tail, file=sys.stderr)


def name_sender_of_sigterm():
    """Ends the walk on SIGTERM as a failure that names the process that
    sent it: a walk ended from outside must be told apart from one that
    failed. A thread waits for the signal, blocked everywhere else (threads
    started later inherit the block; desktop.spawn lifts it for children)."""
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    sender = []

    def wait():
        info = signal.sigwaitinfo({signal.SIGTERM})
        command = ""
        with contextlib.suppress(OSError), open(f"/proc/{info.si_pid}/cmdline", "rb") as f:
            command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        sender.append(f"pid {info.si_pid} ({command or 'gone'})")
        os.kill(os.getpid(), signal.SIGUSR1)

    def terminated(signum, frame):
        print(f"walk: SIGTERM from {sender[0]}", file=sys.stderr)
        sys.exit(128 + signal.SIGTERM)
    signal.signal(signal.SIGUSR1, terminated)
    threading.Thread(target=wait, daemon=True).start()


def run_walk(limit_s, walk, passed, keep=("vantrel.stderr", "program/Vantrel.ini"), arguments=None, missing=None):
    """The frame of a walk's main: arguments, an overall time limit, a
    desktop and a work folder of its own, artifacts on failure. walk(desk,
    work, args, closers) does the walk; an exception fails it. arguments(parser)
    adds the walk's own options; missing(args) names what this machine
    lacks for the walk, which is then skipped."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--artifacts", required=True)
    if arguments:
        arguments(ap)
    args = ap.parse_args()
    shutil.rmtree(args.artifacts, ignore_errors=True)
    lacking = missing(args) if missing else None
    if lacking:
        print("walk: skipped,", lacking, file=sys.stderr)
        return desktop.SKIP

    def out_of_time(signum, frame):
        raise WalkFailed(f"the walk took longer than {limit_s} s")
    signal.signal(signal.SIGALRM, out_of_time)
    name_sender_of_sigterm()
    signal.alarm(limit_s)

    try:
        desk = desktop.Desktop()
    except desktop.Missing as e:
        print("walk:", e, file=sys.stderr)
        return desktop.SKIP
    work = tempfile.mkdtemp(prefix="vantrel-walk-")
    args.artifacts = os.path.abspath(args.artifacts)
    try:
        # What the walk starts goes on `closers`, so that the evidence of a
        # failure is taken before anything is stopped.
        with desk, contextlib.ExitStack() as closers:
            try:
                walk(desk, work, args, closers)
            except BaseException as e:
                signal.alarm(0)
                print("walk failed:", e, file=sys.stderr)
                keep_artifacts(args.artifacts, desk, work, keep)
                return 1
            finally:
                signal.alarm(0)
        print("walk:", passed(args) if callable(passed) else passed)
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)
