#!/usr/bin/python3
"""Drag and drop between the program and a real file manager, with real X11
drag and drop (XDND) driven by synthetic mouse input.

On a desktop of its own (desktop.py) the walk serves a remote tree with
pyftpdlib, starts the program with two seeded sites, opens one by its bar
button and puts PCManFM beside it. Then, as a user would, one part of the
walk (--part) on each desktop:
- drop-in: a local file dragged from PCManFM onto the site window's file
  list, another onto a folder of its tree that is not the selected one, a
  third onto the bar button of the other site, whose window is closed (the
  drop location dialog answered by keyboard); each must arrive on the
  server's disk, byte-identical, in its folder;
- drag-out: a file and a folder dragged from the file list into PCManFM must
  arrive byte-identical; a 200 MB file, sent slowly by the server, must
  arrive whole while it downloads; a drag released over the bare desktop
  must download nothing, and one dropped back onto a bar button or the
  window's own list must upload nothing.
Every step leaves a screenshot in --artifacts; on failure the program's
error output, its INI file and the server's log are kept there too.
"""
import contextlib
import filecmp
import glob
import hashlib
import logging
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from walk_support import (FtpServer, Program, WalkFailed, mounts_below, poll, run_walk,  # noqa: E402
                          visible_windows)

LIMIT_S = 200
SITE, DROP_SITE = "Walk Site", "Drop Site"
USER, PASSWORD = "tester", "secret"
# Side by side, clear of the bar at the right edge of the 1280 pixel screen.
SITE_PLACE = (10, 40, 760, 700)
FILE_MANAGER_PLACE = (790, 40, 410, 700)
# A site button's centre in the bar: the button column starts 6 + 6 pixels
# in and 29 + 6 + 6 down, buttons are 36 x 25 with a pitch of 26.
BUTTON_X, BUTTON_Y, BUTTON_PITCH = 12 + 18, 41 + 12, 26
BIG_NAME, BIG_BYTES = "big.bin", 200 * 1024 * 1024
# The server sends at most this many bytes a second, so that the big file
# takes about ten seconds: longer than the 5 s a Qt drop target waits for
# dragged data.
SEND_LIMIT = 20 * 1024 * 1024
# A point of the bare desktop, below both windows.
NOWHERE = (400, 950)


def selected(r, g, b):
    """A pixel of a selected row: the highlight is a saturated colour,
    unlike text, the white ground, grey lines and the small icons."""
    return max(r, g, b) - min(r, g, b) > 80


def write_pattern(path, size, seed):
    # Distinct blocks, so that a block copied twice or left out shows.
    block = hashlib.sha256(seed.encode()).digest() * 2048
    with open(path, "wb") as f:
        for n in range(0, size, len(block)):
            f.write((n.to_bytes(8, "little") + block)[:min(len(block), size - n)])


def same_tree(a, b):
    """Whether folder b holds exactly the files of folder a, byte for byte."""
    compare = filecmp.dircmp(a, b)
    if compare.left_only or compare.right_only or compare.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compare.common_files, shallow=False)
    return not mismatch and not errors and all(same_tree(os.path.join(a, d), os.path.join(b, d))
                                               for d in compare.common_dirs)


class FileManager:
    """PCManFM on the walk's desktop with a home and configuration of its
    own; it runs as no daemon and ends with its window."""

    def __init__(self, desk, work, folder):
        self.desk = desk
        home = os.path.join(work, "fm-home")
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        env = dict(desk.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"),
                   # No session bus to start and no GVfs to look for: the
                   # local files are all it needs.
                   DBUS_SESSION_BUS_ADDRESS="disabled:", GIO_USE_VFS="local")
        self.log_path = os.path.join(work, "pcmanfm.log")
        self.process = desktop.spawn(["pcmanfm", "--no-desktop", folder], env=env,
                                     stdout=open(self.log_path, "w"), stderr=subprocess.STDOUT)
        self.window = self.wait(lambda: self.titled(os.path.basename(folder)), "PCManFM's window")

    def alive(self):
        if self.process.poll() is not None:
            raise WalkFailed(f"PCManFM ended with status {self.process.returncode}")

    def wait(self, probe, what, timeout=15):
        return poll(probe, what, timeout, self.alive)

    def titled(self, title):
        for wid, info in visible_windows(self.desk, self.process.pid).items():
            if info[4] == title:
                return wid
        return None

    def open_folder(self, folder):
        """Goes to a folder as a user does: Ctrl+L, the path, Enter."""
        self.desk.run(["xdotool", "windowactivate", "--sync", self.window], check=True)
        self.desk.run(["xdotool", "key", "ctrl+l"], check=True)
        time.sleep(0.2)
        self.desk.run(["xdotool", "key", "ctrl+a"], check=True)
        self.desk.run(["xdotool", "type", "--delay", "10", folder], check=True)
        self.desk.run(["xdotool", "key", "Return"], check=True)
        self.wait(lambda: self.titled(os.path.basename(folder)) == self.window, "PCManFM to show " + folder)

    def box(self):
        return client_box(self.desk, self.window)

    def empty_spot(self):
        x, y, w, h = self.box()
        return x + w - 40, y + h - 70

    def only_item(self):
        """The screen point of the one item of the folder shown: what Ctrl+A
        selects in it."""
        spot = self.empty_spot()
        self.desk.run(["xdotool", "mousemove", str(spot[0]), str(spot[1]), "click", "1"], check=True)
        time.sleep(0.3)
        before = self.desk.grab()
        self.desk.run(["xdotool", "key", "ctrl+a"], check=True)
        x, y, w, h = self.box()
        # The folder view: right of the side pane, below the tool bar, above
        # the status bar.
        view = (x + 160, y + 80, x + w - 5, y + h - 30)
        found = poll(lambda: self.desk.grab().changed(before, view), "Ctrl+A to select the file in PCManFM", 5,
                     self.alive)
        x0, y0, x1, y1 = found
        return (x0 + x1) // 2, (y0 + y1) // 2

    def close(self):
        desktop.stop(self.process)


def client_box(desk, wid):
    """A window's inside on the screen: x, y, width, height."""
    info = desk.run(["xwininfo", "-id", wid], check=True)
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


class Walk:
    def __init__(self, desk, work, args, closers):
        self.desk, self.work, self.artifacts, self.part = desk, work, args.artifacts, args.part
        self.shots = 0
        os.makedirs(self.artifacts, exist_ok=True)
        self.served = os.path.join(work, "served")
        self.local = os.path.join(work, "local")
        self.make_trees()
        # The server's log is evidence too; it goes to a file, not to ctest.
        log = logging.getLogger("pyftpdlib")
        log.propagate = False
        log.setLevel(logging.INFO)
        log.addHandler(logging.FileHandler(os.path.join(work, "ftpd.log")))
        self.server = FtpServer(self.served, USER, PASSWORD, perm="elradfmw", send_limit=SEND_LIMIT)
        closers.callback(self.server.close)
        self.program = Program(desk, args.program, work, self.seeded_ini())
        closers.callback(self.program.close)
        self.fm = None
        self.closers = closers

    def make_trees(self):
        os.makedirs(os.path.join(self.served, "docs", "deep"))
        os.makedirs(os.path.join(self.served, "incoming"))
        write_pattern(os.path.join(self.served, "photo.bin"), 700 * 1024 + 3, "photo")
        write_pattern(os.path.join(self.served, "nothing.bin"), 64 * 1024, "nothing")
        with open(os.path.join(self.served, "readme.txt"), "w") as f:
            f.write("Read me.\n" * 500)
        # A name of the ASCII rule: an ASCII download from this server is
        # longer than the size its listing gives, and a copy is not a download.
        with open(os.path.join(self.served, "docs", "guide.txt"), "w") as f:
            f.write("A guide.\n" * 300)
        write_pattern(os.path.join(self.served, "docs", "cover.pdf"), 20 * 1024 + 9, "cover")
        write_pattern(os.path.join(self.served, "docs", "deep", "notes.bin"), 150 * 1024 + 1, "notes")
        if self.part == "drag-out":
            write_pattern(os.path.join(self.served, BIG_NAME), BIG_BYTES, "big")
        # One folder per file that goes up, so that Ctrl+A picks just it.
        for folder, name, size in (("for-list", "one.txt", 0), ("for-tree", "two.bin", 90 * 1024 + 7),
                                   ("for-button", "three.dat", 40 * 1024 + 5)):
            os.makedirs(os.path.join(self.local, folder))
            path = os.path.join(self.local, folder, name)
            if size:
                write_pattern(path, size, name)
            else:
                with open(path, "w") as f:
                    f.write("One, dropped on the list.\n" * 80)
        os.makedirs(os.path.join(self.local, "received"))

    def seeded_ini(self):
        ini = ("[History]\nSettingsDone=1\nStopWelcome=1\n"
               "[Settings]\nSoundClick=0\nExecAtStartup=0\n"
               f"[Main]\nNumSites=2\nSite1={SITE}\nSite2={DROP_SITE}\n")
        for name in (SITE, DROP_SITE):
            ini += (f"[{name}]\nDesktop=1\nHost=127.0.0.1\nPort={self.server.port}\nUser={USER}\n"
                    f"Password={PASSWORD}\nRemoteDir=/\nPassive=1\n")
        return ini

    def shot(self, name):
        self.shots += 1
        self.desk.screenshot(os.path.join(self.artifacts, f"{self.shots:02d}-{name}.png"))

    # -- the site window -----------------------------------------------------

    def button_point(self, row):
        x, y, _, _ = client_box(self.desk, self.program.find_bar())
        return x + BUTTON_X, y + BUTTON_Y + row * BUTTON_PITCH

    def open_site(self):
        x, y = self.button_point(0)
        self.desk.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        self.site = self.program.wait(self.program.titled(SITE), "the site window after a click on its button")
        self.desk.run(["xdotool", "windowmove", "--sync", self.site, str(SITE_PLACE[0]), str(SITE_PLACE[1])])
        self.desk.run(["xdotool", "windowsize", "--sync", self.site, str(SITE_PLACE[2]), str(SITE_PLACE[3])])
        # The first listing shows "/" selected in the tree.
        self.root_row()

    def site_box(self):
        return client_box(self.desk, self.site)

    def list_box(self):
        # Right of the folder tree (200 pixels), below the top bar and the
        # list's header, down to half the window (the log is lower).
        x, y, w, h = self.site_box()
        return x + 215, y + 56, x + w - 20, y + h // 2

    def root_row(self):
        """The selected row of the folder tree, "/" after the first
        listing: (top, bottom) on the screen."""
        x, y, w, h = self.site_box()
        tree = (x + 20, y + 36, x + 190, y + h // 2)
        return self.program.wait(lambda: self.desk.grab().bands(tree, selected, 0.7)[:1], "the tree's selected row")[0]

    def list_row(self, name):
        """Selects the entry `name` of the file list by typing its name, and
        returns the screen point of its row."""
        x0, y0, x1, y1 = self.list_box()
        self.desk.run(["xdotool", "mousemove", str((x0 + x1) // 2), str(y1 - 8), "click", "1"], check=True)
        time.sleep(0.2)
        self.desk.run(["xdotool", "type", "--delay", "40", name], check=True)
        bands = self.program.wait(lambda: self.desk.grab().bands((x0, y0, x1, y1), selected, 0.5),
                                  f"{name} selected in the file list")
        if len(bands) != 1:
            raise WalkFailed(f"typing {name} selected {len(bands)} rows of the list")
        top, bottom = bands[0]
        return x0 + 60, (top + bottom) // 2

    # -- drop-in -------------------------------------------------------------

    def arrived(self, local, remote, what):
        target = os.path.join(self.served, remote)
        try:
            poll(lambda: os.path.isfile(target) and filecmp.cmp(local, target, shallow=False), what, 20,
                 self.alive)
        except WalkFailed:
            size = os.path.getsize(target) if os.path.exists(target) else None
            raise WalkFailed(f"{what}: {remote} on the server has {size} bytes, "
                             f"{os.path.getsize(local)} expected") from None

    def place_file_manager(self, folder):
        self.fm = FileManager(self.desk, self.work, folder)
        self.closers.callback(self.fm.close)
        self.desk.run(["xdotool", "windowmove", "--sync", self.fm.window, str(FILE_MANAGER_PLACE[0]),
                       str(FILE_MANAGER_PLACE[1])])
        self.desk.run(["xdotool", "windowsize", "--sync", self.fm.window, str(FILE_MANAGER_PLACE[2]),
                       str(FILE_MANAGER_PLACE[3])])
        time.sleep(0.5)
        self.shot("side-by-side")

    def drop_in(self):
        # Onto the file list: into the selected folder, "/".
        item = self.fm.only_item()
        x0, y0, x1, y1 = self.list_box()
        self.desk.drag(item, ((x0 + x1) // 2, y1 - 20))
        self.arrived(os.path.join(self.local, "for-list", "one.txt"), "one.txt", "the file dropped on the list")
        self.shot("dropped-on-list")

        # Onto the tree's "incoming", two rows below the selected "/".
        top, bottom = self.root_row()
        row = bottom - top
        x, _, _, _ = self.site_box()
        self.fm.open_folder(os.path.join(self.local, "for-tree"))
        item = self.fm.only_item()
        self.desk.drag(item, (x + 70, top + 2 * row + row // 2))
        self.arrived(os.path.join(self.local, "for-tree", "two.bin"), "incoming/two.bin",
                     "the file dropped on the tree's folder \"incoming\"")
        self.shot("dropped-on-tree")
        if self.root_row() != (top, bottom):
            raise WalkFailed("the drop on a tree folder changed the tree's selection")

        # Onto the button of the other site, whose window is not open; the
        # drop location dialog asks where to.
        self.fm.open_folder(os.path.join(self.local, "for-button"))
        item = self.fm.only_item()
        self.desk.drag(item, self.button_point(1))
        dialog = self.program.wait(self.program.titled(DROP_SITE), "the drop location dialog, titled as the site")
        self.shot("drop-location-dialog")
        self.program.wait_active(dialog, "the drop location dialog")
        self.program.keys("ctrl+a")
        self.program.type("/docs/deep")
        self.program.keys("Return")
        self.program.wait_gone(dialog, "the drop location dialog after Enter")
        self.arrived(os.path.join(self.local, "for-button", "three.dat"), "docs/deep/three.dat",
                     "the file dropped on the closed site's button")
        self.shot("dropped-on-button")
        if self.program.titled(DROP_SITE)():
            raise WalkFailed("the site window opened for the drop on its button is visible")
        retrieved, stored = self.server.counts()
        expected = ["/one.txt", "/incoming/two.bin", "/docs/deep/three.dat"]
        if stored != expected:
            raise WalkFailed(f"the server received {stored}, not {expected}")

    # -- drag-out ------------------------------------------------------------

    def copied(self, name, what, timeout=30):
        """Waits until PCManFM's copy of the remote entry `name` equals the
        server's."""
        remote, local = os.path.join(self.served, name), os.path.join(self.local, "received", name)
        same = (lambda: os.path.isdir(local) and same_tree(remote, local)) if os.path.isdir(remote) else \
            (lambda: os.path.isfile(local) and filecmp.cmp(remote, local, shallow=False))
        try:
            poll(same, what, timeout, self.alive, interval=0.3)
        except WalkFailed:
            raise WalkFailed(f"{what}: PCManFM's copy differs from the server's {name}; "
                             f"received: {sorted(os.listdir(os.path.dirname(local)))}") from None

    def alive(self):
        self.program.alive()
        if self.fm:
            self.fm.alive()

    def drag_out(self):
        into_fm = self.fm.empty_spot()

        # Released over the bare desktop, below the windows: no program
        # takes it, so nothing may be fetched, then or later. While the
        # button is still held, the drag's path in the program's drag-out
        # file system shows that a drag did start.
        self.desk.drag(self.list_row("nothing.bin"), NOWHERE, release=False)
        announced = os.path.join(self.work, "runtime", "vantrel-drag", "*", "*", "nothing.bin")
        try:
            poll(lambda: glob.glob(announced), "the drag of nothing.bin to offer its path", 5, self.alive)
        finally:
            self.desk.run(["xdotool", "mouseup", "1"], check=True)
        self.shot("released-over-nothing")

        # Back onto the program: the other site's bar button refuses the
        # window's own remote entries (no drop location dialog), the
        # window's own list ignores them; nothing goes up.
        self.desk.drag(self.list_row("photo.bin"), self.button_point(1))
        with contextlib.suppress(WalkFailed):
            self.program.wait(self.program.titled(DROP_SITE), "", timeout=1.5)
            raise WalkFailed("a remote file dragged onto a bar button was taken: the drop location dialog opened")
        x0, y0, x1, y1 = self.list_box()
        self.desk.drag(self.list_row("photo.bin"), ((x0 + x1) // 2, y1 - 20))
        self.shot("dragged-back-onto-the-program")

        self.desk.drag(self.list_row("photo.bin"), into_fm)
        self.copied("photo.bin", "the file dragged into PCManFM")
        self.shot("file-dragged-out")

        # A folder with a sub-folder.
        self.desk.drag(self.list_row("docs"), into_fm)
        self.copied("docs", "the folder dragged into PCManFM")
        self.shot("folder-dragged-out")

        # The big file streams: PCManFM's copy grows while the server is
        # still sending, and ends whole however long the download takes.
        big = os.path.join(self.local, "received", BIG_NAME)
        self.desk.drag(self.list_row(BIG_NAME), into_fm)
        dropped = time.monotonic()
        partial = []  # (when, size) of the copy seen short

        def whole():
            size = os.path.getsize(big) if os.path.exists(big) else 0
            if 0 < size < BIG_BYTES:
                if not partial:
                    self.shot("big-file-copying")
                partial.append((time.monotonic(), size))
            return size == BIG_BYTES
        poll(whole, f"the {BIG_BYTES} byte file to arrive in PCManFM's folder", 120, self.alive, interval=0.2)
        arrived = time.monotonic()
        self.copied(BIG_NAME, "the big file dragged into PCManFM")
        self.shot("big-file-dragged-out")
        sent = self.server.sent_at("/" + BIG_NAME)
        if not partial or sent is None or partial[0][0] >= sent:
            raise WalkFailed("PCManFM's copy of the big file did not grow while the server was sending it: "
                             f"sizes seen {[size for _, size in partial]}, sent {'at' if sent else 'never'} "
                             f"{sent - dropped if sent else 0:.1f} s after the drop")
        print(f"walk: the big file was whole in PCManFM's folder {arrived - dropped:.1f} s after the drop; "
              f"its copy was seen at {len(partial)} sizes on the way, the first "
              f"{sent - partial[0][0]:.1f} s before the server had sent it all")

        retrieved, stored = self.server.counts()
        if stored:
            raise WalkFailed(f"files dragged out went up again: the server received {stored}")
        if "/nothing.bin" in retrieved:
            raise WalkFailed("the drag released over nothing downloaded its file")
        missing = {"/photo.bin", "/docs/guide.txt", "/docs/cover.pdf", "/docs/deep/notes.bin",
                   "/" + BIG_NAME} - set(retrieved)
        if missing:
            raise WalkFailed(f"the server never sent {sorted(missing)}; it sent {retrieved}")
        print(f"walk: the server was asked for {retrieved}")


def walk(desk, work, args, closers):
    started = time.monotonic()
    w = Walk(desk, work, args, closers)
    w.open_site()
    w.place_file_manager(os.path.join(w.local, "for-list" if args.part == "drop-in" else "received"))
    if args.part == "drop-in":
        w.drop_in()
    else:
        w.drag_out()
    w.program.alive()
    if args.part == "drag-out":
        # Ended as a logout ends it, the program takes its mount down.
        w.program.close()
        left = mounts_below(work)
        if left:
            raise WalkFailed(f"the program ended by SIGTERM left its drag-out file system mounted at {left}")
    print(f"walk: took {time.monotonic() - started:.1f} s")


def fuse_missing(args):
    # Without a FUSE mount the program falls back to placeholders, which a
    # file manager that reads the dragged paths early copies as they are.
    if args.part == "drag-out" and not (os.access("/dev/fuse", os.R_OK | os.W_OK) and shutil.which("fusermount3")):
        return "the drag-out file system needs /dev/fuse and fusermount3 (package fuse3)"
    return None


PASSED = {"drop-in": "files from PCManFM dropped on the file list, a tree folder and a closed site's button: "
                     "all arrived",
          "drag-out": "a file, a folder and a 200 MB file dragged into PCManFM arrived whole; a drag released "
                      "over nothing fetched nothing"}

if __name__ == "__main__":
    sys.exit(run_walk(LIMIT_S, walk, lambda args: PASSED[args.part],
                      keep=("vantrel.stderr", "program/Vantrel.ini", "ftpd.log", "pcmanfm.log"),
                      arguments=lambda ap: ap.add_argument("--part", choices=sorted(PASSED), required=True),
                      missing=fuse_missing))
