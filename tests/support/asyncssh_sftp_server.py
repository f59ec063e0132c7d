#!/usr/bin/python3
"""An SFTP server built on asyncssh, for the tests: one account with a
password, serving --root as the account's whole file system (chroot), on a
free loopback port. Prints "PORT n" once it listens; writes its host key's
public half to --host-key-out for the test's known_hosts."""
import argparse
import asyncio
import sys

import asyncssh


class Server(asyncssh.SSHServer):
    def __init__(self, user, password):
        self._user = user
        self._password = password

    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    def validate_password(self, username, password):
        return username == self._user and password == self._password


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--host-key-out", required=True)
    args = parser.parse_args()
    key = asyncssh.generate_private_key("ssh-ed25519")
    with open(args.host_key_out, "wb") as f:
        f.write(key.export_public_key())
    server = await asyncssh.create_server(
        lambda: Server(args.user, args.password), "127.0.0.1", 0,
        server_host_keys=[key],
        sftp_factory=lambda chan: asyncssh.SFTPServer(chan, chroot=args.root.encode()),
        allow_scp=False)
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
