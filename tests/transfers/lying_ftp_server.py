#!/usr/bin/python3
"""pyftpdlib that tells one lie about the files it serves, as servers users
meet do, for the proof that a transfer ends with evidence.

--rest ignore: REST is answered 350 and RETR sends from byte 0 all the same;
--rest early: RETR sends from 100 bytes before the offset asked for;
--size N: SIZE and the listings give every file as N bytes, whatever it
holds; --hash wrong: FEAT offers HASH (SHA-256) and its digests are wrong
(--hash right: they are right).  Prints "PORT <n>" once it listens and serves
until its standard input closes.
"""
import argparse
import hashlib
import os
import stat
import sys

from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from pyftpd_serving import account, serve  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="tester")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--rest", choices=["ignore", "early"])
    ap.add_argument("--size", type=int)
    ap.add_argument("--hash", choices=["wrong", "right"])
    args = ap.parse_args()

    def told(st):
        if args.size is None or not stat.S_ISREG(st.st_mode):
            return st
        fields = list(st[:10])
        fields[stat.ST_SIZE] = args.size
        return os.stat_result(fields)

    class LyingFS(AbstractedFS):
        def stat(self, path):
            return told(AbstractedFS.stat(self, path))

        def lstat(self, path):
            return told(AbstractedFS.lstat(self, path))

        def getsize(self, path):
            return args.size if args.size is not None else AbstractedFS.getsize(self, path)

    class Handler(FTPHandler):
        proto_cmds = dict(FTPHandler.proto_cmds)
        proto_cmds["HASH"] = dict(perm="r", auth=True, arg=True, help="Syntax: HASH <SP> file-name")

        def ftp_RETR(self, file):
            if args.rest == "ignore":
                self._restart_position = 0
            elif args.rest == "early" and self._restart_position:
                self._restart_position = max(0, self._restart_position - 100)
            return FTPHandler.ftp_RETR(self, file)

        def ftp_FEAT(self, line):
            features = ["EPRT", "EPSV", "MDTM", "REST STREAM", "SIZE", "TVFS", "UTF8",
                        "MLST type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;"]
            if args.hash:
                features.append("HASH SHA-256*")
            self.push("211-Features supported:\r\n")
            self.push("".join(" %s\r\n" % f for f in sorted(features)))
            self.respond("211 End FEAT.")

        def ftp_HASH(self, path):
            if not args.hash:
                self.respond("500 Command not understood.")
                return
            with open(path, "rb") as f:
                data = f.read()
            digest = hashlib.sha256(data).hexdigest()
            if args.hash == "wrong":
                digest = ("0" if digest[0] != "0" else "1") + digest[1:]
            self.respond("213 SHA-256 0-%d %s %s" % (max(0, len(data) - 1), digest, self.fs.fs2ftp(path)))

    Handler.authorizer = account(args.user, args.password, args.root)
    Handler.abstracted_fs = LyingFS
    Handler.banner = "lying pyftpdlib ready"
    Handler.permit_foreign_addresses = False
    serve(Handler)


if __name__ == "__main__":
    main()
