#!/usr/bin/python3
"""An upgrade server for the tests (pyftpdlib) on a free loopback port.

Serves --root to anonymous, read-only; --login NAME adds a user NAME that any
password opens (a connect-through proxy's "user@host:port" login), and every
successful login is appended to --log. --refuse-size answers SIZE with 502;
--rate limits downloads to that many bytes a second.

Prints "PORT <n>" once it listens and serves until its standard input closes.
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from pyftpd_serving import serve  # noqa: E402


class Authorizer(DummyAuthorizer):
    open_users = set()

    def validate_authentication(self, username, password, handler):
        if username in self.open_users:
            return
        super().validate_authentication(username, password, handler)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--login", default=None)
    ap.add_argument("--log", default=None)
    ap.add_argument("--refuse-size", action="store_true")
    ap.add_argument("--rate", type=int, default=0)
    args = ap.parse_args()

    authorizer = Authorizer()
    authorizer.add_anonymous(args.root)
    if args.login:
        authorizer.add_user(args.login, "", args.root, perm="elr")
        Authorizer.open_users.add(args.login)

    class Handler(FTPHandler):
        def on_login(self, username):
            if args.log:
                with open(args.log, "a", encoding="utf-8") as f:
                    f.write(username + "\n")

        def ftp_SIZE(self, path):
            if args.refuse_size:
                self.respond("502 SIZE not implemented.")
                return
            return super().ftp_SIZE(path)

    Handler.authorizer = authorizer
    Handler.banner = "upgrade server ready"
    Handler.permit_foreign_addresses = False
    if args.rate:
        dtp = ThrottledDTPHandler
        dtp.read_limit = args.rate
        dtp.write_limit = args.rate
        Handler.dtp_handler = dtp
    serve(Handler)


if __name__ == "__main__":
    main()
