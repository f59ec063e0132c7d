#!/usr/bin/python3
"""pyftpdlib on a free loopback port, with folders the user may not enter.

Each --no-enter folder (relative to --root) keeps every right but "e"
(change into it), so CWD into it is refused with 550 while RMD and DELE
still reach the file system. Prints "PORT <n>" once it listens and serves
until its standard input closes.
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

RIGHTS = "elradfmwMT"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--no-enter", action="append", default=[])
    args = ap.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user("tester", "secret", args.root, perm=RIGHTS)
    for folder in args.no_enter:
        authorizer.override_perm("tester", os.path.join(args.root, folder), RIGHTS.replace("e", ""))
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib ready"
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT", server.address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
