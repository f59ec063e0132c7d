"""Reading the program's windows as a screen reader does: through AT-SPI,
the desktop's accessibility bus, which Qt serves on Linux. A walk finds
buttons, tree items and list rows by their names and roles, learns where
they are on the screen, and reads labels and the log; the input itself stays
real (xdotool).

The walk's desktop gets a session bus of its own with the AT-SPI bus
launcher on it; the program is pointed at it with two environment
variables (env()). Nothing of the user's session bus is touched.
"""
import contextlib
import os
import shutil
import subprocess
import time

try:
    import dbus
except ImportError:  # the walk is skipped, see missing()
    dbus = None

import desktop

ROOT_PATH = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"
# Bits of the two-word state set (AT-SPI's AtspiStateType).
STATE_CHECKED, STATE_FOCUSED, STATE_MULTI_LINE, STATE_SELECTED, STATE_SHOWING = 4, 12, 17, 23, 25
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class Unavailable(Exception):
    pass


def missing():
    """What this machine lacks for reading windows through AT-SPI, or None."""
    if dbus is None:
        return "the D-Bus module of Python (package python3-dbus)"
    if not os.access(LAUNCHER, os.X_OK):
        return "the AT-SPI bus launcher (package at-spi2-core)"
    if not shutil.which("dbus-daemon"):
        return "dbus-daemon (package dbus-daemon)"
    return None


class Bus:
    """A session bus and an accessibility bus of the walk's own."""

    def __init__(self, desk, folder):
        os.makedirs(os.path.join(folder, "run"), mode=0o700, exist_ok=True)
        # The launcher keeps its socket under the runtime folder: the walk's.
        env = dict(desk.env, HOME=folder, XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                   XDG_CONFIG_HOME=os.path.join(folder, "config"))
        self.processes = []
        session = desktop.spawn(["dbus-daemon", "--session", "--nofork", "--print-address"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(session)
        self.session_address = session.stdout.readline().decode().strip()
        if not self.session_address:
            raise Unavailable("the walk's session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = self.session_address
        self.processes.append(desktop.spawn([LAUNCHER, "--launch-immediately"], env=env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        session_bus = dbus.bus.BusConnection(self.session_address)
        deadline = time.monotonic() + 10
        while True:
            try:
                launcher = session_bus.get_object("org.a11y.Bus", "/org/a11y/bus", introspect=False)
                address = str(launcher.GetAddress(dbus_interface="org.a11y.Bus"))
                break
            except dbus.DBusException:
                if time.monotonic() > deadline:
                    raise Unavailable("the AT-SPI bus launcher did not answer") from None
                time.sleep(0.1)
        self.bus = dbus.bus.BusConnection(address)

    def env(self):
        """What the program needs to serve its windows on this bus."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.session_address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def application(self, pid):
        """The root object of the process `pid`, or None while it has none."""
        daemon = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus", introspect=False)
        for name in self.bus.list_names():
            if not name.startswith(":"):
                continue
            with contextlib.suppress(dbus.DBusException):
                if daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus") == pid:
                    node = Node(self.bus, name, ROOT_PATH)
                    if node.role() == "application":
                        return node
        return None

    def close(self):
        for process in reversed(self.processes):
            desktop.stop(process)


class Node:
    """One accessible object: a window, a button, a tree item, a list cell."""

    def __init__(self, bus, owner, path):
        self.bus, self.owner, self.path = bus, owner, str(path)
        self.object = bus.get_object(owner, self.path, introspect=False)
        self._role = None

    def __repr__(self):
        return f"<{self.role()} {self.name()!r}>"

    def _call(self, interface, method, *args):
        return getattr(self.object, method)(*args, dbus_interface=interface)

    def _property(self, interface, name):
        return self.object.Get(interface, name, dbus_interface="org.freedesktop.DBus.Properties")

    def role(self):
        if self._role is None:
            self._role = str(self._call(ACCESSIBLE, "GetRoleName"))
        return self._role

    def name(self):
        return str(self._property(ACCESSIBLE, "Name"))

    def description(self):
        return str(self._property(ACCESSIBLE, "Description"))

    def children(self):
        return [Node(self.bus, owner, path) for owner, path in self._call(ACCESSIBLE, "GetChildren")]

    def states(self):
        words = self._call(ACCESSIBLE, "GetState")
        return {bit + 32 * i for i, word in enumerate(words) for bit in range(32) if int(word) >> bit & 1}

    def showing(self):
        return STATE_SHOWING in self.states()

    def extents(self):
        """x, y, width, height on the screen."""
        return tuple(int(v) for v in self._call("org.a11y.atspi.Component", "GetExtents", dbus.UInt32(0)))

    def centre(self):
        x, y, w, h = self.extents()
        return x + w // 2, y + h // 2

    def text(self):
        """The whole text of a text object (the log, a line edit)."""
        return str(self._call("org.a11y.atspi.Text", "GetText", 0, -1))

    def find_all(self, predicate, showing=True):
        """Every object below this one (itself included) for which
        predicate(node) holds; hidden branches are left out."""
        found, todo = [], [self]
        while todo:
            node = todo.pop(0)
            try:
                if showing and node is not self and not node.showing():
                    continue
                if predicate(node):
                    found.append(node)
                todo.extend(node.children())
            except dbus.DBusException:
                continue  # gone meanwhile
        return found

    def find(self, predicate, showing=True):
        found = self.find_all(predicate, showing)
        return found[0] if found else None


def role_named(role, name):
    return lambda node: node.role() == role and node.name() == name
