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
from pyftpdlib.servers import FTPServer

RIGHTS = "elradfmwMT"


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
    server = FTPServer((address, port), handler)
    if max_cons_per_ip:
        server.max_cons_per_ip = max_cons_per_ip
    print("PORT", server.address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=False)
