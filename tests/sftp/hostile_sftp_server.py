#!/usr/bin/python3
"""A scripted SFTP (version 3) subsystem whose one folder lists names no real
file system holds: "..", "../x", "a/b" and the empty name, beside one fine
file; and whose answers to uploads break the protocol, each way chosen by
the file's name: a status whose message runs past its packet
("bad-length"), a status for a request never sent ("wrong-id"), a packet
longer than any reply ("huge"), a status that comes a byte at a time
("trickle", its first reply only). Files that exist on the machine are
served for reading, each answer at most --read-cap bytes where one is
given (as older sftp-servers answer at most 64 KiB); a name ending in
"size-lie" is given 1,000 bytes more than it has. sshd runs it in place of
sftp-server; it speaks on stdin and stdout."""
import os
import struct
import sys
import time

READ_CAP = 0
if "--read-cap" in sys.argv:
    READ_CAP = int(sys.argv[sys.argv.index("--read-cap") + 1])
# Where the bytes sent in answers to reads are written, at each close.
COUNT_FILE = None
if "--count-file" in sys.argv:
    COUNT_FILE = sys.argv[sys.argv.index("--count-file") + 1]
sent = 0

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


def lie(name):
    return 1000 if name.endswith(b"size-lie") else 0


def real_attrs(path):
    st = os.stat(path)
    return struct.pack(">IQIIIII", 0x1 | 0x2 | 0x4 | 0x8, st.st_size + lie(path), st.st_uid, st.st_gid,
                       st.st_mode, int(st.st_atime), int(st.st_mtime))


# The sizes of the files written, kept where the server's other processes
# (one per channel of a session) find them.
SIZES = os.path.join(os.path.expanduser("~"), ".hostile-sizes")


def set_size(name, size):
    os.makedirs(SIZES, exist_ok=True)
    with open(os.path.join(SIZES, name.hex()), "w") as f:
        f.write(str(size))


def get_size(name):
    try:
        with open(os.path.join(SIZES, name.hex())) as f:
            return int(f.read())
    except OSError:
        return None


NAMES = [b"fine.txt", b"..", b"../x", b"a/b", b"", b"cr\rname", b"lf\nname"]
listed = set()
opened = {}
reading = {}   # handle -> file descriptor of a real file
trickled = set()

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
        path = packet[9:9 + struct.unpack(">I", packet[5:9])[0]]
        if os.path.isfile(path):
            send(105, struct.pack(">I", rid) + real_attrs(path))
        elif get_size(path) is not None:
            send(105, struct.pack(">I", rid) + attrs(0o100644, get_size(path) + lie(path)))
        else:
            send(105, struct.pack(">I", rid) + attrs(0o40755))
    elif kind == 8:  # FSTAT
        handle = packet[9:9 + struct.unpack(">I", packet[5:9])[0]]
        if handle in reading:
            send(105, struct.pack(">I", rid) + real_attrs(opened[handle]))
        else:
            name = opened.get(handle, b"")
            send(105, struct.pack(">I", rid) + attrs(0o100644, (get_size(name) or 0) + lie(name)))
    elif kind == 5:  # READ
        length = struct.unpack(">I", packet[5:9])[0]
        handle = packet[9:9 + length]
        offset, count = struct.unpack(">QI", packet[9 + length:9 + length + 12])
        if READ_CAP:
            count = min(count, READ_CAP)
        data = os.pread(reading[handle], count, offset) if handle in reading else b""
        if data:
            sent += len(data)
            send(103, struct.pack(">I", rid) + string(data))
        else:
            status(rid, 1, b"EOF")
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
        name = packet[9:9 + length]
        flags = struct.unpack(">I", packet[9 + length:13 + length])[0]
        opened[handle] = name
        if flags == 0x01 and os.path.isfile(name):  # READ
            reading[handle] = os.open(name, os.O_RDONLY)
        elif flags & 0x10 or get_size(name) is None:  # TRUNC, or a new file
            set_size(name, 0)
        send(102, struct.pack(">I", rid) + string(handle))
    elif kind == 6:  # WRITE
        length = struct.unpack(">I", packet[5:9])[0]
        name = opened.get(packet[9:9 + length], b"")
        offset, count = struct.unpack(">QI", packet[9 + length:9 + length + 12])
        set_size(name, max(get_size(name) or 0, offset + count))
        if name.endswith(b"trickle") and name not in trickled:
            trickled.add(name)
            reply = struct.pack(">IB", 17, 101) + struct.pack(">II", rid, 0) + string(b"") + string(b"")
            for byte in reply:
                out.write(bytes([byte]))
                out.flush()
                time.sleep(0.25)
        elif name.endswith(b"bad-length"):
            send(101, struct.pack(">III", rid, 4, 0x7FFFFFF0) + b"Failure")
        elif name.endswith(b"wrong-id"):
            status(rid + 1000, 0)
        elif name.endswith(b"huge"):
            out.write(struct.pack(">IB", 0xFFFFFFF0, 101) + struct.pack(">II", rid, 0))
            out.flush()
        else:
            status(rid, 0)
    elif kind == 4:  # CLOSE
        handle = packet[9:9 + struct.unpack(">I", packet[5:9])[0]]
        if handle in reading:
            os.close(reading.pop(handle))
            if COUNT_FILE:
                with open(COUNT_FILE, "w") as f:
                    f.write("%d\n" % sent)
        status(rid, 0)
    else:
        status(rid, 8, b"unsupported")
