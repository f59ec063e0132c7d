#!/usr/bin/python3
"""Runs a server program once per connection, as inetd does: the accepted
socket is its standard input and output. Listens on a free loopback port
and prints "PORT n" once it does. Usage: inetd_launcher.py PROGRAM [ARGS...]"""
import os
import signal
import socket
import subprocess
import sys


def main():
    program = sys.argv[1:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    # Children end on their own; none is left a zombie.
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    while True:
        conn, _ = listener.accept()
        subprocess.Popen(program, stdin=conn.fileno(), stdout=conn.fileno(), stderr=subprocess.DEVNULL,
                         close_fds=True, start_new_session=False)
        conn.close()


if __name__ == "__main__":
    main()
