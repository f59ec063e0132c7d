#!/usr/bin/python3
"""Every control a screen reader can reach has a name: the bar and a site
window, read through AT-SPI as Orca reads them. The walk opens the site by
its bar button (found by its accessible name), waits for the first listing
and walks every window of the program; a focusable control on the screen
without a name fails it, with its role and where it is.

Rows and cells of the lists and the tree are named by what they hold and
are left out; so are the windows' own frames.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility  # noqa: E402
from walk_support import FtpServer, Program, WalkFailed, run_walk  # noqa: E402

LIMIT_S = 180
SITE = "Named Site"
STATE_FOCUSABLE = 11
ITEMS = {"table cell", "list item", "tree item", "table row", "column header", "row header", "page tab"}


def unnamed(window):
    return [f"{node.role()} at {node.extents()}" for node in window.find_all(
        lambda n: n.role() not in ITEMS and STATE_FOCUSABLE in n.states() and not n.name().strip())]


def walk(desk, work, args, closers):
    served = os.path.join(work, "served")
    os.makedirs(os.path.join(served, "docs"))
    with open(os.path.join(served, "readme.txt"), "w") as f:
        f.write("read me\n")
    server = FtpServer(served, "tester", "secret")
    closers.callback(server.close)
    a11y = accessibility.Bus(desk, os.path.join(work, "a11y"))
    closers.callback(a11y.close)
    ini = ("[History]\nSettingsDone=1\nStopWelcome=1\n[Settings]\nSoundClick=0\nExecAtStartup=0\n"
           f"[Main]\nNumSites=1\nSite1={SITE}\n"
           f"[{SITE}]\nDesktop=1\nHost=127.0.0.1\nPort={server.port}\nUser=tester\nPassword=secret\n"
           "RemoteDir=/\nPassive=1\n")
    program = Program(desk, args.program, work, ini, env=a11y.env())
    closers.callback(program.close)
    app = program.wait(lambda: a11y.application(program.process.pid), "the program on the accessibility bus")
    button = program.wait(lambda: app.find(accessibility.role_named("push button", SITE)),
                          f"the bar's button named {SITE!r}")
    x, y = button.centre()
    desk.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    program.wait(program.titled(SITE), "the site window after a click on its button")

    def listed():
        for window in app.children():
            if window.name() == SITE and window.find(lambda n: n.name() == "readme.txt"):
                return window
        return None
    program.wait(listed, "the first listing of /", timeout=30)
    desk.screenshot(os.path.join(args.artifacts, "site.png"))
    failures = []
    for window in app.children():
        if not window.showing():
            continue
        for control in unnamed(window):
            failures.append(f"{window.name() or window.role()!r}: a {control} has no name")
    if failures:
        raise WalkFailed("controls without a name:\n  - " + "\n  - ".join(failures))


if __name__ == "__main__":
    sys.exit(run_walk(LIMIT_S, walk, "every focusable control of the bar and the site window has a name",
                      missing=lambda args: accessibility.missing()))
