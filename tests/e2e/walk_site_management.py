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
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from walk_support import FtpServer, Program, WalkFailed, read_ini, run_walk  # noqa: E402

LIMIT_S = 150
SITE = "Walk Site"
USER, PASSWORD = "tester", "secret"
# The bar's Menu button: 19 x 25 at 3,3 of the bar.
MENU_X, MENU_Y = 3 + 9, 3 + 12
MANAGEMENT_SIZE = (244, 286)
# The first-run questions are answered and one profile exists, so that
# nothing asks before the walk starts; the bar has a button.
SEEDED_INI = ("[History]\nSettingsDone=1\nStopWelcome=1\n"
              "[Settings]\nSoundClick=0\nExecAtStartup=0\n"
              "[Main]\nNumSites=1\nSite1=Seeded\n"
              "[Seeded]\nDesktop=1\nHost=127.0.0.1\n")


class Walk(Program):
    def __init__(self, desk, program, work):
        super().__init__(desk, program, work, SEEDED_INI)

    def management_window(self):
        for wid, (x, y, w, h, title) in self.windows().items():
            if (w, h) == MANAGEMENT_SIZE:
                return wid
        return None

    def click_menu(self):
        # Found afresh: the bar may have been rebuilt since.
        self.bar = self.wait(self.find_bar, "the bar on the screen")
        self.desk.run(["xdotool", "mousemove", "--window", self.bar, str(MENU_X), str(MENU_Y), "click", "1"], check=True)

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
        self.keys("Tab", "Tab")  # past the protocol, FTP as it stands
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

        # Help, on a machine without a web browser: the program's own help
        # window, and closing it (Escape) leaves the management window up.
        self.keys("shift+Tab", "shift+Tab", "shift+Tab", "space")
        helpwin = self.wait(lambda: self.new_active_window({select, self.find_bar()}), "the help window")
        self.keys("Escape")
        self.wait_gone(helpwin, "the help window")
        time.sleep(0.3)
        if select not in self.windows():
            raise WalkFailed("closing the help window closed the management window too")
        self.wait_active(select, "the management window after the help window")
        self.keys("Escape")
        self.wait_gone(select, "the management window after Escape")


def walk(desk, work, args, closers):
    os.makedirs(os.path.join(work, "served"))
    server = FtpServer(os.path.join(work, "served"), USER, PASSWORD)
    closers.callback(server.close)
    program = Walk(desk, args.program, work)
    closers.callback(program.close)
    program.add_profile_by_keyboard(server.port, server.logins)
    program.change_an_option()
    program.alive()


if __name__ == "__main__":
    sys.exit(run_walk(LIMIT_S, walk, "management window, editor by keyboard, options, help window: all passed"))
