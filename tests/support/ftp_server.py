#!/usr/bin/python3
"""A real FTP server (pyftpdlib) for the tests, on a free loopback port.

Prints "PORT <n>" once it listens, then serves until its standard input
closes, so that it never outlives the test that started it.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyftpd_serving import account, serve  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="tester")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0, help="0: any free port")
    ap.add_argument("--masquerade", default=None)
    ap.add_argument("--certificate", default=None,
                    help="PEM certificate: FTP over TLS (AUTH TLS) required for logins and data")
    ap.add_argument("--key", default=None)
    ap.add_argument("--rate", type=int, default=0, help="bytes per second on data connections")
    ap.add_argument("--read-only", action="store_true", help="the user may list and fetch, nothing more")
    ap.add_argument("--deny-enter", action="append", default=[], help="folder below root that CWD refuses")
    ap.add_argument("--raw-names", action="store_true",
                    help="names go out and come in as the file system's bytes, UTF-8 or not (FEAT still says UTF8)")
    args = ap.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = account(args.user, args.password, args.root, perm="elr" if args.read_only else "elradfmwMT")
    for folder in args.deny_enter:
        # Everything but "e": listed from its parent, never entered.
        authorizer.override_perm(args.user, os.path.join(args.root, folder), "lradfmwMT", recursive=True)
    handler = FTPHandler
    if args.certificate:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = args.certificate
        handler.keyfile = args.key
        handler.tls_control_required = True
        handler.tls_data_required = True
    if args.rate and not args.certificate:  # the throttled handler speaks no TLS
        dtp = ThrottledDTPHandler
        dtp.read_limit = args.rate
        dtp.write_limit = args.rate
        handler.dtp_handler = dtp
    handler.authorizer = authorizer
    if args.raw_names:
        handler.unicode_errors = "surrogateescape"
    handler.banner = "pyftpdlib ready"
    if args.masquerade:
        handler.masquerade_address = args.masquerade
    serve(handler, args.address, args.port)


if __name__ == "__main__":
    main()
