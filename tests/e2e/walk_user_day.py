#!/usr/bin/python3
"""A user's day with one site, with real mouse and keyboard input, against
a real server whose connection drops on the way.

On a desktop of its own (desktop.py) the walk serves a remote tree with
pyftpdlib (uploads throttled, so that a big one takes a while), starts the
program with one seeded site and opens it by its bar button. Then, as a
user does:
- browses: a folder of the tree, and back to "/";
- downloads a mixed selection (two folders and a file; text files .txt and
  .c with LF line ends, binary files with CR LF bytes inside) with the
  Download button in Autodetect mode: every entry must arrive whole and
  byte-identical (text keeps its LF line ends on Linux);
- downloads into a folder that already has one of the files: the program
  must ask "Overwrite / Skip / Cancel"; Enter skips (the user's file stays
  as it was, the other file arrives), and the next time Escape cancels
  (nothing more is fetched, and the status bar does not say "done");
- uploads a 200 MB file over the server's copy and stops it with the stop
  button at the right end of the status bar: the status bar must not say
  "done", and the log must say that the file is incomplete on the server
  (its name, with "Operation aborted" or "incomplete");
- loses the connection (the server stops and starts again on its port),
  clicks a folder of the tree: the window must reconnect and list it;
- downloads again: the files must arrive byte-identical.

The walk finds buttons, tree items and list rows and reads the status bar
and the log through the desktop's accessibility interface (AT-SPI), as a
screen reader would; input is real (xdotool). An expectation that breaks
is written down and the day goes on where it can, so one run names every
broken expectation. A screenshot of every step is kept in --artifacts; on
failure the program's error output, its INI file and the server's log too.
"""
import contextlib
import filecmp
import hashlib
import logging
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility  # noqa: E402
from walk_support import FtpServer, Program, WalkFailed, poll, run_walk  # noqa: E402

LIMIT_S = 360
SITE = "Day Site"
USER, PASSWORD = "tester", "secret"
SITE_PLACE = (10, 30, 900, 760)
BIG_NAME, BIG_BYTES = "big.bin", 200 * 1024 * 1024
# The server takes uploads at this many bytes a second: the big file would
# take some fourteen seconds, so there is time to stop it.
RECEIVE_LIMIT = 15 * 1024 * 1024
# The question before a transfer replaces an existing file.
OVERWRITE, SKIP, CANCEL = "Overwrite", "Skip", "Cancel"


def write_pattern(path, size, seed):
    """Binary content with CR LF, lone CR and lone LF bytes in it: an ASCII
    conversion of a binary file cannot go unnoticed."""
    block = b"\r\n\n\r\0" + hashlib.sha256(seed.encode()).digest() * 2048
    with open(path, "wb") as f:
        for n in range(0, size, len(block)):
            f.write((n.to_bytes(8, "little") + block)[:min(len(block), size - n)])


def write_text(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\n" for line in lines).encode())


def differences(remote, local, below=""):
    """How the local copy of a remote file or folder differs, in words; an
    empty list when it is whole and byte-identical."""
    name = below + os.path.basename(remote)
    if os.path.isdir(remote):
        if not os.path.isdir(local):
            return [f"{name}/ did not arrive"]
        found = []
        for entry in sorted(os.listdir(remote)):
            found += differences(os.path.join(remote, entry), os.path.join(local, entry), name + "/")
        extra = sorted(set(os.listdir(local)) - set(os.listdir(remote)))
        if extra:
            found.append(f"{name}/ holds more than the server's: {extra}")
        return found
    if not os.path.isfile(local):
        return [f"{name} did not arrive"]
    if filecmp.cmp(remote, local, shallow=False):
        return []
    with open(remote, "rb") as f:
        want = f.read()
    with open(local, "rb") as f:
        got = f.read()
    how = ""
    if got.replace(b"\r\n", b"\n") == want:
        how = " (LF line ends turned into CR LF)"
    elif want.startswith(got):
        how = " (cut short)"
    return [f"{name} arrived altered: {len(got)} bytes where the server has {len(want)}{how}"]


class Day:
    def __init__(self, desk, work, args, closers):
        self.desk, self.work, self.artifacts = desk, work, args.artifacts
        self.closers = closers
        self.shots = 0
        self.failures = []
        os.makedirs(self.artifacts, exist_ok=True)
        self.served = os.path.join(work, "served")
        self.local = os.path.join(work, "local")
        self.make_trees()
        log = logging.getLogger("pyftpdlib")
        log.propagate = False
        log.setLevel(logging.INFO)
        log.addHandler(logging.FileHandler(os.path.join(work, "ftpd.log")))
        self.server = self.start_server()
        self.a11y = accessibility.Bus(desk, os.path.join(work, "a11y"))
        closers.callback(self.a11y.close)
        self.program = Program(desk, args.program, work, self.seeded_ini(), env=self.a11y.env())
        closers.callback(self.program.close)
        self.app = self.program.wait(lambda: self.a11y.application(self.program.process.pid),
                                     "the program on the accessibility bus")

    def start_server(self, port=0):
        server = FtpServer(self.served, USER, PASSWORD, perm="elradfmw", receive_limit=RECEIVE_LIMIT, port=port)
        self.closers.callback(server.close)
        return server

    def make_trees(self):
        served = self.served
        for folder in ("docs/manual", "src", "archive"):
            os.makedirs(os.path.join(served, folder))
        write_text(os.path.join(served, "readme.txt"), ["Read me first.", "", "Then the guide."] * 40)
        write_text(os.path.join(served, "docs", "guide.txt"), [f"Step {n}: do the next thing." for n in range(300)])
        write_text(os.path.join(served, "docs", "manual", "chapter1.txt"), ["Chapter one.", "It begins."] * 90)
        write_pattern(os.path.join(served, "docs", "cover.pdf"), 20 * 1024 + 9, "cover")
        write_text(os.path.join(served, "src", "main.c"),
                   ["#include <stdio.h>", "", "int main(void) {", "  puts(\"hello\");", "  return 0;", "}"])
        write_text(os.path.join(served, "src", "util.c"), [f"int util{n}(void) {{ return {n}; }}" for n in range(200)])
        write_pattern(os.path.join(served, "src", "logo.png"), 33 * 1024 + 1, "logo")
        write_pattern(os.path.join(served, "photo.bin"), 700 * 1024 + 3, "photo")
        write_text(os.path.join(served, "archive", "report.txt"), [f"Line {n} of the report." for n in range(500)])
        write_pattern(os.path.join(served, "archive", "data.bin"), 300 * 1024 + 5, "data")
        write_pattern(os.path.join(served, BIG_NAME), BIG_BYTES, "the server's")
        for folder in ("first", "second", "third"):
            os.makedirs(os.path.join(self.local, folder))
        # The user's own file of the name of a remote one.
        with open(os.path.join(self.local, "second", "photo.bin"), "wb") as f:
            f.write(b"My own photo, not the server's.\n")
        write_pattern(os.path.join(self.local, BIG_NAME), BIG_BYTES, "the user's")

    def seeded_ini(self):
        # No automatic reconnection: when the connection drops, the user's
        # next click must be what brings it back (an attempt at once would
        # also race the server's restart).
        return ("[History]\nSettingsDone=1\nStopWelcome=1\n"
                "[Settings]\nSoundClick=0\nExecAtStartup=0\n"
                f"[Main]\nNumSites=1\nSite1={SITE}\n"
                f"[{SITE}]\nDesktop=1\nHost=127.0.0.1\nPort={self.server.port}\nUser={USER}\n"
                f"Password={PASSWORD}\nRemoteDir=/\nPassive=1\nAutoReconnect=0\n")

    # -- evidence ------------------------------------------------------------

    def shot(self, name):
        self.shots += 1
        self.desk.screenshot(os.path.join(self.artifacts, f"{self.shots:02d}-{name}.png"))

    def expect(self, ok, message):
        """Writes down a broken expectation; the day goes on."""
        if not ok:
            self.failures.append(message)
            print("walk: expectation broke:", message, file=sys.stderr)
            self.shot("broke")
        return ok

    def alive(self):
        self.program.alive()

    def settle(self, probe, timeout, interval=0.2):
        """Waits up to `timeout` seconds for probe() to give something true;
        returns it, or None (the caller says what broke)."""
        with contextlib.suppress(WalkFailed):
            return poll(probe, "", timeout, self.alive, interval)
        return None

    # -- reading the window --------------------------------------------------

    def window(self):
        found = [n for n in self.app.children() if n.name() == SITE and n.showing()]
        if not found:
            raise WalkFailed(f"the site window {SITE!r} is not on the screen")
        return found[0]

    def button(self, name=None, description=None):
        node = self.window().find(lambda n: n.role() == "push button" and
                                  (name is None or n.name() == name) and
                                  (description is None or n.description() == description))
        if not node:
            raise WalkFailed(f"the site window has no button {name or description!r}")
        return node

    def views(self):
        """The folder tree and the file list, two tree-like views side by
        side: the tree on the left."""
        trees = self.window().find_all(lambda n: n.role() == "tree" and n.name() != "Transfer queue")
        if len(trees) != 2:
            raise WalkFailed(f"no folder tree and file list in the site window: {trees}")
        return tuple(sorted(trees, key=lambda t: t.extents()[0]))

    def list_rows(self):
        """The file list's rows: name -> the cell of the name."""
        _, files = self.views()
        cells = files.children()
        headers = [c for c in cells if c.role() == "column header"]
        name_x = next((c.extents()[0] for c in headers if c.name() == "Filename"), None)  # none while empty
        return {c.name(): c for c in cells if c.role() == "tree item" and c.showing() and c.extents()[0] == name_x}

    def tree_item(self, name):
        folders, _ = self.views()
        return folders.find(lambda n: n.role() == "tree item" and n.name() == name)

    def status(self):
        """The status bar's texts: the selected entry, then the transfer's
        state ("done")."""
        bar = self.window().find(lambda n: n.role() == "status bar")
        labels = sorted((n for n in bar.children() if n.role() == "label"), key=lambda n: n.extents()[0]) if bar else []
        return " | ".join(n.name() for n in labels)

    def log(self):
        node = self.window().find(lambda n: n.role() == "text" and accessibility.STATE_MULTI_LINE in n.states())
        return node.text() if node else ""

    def busy(self):
        """A busy bar of the window is showing: a transfer or listing runs."""
        return self.window().find(lambda n: n.role() == "progress bar") is not None

    def wait_idle(self, timeout=30):
        """Until no busy bar has been seen for a second."""
        quiet_since = [None]

        def quiet():
            if self.busy():
                quiet_since[0] = None
                return False
            quiet_since[0] = quiet_since[0] or time.monotonic()
            return time.monotonic() - quiet_since[0] >= 1.0
        return self.settle(quiet, timeout) is not None

    def other_windows(self):
        """Top-level windows of the program with buttons, other than the bar
        and the site window: message boxes, questions, dialogs."""
        found = []
        for top in self.app.children():
            with contextlib.suppress(Exception):
                # The bar is the narrow one (its width follows its buttons).
                if top.name() == SITE or not top.showing() or top.extents()[2] <= 64:
                    continue
                if top.find(lambda n: n.role() == "push button"):
                    found.append(top)
        return found

    def texts(self, top):
        return [n.name() for n in top.find_all(lambda n: n.role() == "label" and n.name())]

    def question(self):
        want = {OVERWRITE.lower(), SKIP.lower(), CANCEL.lower()}
        for top in self.other_windows():
            names = {n.name().strip().lower() for n in top.find_all(lambda n: n.role() == "push button")}
            if want <= names:
                return top
        return None

    def dismiss_boxes(self, during):
        """A message box left on the screen: written down as broken, read
        and closed (Enter), so that the day goes on."""
        for _ in range(3):
            boxes = self.other_windows()
            if not boxes:
                return
            self.shot("unexpected-message")
            for box in boxes:
                self.expect(False, f"{during}: a window the walk did not ask for says {self.texts(box)}")
            self.program.keys("Return")
            time.sleep(0.5)

    # -- input ---------------------------------------------------------------

    def click(self, node, modifier=None):
        x, y = node.centre() if hasattr(node, "centre") else node
        command = ["xdotool", "mousemove", str(x), str(y)]
        if modifier:
            command += ["keydown", modifier]
        command += ["click", "1"]
        if modifier:
            command += ["keyup", modifier]
        self.desk.run(command, check=True)
        time.sleep(0.2)

    def select(self, names, what):
        """Selects entries of the file list with the mouse: a click on the
        first, Ctrl+clicks on the others."""
        rows = self.list_rows()
        missing = [n for n in names if n not in rows]
        if missing:
            raise WalkFailed(f"{what}: the file list has no {missing}; it shows {sorted(rows)}")
        for i, name in enumerate(names):
            self.click(rows[name], modifier="ctrl" if i else None)

    def dialog(self, title, what):
        """A dialog the walk asked for: by its title, else the program's new
        active window (a dialog retitled is still the one asked for)."""
        known = {self.site, self.program.find_bar()}
        found = self.program.wait(lambda: self.program.titled(title)() or self.program.new_active_window(known),
                                  f"{what}: the dialog {title!r}")
        self.program.wait_active(found, f"the dialog {title!r}")
        return found

    def choose_folder(self, folder, what):
        """Answers the folder dialog of Download by typing the path."""
        dialog = self.dialog("Select destination folder", what)
        self.program.keys("ctrl+a")
        self.program.type(folder)
        self.shot("destination-" + os.path.basename(folder))
        self.program.keys("Return")
        if not self.settle(lambda: dialog not in self.program.windows(), 3):
            self.program.keys("Return")  # Enter opened the folder; the next one takes it
        self.program.wait_gone(dialog, f"{what}: the destination folder dialog after Enter")

    def download(self, names, folder, what):
        self.select(names, what)
        self.shot("selected-for-" + os.path.basename(folder))
        self.click(self.button("Download"))
        self.choose_folder(folder, what)

    # -- the day -------------------------------------------------------------

    def open_site(self):
        button = self.program.wait(
            lambda: self.app.find(accessibility.role_named("push button", SITE)),
            "the site's button on the bar")
        self.click(button)
        self.site = self.program.wait(self.program.titled(SITE), "the site window after a click on its button")
        x, y, w, h = SITE_PLACE
        self.desk.run(["xdotool", "windowmove", "--sync", self.site, str(x), str(y)])
        self.desk.run(["xdotool", "windowsize", "--sync", self.site, str(w), str(h)])
        self.program.wait(lambda: {"docs", "src", "photo.bin"} <= set(self.list_rows()), "the first listing of /")
        self.shot("site-open")

    def browse(self):
        self.click(self.tree_item("src"))
        shown = self.settle(lambda: {"main.c", "util.c", "logo.png"} <= set(self.list_rows()), 15)
        self.expect(shown, f"a click on src in the folder tree did not list it: the list shows {sorted(self.list_rows())}")
        self.shot("browsed-src")
        self.click(self.tree_item("/"))
        self.program.wait(lambda: {"docs", "src", "photo.bin"} <= set(self.list_rows()), "the listing of / again")
        self.wait_idle()
        self.shot("back-at-root")

    def mixed_download(self):
        autodetect = self.window().find(lambda n: n.role() == "radio button" and n.name() == "Autodetect")
        self.click(autodetect)
        if accessibility.STATE_CHECKED not in autodetect.states():
            raise WalkFailed("the Autodetect transfer mode is not checked after a click on it")
        names = ["docs", "src", "photo.bin"]
        target = os.path.join(self.local, "first")
        self.download(names, target, "the mixed selection")
        what = "the mixed selection docs, src, photo.bin downloaded in Autodetect mode"

        def whole():
            return not any(differences(os.path.join(self.served, n), os.path.join(target, n)) for n in names)
        self.settle(lambda: whole() and not self.busy(), 40)
        self.wait_idle()
        self.shot("mixed-selection-downloaded")
        self.dismiss_boxes(what)
        for name in names:
            for broke in differences(os.path.join(self.served, name), os.path.join(target, name)):
                self.expect(False, f"{what}: {broke}")

    def existing_file(self):
        target = os.path.join(self.local, "second")
        mine = os.path.join(target, "photo.bin")
        with open(mine, "rb") as f:
            my_photo = f.read()
        what = "readme.txt and photo.bin downloaded into a folder that has its own photo.bin"
        self.download(["photo.bin", "readme.txt"], target, what)
        question = self.settle(self.question, 10)
        if self.expect(question, f"{what}: no question \"{OVERWRITE} / {SKIP} / {CANCEL}\" came"):
            self.shot("question-before-replacing")
            self.program.keys("Return")  # Skip
            self.settle(lambda: not self.question(), 5)
        self.settle(lambda: not differences(os.path.join(self.served, "readme.txt"),
                                            os.path.join(target, "readme.txt")), 20)
        self.wait_idle()
        self.shot("skipped")
        self.dismiss_boxes(what)
        with open(mine, "rb") as f:
            self.expect(f.read() == my_photo, f"{what}: the user's own photo.bin was replaced "
                        f"(the answer was Enter, {SKIP})")
        for broke in differences(os.path.join(self.served, "readme.txt"), os.path.join(target, "readme.txt")):
            self.expect(False, f"{what}: {broke}")

        # Both are there now; Escape at the first question ends the batch.
        what = "readme.txt and photo.bin downloaded again into that folder"
        with open(mine, "rb") as f:
            my_photo = f.read()
        retrieved_before = len(self.server.counts()[0])
        self.download(["photo.bin", "readme.txt"], target, what)
        question = self.settle(self.question, 10)
        if self.expect(question, f"{what}: no question \"{OVERWRITE} / {SKIP} / {CANCEL}\" came"):
            self.program.keys("Escape")  # Cancel
            again = self.settle(self.question, 3)
            self.expect(not again, f"{what}: after Escape ({CANCEL}) the question came again")
            if again:
                self.program.keys("Escape")
        self.wait_idle()
        self.shot("cancelled")
        self.dismiss_boxes(what)
        fetched = self.server.counts()[0][retrieved_before:]
        self.expect(not fetched, f"{what}: the server was asked for {fetched} though the user answered "
                                 f"Escape ({CANCEL})")
        self.expect("done" not in self.status().lower(),
                    f"{what}: after {CANCEL} the status bar says {self.status()!r}")
        with open(mine, "rb") as f:
            self.expect(f.read() == my_photo, f"{what}: photo.bin was replaced though the user answered "
                                              f"Escape ({CANCEL})")

    def stopped_upload(self):
        what = f"the upload of {BIG_NAME} (200 MB) over the server's copy, stopped with the stop button"
        remote = os.path.join(self.served, BIG_NAME)
        log_before = len(self.log())
        self.click(self.button("Upload"))
        dialog = self.dialog("Select file(s) to upload...", what)
        self.program.type(os.path.join(self.local, BIG_NAME))
        self.shot("upload-dialog")
        self.program.keys("Return")
        self.program.wait_gone(dialog, "the upload dialog after Enter")
        # The question comes before anything is sent; STOR cuts the server's
        # copy to nothing at once.
        self.settle(lambda: self.question() or os.path.getsize(remote) < BIG_BYTES, 5)
        question = self.question()
        if self.expect(question, f"{what}: no question \"{OVERWRITE} / {SKIP} / {CANCEL}\" came before the "
                                 f"server's {BIG_NAME} was replaced"):
            self.shot("question-before-upload")
            self.click(question.find(lambda n: n.role() == "push button" and
                                     n.name().strip().lower() == OVERWRITE.lower()))

        def uploading():
            size = os.path.getsize(remote)
            return 5 * 1024 * 1024 < size < BIG_BYTES * 3 // 4
        if not self.settle(uploading, 20, interval=0.05):
            raise WalkFailed(f"{what}: the upload did not start; the server's copy has "
                             f"{os.path.getsize(remote)} bytes")
        self.shot("uploading")
        self.click(self.button(description="Stop the transfer"))
        stopped_at = os.path.getsize(remote)
        # The upload ends when the server has answered the cut: a throttled
        # server notices it only at its next read, a second or two later.
        # (The window's own session logs the request's end; the transfer
        # queue, with more than one transfer at once, what the stop left.)
        self.settle(lambda: any(end in self.log()[log_before:]
                                for end in ("request=PutAsync", "incomplete on the server")), 20)
        self.wait_idle()
        self.shot("upload-stopped")
        self.dismiss_boxes(what)
        size = os.path.getsize(remote)
        if size == BIG_BYTES:
            raise WalkFailed(f"{what}: the stop button did not stop it, the whole file went up")
        print(f"walk: the upload was stopped with {stopped_at} bytes on the server; it kept {size}")
        status = self.status()
        self.expect("done" not in status.lower(), f"{what}: the status bar says {status!r}")
        # The user must learn that the server now holds a piece of the file:
        # a line of the log names it as aborted ("Operation aborted") or as
        # incomplete.
        told = self.log()[log_before:]
        said = [line for line in told.splitlines()
                if BIG_NAME in line and ("operation aborted" in line.lower() or "incomplete" in line.lower())]
        self.expect(said, f"{what}: the log does not say that {BIG_NAME} is incomplete on the server "
                          f"(\"Operation aborted\" or \"incomplete\", and its name); the log after the upload "
                          f"began: {told.strip().splitlines()[-8:]}")

    def lost_connection(self):
        what = "after the server restarted, a click on archive in the folder tree"
        port = self.server.port
        log_before = len(self.log())
        self.server.close()
        noticed = self.settle(lambda: "Disconnected" in self.log()[log_before:], 10)
        self.shot("server-stopped")
        if not noticed:
            print("walk: the log did not say \"Disconnected\" after the server stopped", file=sys.stderr)
        self.server = self.start_server(port)
        time.sleep(0.5)
        log_before = len(self.log())
        item = self.tree_item("archive")
        if not item:
            raise WalkFailed(f"{what}: the tree has no archive")
        self.click(item)
        listed = self.settle(lambda: {"report.txt", "data.bin"} <= set(self.list_rows()), 25)
        self.wait_idle(15)
        self.shot("archive-after-reconnect")
        self.dismiss_boxes(what)
        self.expect(self.server.logins.is_set(), f"{what}: the window did not log in again")
        self.expect(listed, f"{what} did not list it: the list shows {sorted(self.list_rows())}; the log since "
                            f"the click: {self.log()[log_before:].strip().splitlines()[-6:]}")
        return listed

    def download_again(self):
        what = "report.txt and data.bin of archive downloaded after the reconnection"
        target = os.path.join(self.local, "third")
        names = ["data.bin", "report.txt"]
        self.download(names, target, what)
        self.settle(lambda: not any(differences(os.path.join(self.served, "archive", n), os.path.join(target, n))
                                    for n in names), 30)
        self.wait_idle()
        self.shot("downloaded-again")
        self.dismiss_boxes(what)
        for name in names:
            for broke in differences(os.path.join(self.served, "archive", name), os.path.join(target, name)):
                self.expect(False, f"{what}: {broke}")


def walk(desk, work, args, closers):
    started = time.monotonic()
    day = Day(desk, work, args, closers)
    steps = [day.open_site, day.browse, day.mixed_download, day.existing_file, day.stopped_upload]
    for step in steps:
        step()
        day.alive()
    if day.lost_connection():
        day.download_again()
    else:
        day.expect(False, "the download after the reconnection was not tried: the window never listed archive")
    day.alive()
    print(f"walk: took {time.monotonic() - started:.1f} s")
    if day.failures:
        raise WalkFailed(f"{len(day.failures)} expectation(s) broke:\n  - " + "\n  - ".join(day.failures))


def missing(args):
    return accessibility.missing()


if __name__ == "__main__":
    sys.exit(run_walk(LIMIT_S, walk, "browse, mixed download, the existing-file question, a stopped upload, "
                                     "a lost connection and the download after it: all as expected",
                      keep=("vantrel.stderr", "program/Vantrel.ini", "ftpd.log"), missing=missing))
