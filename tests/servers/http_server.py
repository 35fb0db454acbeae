#!/usr/bin/python3
"""HTTP(S) server for the tests: serves one folder on a free port of 127.0.0.1.

Prints the port on its first line of output, then serves until killed. Every
request line is appended to the log file. Besides the files of the folder
(a missing one gives a 404 page in HTML) it has these endpoints:

  /_redirect?to=URL    302 to URL (anything after URL, such as "?dummy=", stays on it)
  /_moved?to=URL       the same as a 301 with an HTML page as body, as servers send
  /_hops/N/PATH        N redirects in a row (N >= 1), then the file PATH
  /_loop               redirects to itself for ever
  /_empty              200 with an empty body
  /_size/N             200 with N bytes and their Content-Length
  /_stream/N           200 with N bytes, no length: the end is the connection's close
  /_cut/N              announces 2N bytes, sends N and closes
  /_stall/N            sends the headers and N bytes of a longer body, then nothing
  /_trickle            announces a long body and sends one byte of it every 0.3 s
  /_status/N[/PATH]    status N with the file PATH as body (none: an empty body)

A request in absolute form ("GET http://host/PATH"), as a proxy is asked, is
served as PATH.
"""
import argparse
import http.server
import os
import re
import socketserver
import ssl
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

STALL = threading.Event()


def pattern(size):
    block = bytes(range(256))
    return (block * (size // 256 + 1))[:size]


class Handler(http.server.SimpleHTTPRequestHandler):
    log_file = None

    def parse_request(self):
        ok = super().parse_request()
        if self.requestline:
            self.log_file.write(self.requestline + "\n")
        return ok

    def log_message(self, *args):
        pass

    def do_GET(self):
        if not self.path.startswith("/"):
            target = urlsplit(self.path)
            self.path = target.path + ("?" + target.query if target.query else "")
        path = urlsplit(self.path).path
        m = re.fullmatch(r"/_(\w+)(?:/(\d+))?(/.*)?", path)
        special = m and getattr(self, "endpoint_" + m.group(1), None)
        if special:
            special(int(m.group(2) or 0), m.group(3) or "")
        else:
            super().do_GET()

    def endpoint_redirect(self, _n, _rest):
        target = self.path.split("?to=", 1)[1] if "?to=" in self.path else "/"
        self.send_redirect(target)

    def endpoint_moved(self, _n, _rest):
        target = self.path.split("?to=", 1)[1] if "?to=" in self.path else "/"
        self.send_redirect(target, 301, b"<html><body>Moved Permanently</body></html>\n")

    def endpoint_hops(self, n, rest):
        self.send_redirect("/_hops/%d%s" % (n - 1, rest) if n > 1 else rest)

    def endpoint_loop(self, _n, _rest):
        self.send_redirect("/_loop")

    def endpoint_empty(self, _n, _rest):
        self.send_body(b"")

    def endpoint_size(self, n, _rest):
        self.send_body(pattern(n))

    def endpoint_stream(self, n, _rest):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.write(pattern(n))
        self.close_connection = True

    def endpoint_cut(self, n, _rest):
        self.send_response(200)
        self.send_header("Content-Length", str(2 * n))
        self.end_headers()
        self.wfile.write(pattern(n))
        self.close_connection = True

    def endpoint_stall(self, n, _rest):
        self.send_response(200)
        self.send_header("Content-Length", str(n + 1000))
        self.end_headers()
        self.wfile.write(pattern(n))
        self.wfile.flush()
        STALL.wait()

    def endpoint_trickle(self, _n, _rest):
        self.send_response(200)
        self.send_header("Content-Length", "1000000")
        self.end_headers()
        try:
            for byte in pattern(1000000):
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(0.3)
        except OSError:
            pass
        self.close_connection = True

    def endpoint_status(self, n, rest):
        body = b""
        if rest:
            with open(self.translate_path(rest), "rb") as f:
                body = f.read()
        self.send_response(n)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_redirect(self, location, status=302, body=b""):
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_body(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    tls = None

    def finish_request(self, request, client_address):
        if self.tls:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    Handler.log_file = open(args.log, "a", buffering=1, encoding="utf-8",
                            errors="surrogateescape")
    root = os.path.abspath(args.root)

    def handler(*a, **kw):
        return Handler(*a, directory=root, **kw)

    server = Server(("127.0.0.1", 0), handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.tls = context
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
