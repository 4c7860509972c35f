#!/usr/bin/env python3
"""A help host for the help window's tests (standard library only).

Serves every GET over TLS with the given certificate and key, on 127.0.0.1
and a free port, which it prints on the first line of standard output; each
request's target is appended to the log file as one line. What it answers:

  body      200, a page with a zero byte in the middle
  redirect  302 to /followed on this same server, with a short page
  links     200, a page with a file:, an http: and a mailto: link
  big       200, a page of 5 MiB
  missing   404
"""
import argparse
import http.server
import ssl
import sys

PAGES = {
    "body": (200, {}, b"<html><body><p>Online help before the zero</p></body></html>\0<p>after the zero</p>"),
    "links": (200, {}, b'<html><body><p><a href="file:///etc/hostname">local file</a></p>'
                       b'<p><a href="http://127.0.0.1:9/page">web page</a></p>'
                       b'<p><a href="mailto:help@example.com">mail</a></p></body></html>'),
    "big": (200, {}, b"<html><body>" + b"x" * (5 * 1024 * 1024) + b"</body></html>"),
    "missing": (404, {}, b"<html><body>not here</body></html>"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", required=True, choices=["body", "redirect", "links", "big", "missing"])
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")
            if args.mode == "redirect":
                port = self.server.server_address[1]
                status, headers, body = 302, {"Location": "https://127.0.0.1:%d/followed" % port}, \
                    b"<html><body><p>Moved elsewhere</p></body></html>"
            else:
                status, headers, body = PAGES[args.mode]
            self.send_response(status)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass  # a client that gave up on a large answer

        def log_message(self, *unused):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
