#!/usr/bin/python3
"""Site management with real mouse and keyboard input, as a user does it.

On a desktop of its own (desktop.py) the walk starts the program with a
seeded "Vantrel.ini", opens the management window with the bar's Menu
button, adds a profile with the keyboard only (checking the connection
against a pyftpdlib server of its own), opens the Menu again and changes an
option, then asks for help where there is none. After each step it reads
the INI file and the windows on the screen.
On failure the screenshot, the program's error output and the INI file are
kept in --artifacts.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402

LIMIT_S = 150
SITE = "Walk Site"
USER, PASSWORD = "tester", "secret"
# The bar's Menu button: 19 x 25 at 3,3 of the bar.
MENU_X, MENU_Y = 3 + 9, 3 + 12
MANAGEMENT_SIZE = (244, 286)


class WalkFailed(Exception):
    pass


class FtpServer:
    """pyftpdlib on a free loopback port, in a thread of the walk."""

    def __init__(self, root):
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer

        logins = self.logins = threading.Event()

        class Handler(FTPHandler):
            def on_login(self, username):
                logins.set()

        authorizer = DummyAuthorizer()
        authorizer.add_user(USER, PASSWORD, root, perm="elr")
        Handler.authorizer = authorizer
        self.server = FTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)
        self.thread.start()

    def close(self):
        self.server.close_all()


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


class Walk:
    def __init__(self, desk, program, work):
        self.desk = desk
        self.work = work
        self.home = os.path.join(work, "program")
        self.ini = os.path.join(self.home, "Vantrel.ini")
        self.stderr_path = os.path.join(work, "vantrel.stderr")
        for d in ("program", "runtime", "config", "home", "tmp"):
            os.makedirs(os.path.join(work, d), mode=0o700)
        self.seed()
        # Nothing of the user's is touched and two walks never meet: every
        # per-user folder, the temporary one included (local sockets), is the walk's.
        env = dict(desk.env, QT_QPA_PLATFORM="xcb", VANTREL_HOME=self.home,
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_DATA_HOME=os.path.join(work, "home", "data"), XDG_CACHE_HOME=os.path.join(work, "home", "cache"),
                   HOME=os.path.join(work, "home"), TMPDIR=os.path.join(work, "tmp"))
        self.program = desktop.spawn([program], env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(self.stderr_path, "w"))
        self.bar = self.wait(self.find_bar, "the bar on the screen")

    def seed(self):
        # The first-run questions are answered and one profile exists, so
        # that nothing asks before the walk starts; the bar has a button.
        with open(self.ini, "w") as f:
            f.write("[History]\nSettingsDone=1\nStopWelcome=1\n"
                    "[Settings]\nSoundClick=0\nExecAtStartup=0\n"
                    "[Main]\nNumSites=1\nSite1=Seeded\n"
                    "[Seeded]\nDesktop=1\nHost=127.0.0.1\n")

    # -- windows -------------------------------------------------------------

    def alive(self):
        if self.program.poll() is not None:
            raise WalkFailed(f"the program ended with status {self.program.returncode}")

    def windows(self):
        """The program's visible windows: id -> (x, y, width, height, title)."""
        out = {}
        for wid in self.desk.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid)]).split():
            geometry = dict(re.findall(r"(\w+)=(-?\d+)", self.desk.run(["xdotool", "getwindowgeometry", "--shell", wid])))
            if not geometry:
                continue  # gone meanwhile
            title = self.desk.run(["xdotool", "getwindowname", wid]).rstrip("\n")
            out[wid] = (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"]), title)
        return out

    def wait(self, probe, what, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            self.alive()
            found = probe()
            if found:
                return found
            if time.monotonic() > deadline:
                raise WalkFailed("waited in vain for " + what + "; windows: " + repr(self.windows()))
            time.sleep(0.1)

    def find_bar(self):
        for wid, (x, y, w, h, title) in self.windows().items():
            # The narrow window against the right edge; its width follows the
            # button column, so only an upper bound is fixed.
            if w <= 64 and h >= 29:
                return wid
        return None

    def management_window(self):
        for wid, (x, y, w, h, title) in self.windows().items():
            if (w, h) == MANAGEMENT_SIZE:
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
            raise WalkFailed(f"{e}; active: {self.active()}")

    def wait_gone(self, wid, what):
        self.wait(lambda: wid not in self.windows(), what + " to close")

    # -- input ---------------------------------------------------------------

    def click_menu(self):
        # Found afresh: the bar may have been rebuilt since.
        self.bar = self.wait(self.find_bar, "the bar on the screen")
        self.desk.run(["xdotool", "mousemove", "--window", self.bar, str(MENU_X), str(MENU_Y), "click", "1"], check=True)

    def keys(self, *names):
        for name in names:
            self.desk.run(["xdotool", "key", name], check=True)
            time.sleep(0.05)

    def type(self, text):
        self.desk.run(["xdotool", "type", "--delay", "30", text], check=True)

    # -- the walk ------------------------------------------------------------

    def open_management(self):
        self.click_menu()
        select = self.wait(self.management_window, "the management window after a click on Menu")
        self.wait_active(select, "the management window")
        return select

    def add_profile_by_keyboard(self, port, logins):
        select = self.open_management()
        numbers_before = int(read_ini(self.ini)["main"]["numsites"])
        self.keys("Return")  # "Add a new DESKTOP site" has the keyboard
        editor = self.wait(self.titled("Edit Desktop site properties"), "the profile editor titled as its caption")
        self.wait_active(editor, "the editor")
        self.type(SITE)
        self.keys("Tab")
        self.type("127.0.0.1")
        self.keys("Tab")
        self.type(USER)
        self.keys("Tab")
        self.type(PASSWORD)
        # The port field: Tab reaches it and leaves it, Ctrl+A selects, a
        # letter is refused, digits go in.
        self.keys("Tab", "ctrl+a")
        self.type("x" + str(port))
        self.keys("Tab", "Tab", "Return")  # past the time-out to "Check"
        box = self.wait(lambda: self.new_active_window({select, editor, self.find_bar()}), "the connection test's message")
        if not logins.wait(10):
            raise WalkFailed("the connection test did not log in to the server")
        self.keys("Return")
        self.wait_gone(box, "the message")
        if editor not in self.windows() or select not in self.windows():
            raise WalkFailed("closing the message closed the editor or the management window")
        self.wait_active(editor, "the editor after the message")
        # Off the button: Enter goes to Forward, Forward, then Finish.
        self.keys("Tab", "Return", "Return", "Return")
        self.wait_gone(editor, "the editor after Finish")
        time.sleep(0.3)
        if select not in self.windows():
            raise WalkFailed("Finish in the editor closed the management window too")

        ini = read_ini(self.ini)
        number = int(ini["main"]["numsites"])
        if number != numbers_before + 1 or ini["main"].get(f"site{number}") != SITE:
            raise WalkFailed(f"the new profile is not number {numbers_before + 1}: {ini.get('main')}")
        section = ini.get(SITE.lower(), {})
        expected = {"host": "127.0.0.1", "user": USER, "port": str(port), "desktop": "1", "temporary": "0"}
        wrong = {k: section.get(k) for k, v in expected.items() if section.get(k) != v}
        if wrong:
            raise WalkFailed(f"profile keys differ from {expected}: {wrong}")
        if section.get("password") in (None, "", PASSWORD):
            raise WalkFailed("the password is missing or stored in the clear")

        self.keys("Escape")  # acts as "Back"
        self.wait_gone(select, "the management window after Escape")

    def change_an_option(self):
        select = self.open_management()  # the Menu still answers
        self.keys("Tab", "Tab", "Tab", "Tab", "Return")  # down to "General Options"
        options = self.wait(self.titled("Program options"), "the options dialog titled as its caption")
        self.wait_active(options, "the options dialog")
        if read_ini(self.ini).get("options", {}).get("tooltips") not in (None, "1"):
            raise WalkFailed("tool tips are off before the walk turned them off")
        self.keys("Tab", "Tab", "space", "Return")  # "Tool-Tips active." off, OK
        self.wait_gone(options, "the options dialog after OK")
        time.sleep(0.3)
        if select not in self.windows():
            raise WalkFailed("OK in the options closed the management window too")
        if read_ini(self.ini).get("options", {}).get("tooltips") != "0":
            raise WalkFailed("the options did not store ToolTips=0: " + repr(read_ini(self.ini).get("options")))
        self.keys("Escape")
        self.wait_gone(select, "the management window after Escape")
        select = self.open_management()  # and still answers

        # Help, with no help page beside the program: an error, and closing
        # it leaves the management window up.
        self.keys("shift+Tab", "shift+Tab", "shift+Tab", "space")
        error = self.wait(lambda: self.new_active_window({select, self.find_bar()}), "the help error")
        self.keys("Return")
        self.wait_gone(error, "the help error")
        time.sleep(0.3)
        if select not in self.windows():
            raise WalkFailed("closing the help error closed the management window too")
        self.wait_active(select, "the management window after the help error")
        self.keys("Escape")
        self.wait_gone(select, "the management window after Escape")

    def new_active_window(self, known):
        active = self.active()
        return active if active not in known and active in self.windows() else None

    def close(self):
        desktop.stop(self.program)


def keep_artifacts(artifacts, desk, walk, work):
    os.makedirs(artifacts, exist_ok=True)
    desk.screenshot(os.path.join(artifacts, "failure.png"))
    for name in ("vantrel.stderr", "program/Vantrel.ini"):
        with contextlib.suppress(OSError):
            shutil.copy(os.path.join(work, name), artifacts)
    with open(os.path.join(artifacts, "openbox.log"), "w") as f:
        f.write(desk.log("openbox.log"))
    print("walk: screenshot, error output and INI file in", artifacts, file=sys.stderr)
    with contextlib.suppress(OSError), open(os.path.join(work, "vantrel.stderr")) as f:
        tail = f.read()[-3000:]
        if tail:
            print("walk: the program's error output:\n" + tail, file=sys.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--artifacts", required=True)
    args = ap.parse_args()
    shutil.rmtree(args.artifacts, ignore_errors=True)

    def out_of_time(signum, frame):
        raise WalkFailed(f"the walk took longer than {LIMIT_S} s")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, lambda s, f: sys.exit(128 + s))
    signal.alarm(LIMIT_S)

    try:
        desk = desktop.Desktop()
    except desktop.Missing as e:
        print("walk:", e, file=sys.stderr)
        return desktop.SKIP
    work = tempfile.mkdtemp(prefix="vantrel-walk-")
    server = walk = None
    try:
        with desk:
            os.makedirs(os.path.join(work, "served"))
            server = FtpServer(os.path.join(work, "served"))
            try:
                walk = Walk(desk, args.program, work)
                walk.add_profile_by_keyboard(server.port, server.logins)
                walk.change_an_option()
                walk.alive()
            except BaseException as e:
                print("walk failed:", e, file=sys.stderr)
                keep_artifacts(args.artifacts, desk, walk, work)
                return 1
            finally:
                signal.alarm(0)
                if walk:
                    walk.close()
        print("walk: management window, editor by keyboard, options, help error: all passed")
        return 0
    finally:
        if server:
            server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
