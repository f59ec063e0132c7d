#!/usr/bin/python3
"""A scripted SFTP (version 3) subsystem whose one folder lists names no real
file system holds: "..", "../x", "a/b" and the empty name, beside one fine
file; and whose answers to uploads break the protocol, each way chosen by
the file's name: a status whose message runs past its packet
("bad-length"), a status for a request never sent ("wrong-id"), a packet
longer than any reply ("huge"). sshd runs it in place of sftp-server; it
speaks on stdin and stdout."""
import struct
import sys
import time

inp = sys.stdin.buffer
out = sys.stdout.buffer


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def string(b):
    return struct.pack(">I", len(b)) + b


def send(kind, body):
    out.write(struct.pack(">IB", len(body) + 1, kind) + body)
    out.flush()


def attrs(mode, size=0):
    now = int(time.time())
    return struct.pack(">IQIIIII", 0x1 | 0x2 | 0x4 | 0x8, size, 1000, 1000, mode, now, now)


def status(rid, code, text=b""):
    send(101, struct.pack(">II", rid, code) + string(text) + string(b""))


NAMES = [b"fine.txt", b"..", b"../x", b"a/b", b""]
listed = set()
opened = {}

while True:
    length = struct.unpack(">I", read_exact(4))[0]
    packet = read_exact(length)
    kind = packet[0]
    if kind == 1:  # INIT
        send(2, struct.pack(">I", 3))
        continue
    rid = struct.unpack(">I", packet[1:5])[0]
    if kind == 16:  # REALPATH
        send(104, struct.pack(">II", rid, 1) + string(b"/") + string(b"/") + attrs(0o40755))
    elif kind in (7, 17):  # LSTAT, STAT
        send(105, struct.pack(">I", rid) + attrs(0o40755))
    elif kind == 11:  # OPENDIR
        send(102, struct.pack(">I", rid) + string(b"dir%d" % rid))
    elif kind == 12:  # READDIR
        handle = packet[9:]
        if handle in listed:
            status(rid, 1, b"EOF")
        else:
            listed.add(handle)
            body = struct.pack(">II", rid, len(NAMES))
            for name in NAMES:
                longname = b"-rw-r--r--    1 u        g               5 Jan  1 00:00 " + name
                body += string(name) + string(longname) + attrs(0o100644, 5)
            send(104, body)
    elif kind == 3:  # OPEN
        length = struct.unpack(">I", packet[5:9])[0]
        handle = b"file%d" % rid
        opened[handle] = packet[9:9 + length]
        send(102, struct.pack(">I", rid) + string(handle))
    elif kind == 6:  # WRITE
        length = struct.unpack(">I", packet[5:9])[0]
        name = opened.get(packet[9:9 + length], b"")
        if name.endswith(b"bad-length"):
            send(101, struct.pack(">III", rid, 4, 0x7FFFFFF0) + b"Failure")
        elif name.endswith(b"wrong-id"):
            status(rid + 1000, 0)
        elif name.endswith(b"huge"):
            out.write(struct.pack(">IB", 0xFFFFFFF0, 101) + struct.pack(">II", rid, 0))
            out.flush()
        else:
            status(rid, 0)
    elif kind == 4:  # CLOSE
        status(rid, 0)
    else:
        status(rid, 8, b"unsupported")
