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

from pyftpdlib.handlers import FTPHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from pyftpd_serving import RIGHTS, account, serve  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--no-enter", action="append", default=[])
    args = ap.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = account("tester", "secret", args.root)
    for folder in args.no_enter:
        authorizer.override_perm("tester", os.path.join(args.root, folder), RIGHTS.replace("e", ""))
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib ready"
    serve(handler)


if __name__ == "__main__":
    main()
