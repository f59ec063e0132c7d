#!/usr/bin/python3
"""pyftpdlib for the transfer queue's tests and benchmark, on loopback.

--port: a fixed port (0: any free one), so that a server killed mid-way can
be started again where the client looks for it; --max-cons: sessions it
takes at once (more get "421 Too many connections"); --delay-ms: every
reply is held back this long, as from a server far away; --rate: bytes per
second on data connections; --syst: what SYST says the server is
("Windows_NT").  Prints "PORT <n>" once it listens and serves
until its standard input closes.
"""
import argparse
import os
import sys

from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from pyftpd_serving import account, serve  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="tester")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--max-cons", type=int, default=0)
    ap.add_argument("--delay-ms", type=int, default=0)
    ap.add_argument("--rate", type=int, default=0)
    ap.add_argument("--syst", default="")
    args = ap.parse_args()
    delay = args.delay_ms / 1000.0

    class Handler(FTPHandler):
        def respond(self, resp, logfun=None):
            # A reply that the server closes after goes at once: held back,
            # it would follow the close.
            if delay and not resp.startswith(("421", "221")):
                self.ioloop.call_later(delay, self._respond_late, resp, _errback=self.handle_error)
            else:
                FTPHandler.respond(self, resp)

        def ftp_SYST(self, line):
            self.respond("215 " + (args.syst or "UNIX Type: L8"))

        def _respond_late(self, resp):
            if self.connected:
                FTPHandler.respond(self, resp)

    Handler.authorizer = account(args.user, args.password, args.root)
    Handler.banner = "queue test pyftpdlib ready"
    Handler.permit_foreign_addresses = False
    if args.rate:
        dtp = ThrottledDTPHandler
        dtp.read_limit = args.rate
        dtp.write_limit = args.rate
        Handler.dtp_handler = dtp
    serve(Handler, port=args.port, max_cons_per_ip=args.max_cons, reuse_address=True)


if __name__ == "__main__":
    main()
