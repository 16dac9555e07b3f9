#!/usr/bin/env python3
"""A loopback HTTPS server for the update tests.

Serves the files of one folder over TLS on 127.0.0.1 and logs every request path,
one per line. Besides plain files it knows two prefixes:
  /nolength/NAME       NAME without a Content-Length header (the body ends at close)
  /to-http/NAME        a redirect to http://127.0.0.1:PORT/NAME
It writes the port it listens on to --port-file once it accepts connections.
"""

import argparse
import http.server
import os
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    root = os.path.realpath(args.root)
    log = open(args.log, "a", buffering=1)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, format, *values):
            pass

        def do_GET(self):
            log.write(self.path + "\n")
            path = self.path.split("?", 1)[0]
            if path.startswith("/to-http/"):
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/%s" % (port, path[len("/to-http/"):]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with_length = True
            if path.startswith("/nolength/"):
                with_length = False
                path = path[len("/nolength"):]
            file = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if not file.startswith(root + os.sep) or not os.path.isfile(file):
                self.send_error(404)
                return
            with open(file, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if with_length:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
