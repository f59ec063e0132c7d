#!/usr/bin/python3
"""OpenSSH's sftp-server behind a relay that adds the "newline" extension
("\r\n") to the server's VERSION packet: a server that announces CR LF
line ends, as SFTP version 3 lets a server do.  sshd runs it in place of
sftp-server; everything else passes unchanged."""
import struct
import subprocess
import sys
import threading

SERVER = "/usr/lib/openssh/sftp-server"


def read_exact(stream, n):
    data = b""
    while len(data) < n:
        chunk = stream.read(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def string(b):
    return struct.pack(">I", len(b)) + b


def pump(source, target):
    while True:
        chunk = source.read1(65536) if hasattr(source, "read1") else source.read(65536)
        if not chunk:
            break
        target.write(chunk)
        target.flush()
    try:
        target.close()
    except OSError:
        pass


def main():
    child = subprocess.Popen([SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    upstream = threading.Thread(target=pump, args=(sys.stdin.buffer, child.stdin), daemon=True)
    upstream.start()
    head = read_exact(child.stdout, 4)
    if head is None:
        return
    (length,) = struct.unpack(">I", head)
    body = read_exact(child.stdout, length)
    if body is None:
        return
    if body[0] == 2:  # SSH_FXP_VERSION
        body += string(b"newline") + string(b"\r\n")
    out = sys.stdout.buffer
    out.write(struct.pack(">I", len(body)) + body)
    out.flush()
    pump(child.stdout, out)
    child.wait()


if __name__ == "__main__":
    main()
