#!/usr/bin/python3
"""pyftpdlib shaped like the servers users meet on slow or old systems.

--read-rate / --write-rate: bytes per second the data connection stores or
sends, in small steady steps (a slow disk or link behind the server);
--rcvbuf: the data socket's receive buffer, so that little hides in it;
--encoding: how names are written on the wire (cp1252: an older server that
does not speak UTF-8).  Prints "PORT <n>" once it listens and serves until
its standard input closes.
"""
import argparse
import os
import socket
import sys
import time

from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, PassiveDTP

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from pyftpd_serving import account, serve  # noqa: E402

TICK = 0.05


class ShapedDTP(DTPHandler):
    read_rate = 0
    write_rate = 0
    rcvbuf = 0

    def __init__(self, sock, cmd_channel):
        if self.rcvbuf:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.rcvbuf)
        super().__init__(sock, cmd_channel)
        self._budget = 0.0
        self._last = time.monotonic()
        self._sleeper = None

    def use_sendfile(self):
        return False

    def _allowance(self, rate):
        now = time.monotonic()
        self._budget = min(rate * TICK, self._budget + (now - self._last) * rate)
        self._last = now
        return max(1, int(self._budget))

    def _spent(self, n):
        self._budget -= n
        if self._budget <= 0 and self.connected:
            events = self.ioloop.READ if self.receive else self.ioloop.WRITE
            self.del_channel()

            def wake():
                self._sleeper = None
                if self.connected:
                    self.add_channel(events=events)

            self._sleeper = self.ioloop.call_later(TICK, wake, _errback=self.handle_error)

    def recv(self, size):
        if not self.read_rate:
            return super().recv(size)
        chunk = super().recv(min(size, self._allowance(self.read_rate)))
        self._spent(len(chunk))
        return chunk

    def send(self, data):
        if not self.write_rate:
            return super().send(data)
        sent = super().send(data[:self._allowance(self.write_rate)])
        self._spent(sent)
        return sent

    def close(self):
        if self._sleeper is not None and not self._sleeper.cancelled:
            self._sleeper.cancel()
        super().close()


class ShapedPassiveDTP(PassiveDTP):
    # Set before the connection comes: a window already advertised cannot shrink.
    def listen(self, num):
        if ShapedDTP.rcvbuf:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, ShapedDTP.rcvbuf)
        return super().listen(num)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="tester")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--read-rate", type=int, default=0)
    ap.add_argument("--write-rate", type=int, default=0)
    ap.add_argument("--rcvbuf", type=int, default=0)
    ap.add_argument("--encoding", default="utf8")
    args = ap.parse_args()
    encoding = args.encoding

    class Fs(AbstractedFS):
        def format_list(self, basedir, listing, ignore_err=True):
            for line in super().format_list(basedir, listing, ignore_err):
                yield line.decode("utf8", "surrogateescape").encode(encoding, "replace")

    class Handler(FTPHandler):
        def decode(self, data):
            return data.decode(encoding, "replace")

    ShapedDTP.read_rate = args.read_rate
    ShapedDTP.write_rate = args.write_rate
    ShapedDTP.rcvbuf = args.rcvbuf
    Handler.authorizer = account(args.user, args.password, args.root)
    Handler.abstracted_fs = Fs
    Handler.dtp_handler = ShapedDTP
    Handler.passive_dtp = ShapedPassiveDTP
    Handler.banner = "shaped pyftpdlib ready"
    serve(Handler)


if __name__ == "__main__":
    main()
