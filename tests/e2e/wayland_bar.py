#!/usr/bin/python3
"""The bar in a Wayland session: weston, headless, with XWayland, as a
Wayland desktop runs it. The program is given what such a session gives
(WAYLAND_DISPLAY and DISPLAY, no QT_QPA_PLATFORM) and must go through
XWayland by itself: a plain Wayland window can neither choose its place nor
keep itself above the others. As an X11 client the bar asks for its place
against the right edge of the screen and takes drops (XdndAware; the
compositor hands drags between Wayland and X11 windows).

Weston's own X window manager places X11 windows itself and keeps no
window above the others, so here the walk checks what the bar asks for;
GNOME's and KDE's window managers grant it.

Exit code 77 (skipped) where weston, Xwayland or the X tools are missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402

SCREEN = (1024, 768)
SOCKET = "vantrel-wayland-test"


def x_run(display, args):
    return subprocess.run(args, env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                          timeout=20).stdout


def wait_for(probe, what, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            raise SystemExit(f"wayland_bar: {what} did not come")
        time.sleep(0.2)


def geometry(display, wid):
    info = x_run(display, ["xwininfo", "-id", wid])
    values = {key: int(value) for key, value in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
    if len(values) < 4:
        return None
    return values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    for tool in ("weston", "Xwayland", "xwininfo", "xprop", "xdotool"):
        if not shutil.which(tool):
            print(f"wayland_bar: skipped, {tool} is not installed", file=sys.stderr)
            return 77
    # Xwayland's socket folder; an X server makes it, but none may have run.
    try:
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    except OSError as e:
        print(f"wayland_bar: skipped, no /tmp/.X11-unix: {e}", file=sys.stderr)
        return 77

    work = tempfile.mkdtemp(prefix="vantrel-wayland-")
    runtime = os.path.join(work, "run")
    home = os.path.join(work, "program")
    for folder in (runtime, home, os.path.join(work, "config"), os.path.join(work, "home")):
        os.makedirs(folder, mode=0o700)
    log = os.path.join(work, "weston.log")
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
    weston = desktop.spawn(["weston", "--backend=headless-backend.so", "--xwayland", f"--socket={SOCKET}",
                            f"--width={SCREEN[0]}", f"--height={SCREEN[1]}", "--idle-time=0", f"--log={log}"],
                           env=dict(base, XDG_RUNTIME_DIR=runtime), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    program = None
    try:
        def x_display():
            with open(log, errors="replace") as f:
                match = re.search(r"xserver listening on display (:\d+)", f.read())
            return match.group(1) if match else None
        display = wait_for(lambda: os.path.exists(log) and x_display(), "weston's XWayland")
        with open(os.path.join(home, "Vantrel.ini"), "w") as f:
            f.write("[History]\nSettingsDone=1\nStopWelcome=1\n[Status]\nMainMinimizeMessage=1\n"
                    "[Main]\nNumSites=1\nSite1=P1\n[P1]\nHost=127.0.0.1\nDesktop=1\n")
        env = dict(base, WAYLAND_DISPLAY=SOCKET, DISPLAY=display, XDG_SESSION_TYPE="wayland",
                   XDG_RUNTIME_DIR=runtime, VANTREL_HOME=home, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   HOME=os.path.join(work, "home"))
        program = desktop.spawn([args.program], env=env, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(work, "vantrel.stderr"), "w"))

        def bar():
            if program.poll() is not None:
                raise SystemExit(f"wayland_bar: the program ended with status {program.returncode}")
            for wid in x_run(display, ["xdotool", "search", "--onlyvisible", "--pid", str(program.pid)]).split():
                place = geometry(display, wid)
                if place and place[2] <= 64 and place[3] >= 29:
                    return wid, place
            return None
        wid, (x, y, width, height) = wait_for(bar, "the bar as an XWayland window")
        failures = []
        hints = x_run(display, ["xprop", "-id", wid, "WM_NORMAL_HINTS"])
        place = re.search(r"user specified location: (-?\d+), (-?\d+)", hints)
        if not place or int(place.group(1)) + width != SCREEN[0] or int(place.group(2)) != 0:
            failures.append(f"the bar does not ask for the top of the right edge: {hints.strip()}")
        if "XdndAware" not in x_run(display, ["xprop", "-id", wid, "XdndAware"]).split("=")[0] or \
                "not found" in x_run(display, ["xprop", "-id", wid, "XdndAware"]):
            failures.append("the bar takes no drops (no XdndAware)")
        for failure in failures:
            print("wayland_bar:", failure, file=sys.stderr)
        return 1 if failures else 0
    finally:
        desktop.stop(program)
        desktop.stop(weston)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
