"""What every test FTP server script shares: its account, and serving on
loopback until the test that started it lets go.

A script imports this module from tests/support (it puts that folder on
sys.path first), builds its handler, and calls serve(): the test reads
"PORT <n>" from its output, and the server ends when its standard input
closes, so that it never outlives the test.
"""
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import ActiveDTP
from pyftpdlib.servers import FTPServer

RIGHTS = "elradfmwMT"


class HandedOverActiveDTP(ActiveDTP):
    """An active-mode connector that lets go of its descriptor once the data
    channel has taken its socket.

    pyftpdlib's own keeps the descriptor's number and unregisters it from
    the IO loop when the session's next PORT closes it. By then the data
    channel is long closed and the number may belong to another session's
    data connection, which so loses its events: its file has gone out, the
    end of it never does, and the client sees "125" and then nothing (two
    sessions of one client in active mode, now and then)."""

    def handle_connect(self):
        ActiveDTP.handle_connect(self)
        if self.cmd_channel.data_channel is not None:
            self._fileno = None


def account(user, password, root, perm=RIGHTS):
    """An authorizer with one user on `root`."""
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm=perm)
    return authorizer


def serve(handler, address="127.0.0.1", port=0, max_cons_per_ip=0, reuse_address=False):
    """Listens (port 0: a free one), prints "PORT <n>" and serves until the
    standard input closes."""
    if reuse_address:
        # Started again on the port of a server killed a moment ago.
        FTPServer.allow_reuse_address = True
    if handler.active_dtp is ActiveDTP:
        handler.active_dtp = HandedOverActiveDTP
    server = FTPServer((address, port), handler)
    if max_cons_per_ip:
        server.max_cons_per_ip = max_cons_per_ip
    print("PORT", server.address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=False)
