#!/usr/bin/python3
"""FTP server for the tests: serves one folder on a free port of 127.0.0.1.

Prints the port on its first line of output, then serves until killed. Every
command line received is appended to the log file (passwords included: the
tests check what was sent). With --stall-store a STOR is logged and never
answered, as by a server that hangs in the middle of an upload.
"""
import argparse
import logging
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

WRITE_PERMS = "elradfmwMT"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--user", action="append", default=[],
                        help="name:password (the password may be empty)")
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--stall-store", action="store_true")
    parser.add_argument("--login-folder", default="/",
                        help="the folder a login lands in, as seen by the client")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    # Anonymous writing is what the tests want.
    warnings.simplefilter("ignore", RuntimeWarning)
    authorizer = DummyAuthorizer()
    for entry in args.user:
        name, _, password = entry.partition(":")
        authorizer.add_user(name, password, args.root, perm=WRITE_PERMS)
    if args.anonymous:
        authorizer.add_anonymous(args.root, perm=WRITE_PERMS)

    log = open(args.log, "a", buffering=1, encoding="utf-8", errors="surrogateescape")

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            log.write(line + "\n")
            super().pre_process_command(line, cmd, arg)

        def ftp_STOR(self, file, mode="w"):
            if args.stall_store:
                return None
            return super().ftp_STOR(file, mode)

        def on_login(self, username):
            # As on servers that start each user in his home below the root.
            self.fs.cwd = args.login_folder

    Handler.authorizer = authorizer
    Handler.banner = "varnholt test server"
    Handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
