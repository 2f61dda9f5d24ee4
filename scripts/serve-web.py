#!/usr/bin/python3
"""Serves the built web page as a static host would: each file with the headers its _headers file
names (types, cache policy), and the .br or .gz copy beside it to a browser that takes it.

Usage: scripts/serve-web.py [--port N] [--bind ADDRESS] [SITE]   (default build-web/site, 8000)
"""
import argparse
import errno
import http.server
import os
import sys
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".txt": "text/plain; charset=utf-8",
    ".png": "image/png",
    ".webmanifest": "application/manifest+json",
}


def read_headers(path):
    """The rules of a _headers file: (path pattern, [(name, value)]) in the file's order."""
    rules = []
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return rules
    for line in lines:
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if not line[0].isspace():
            rules.append((line.strip(), []))
        elif rules and ":" in line:
            name, value = line.strip().split(":", 1)
            rules[-1][1].append((name.strip(), value.strip()))
    return rules


def matches(pattern, path):
    if pattern.endswith("*"):
        return path.startswith(pattern[:-1])
    return path == pattern


def handler(site, rules):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "skyward-serve"
        sys_version = ""

        def do_HEAD(self):
            self.answer(body=False)

        def do_GET(self):
            self.answer(body=True)

        def answer(self, body):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            name = "index.html" if path.endswith("/") else path.lstrip("/")
            file = os.path.realpath(os.path.join(site, name))
            if (not file.startswith(site + os.sep) or not os.path.isfile(file)
                    or name.endswith((".br", ".gz"))):
                self.send_error(404)
                return
            headers = {"Content-Type": TYPES.get(os.path.splitext(file)[1],
                                                 "application/octet-stream")}
            for pattern, pairs in rules:
                if matches(pattern, path):
                    headers.update(pairs)
            taken = self.headers.get("Accept-Encoding", "")
            accepted = {part.split(";")[0].strip() for part in taken.split(",")}
            send = file
            for encoding, suffix in (("br", ".br"), ("gzip", ".gz")):
                if encoding in accepted and os.path.isfile(file + suffix):
                    send = file + suffix
                    headers["Content-Encoding"] = encoding
                    break
            if os.path.isfile(file + ".gz") or os.path.isfile(file + ".br"):
                headers["Vary"] = "Accept-Encoding"
            try:
                with open(send, "rb") as f:
                    data = f.read()
            except OSError:
                self.send_error(500)
                return
            self.send_response(200)
            for key, value in headers.items():
                self.send_header(key, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if body:
                try:
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the browser went away (a reload, a closed tab)

        def log_message(self, format, *args):  # quiet: one line per failed request only
            if len(args) > 1 and str(args[1]).startswith(("4", "5")):
                sys.stderr.write("serve-web: %s %s\n" % (args[0], args[1]))

    return Handler


def main():
    parser = argparse.ArgumentParser(prog="serve-web", description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8000, help="0: any free port")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("site", nargs="?", default="build-web/site")
    o = parser.parse_args()
    if not 0 <= o.port < 65536:
        parser.error(f"--port {o.port}: a port is 0 to 65535")
    site = os.path.realpath(o.site)
    if not os.path.isfile(os.path.join(site, "index.html")):
        sys.exit(f"serve-web: {o.site} holds no index.html: build the page first (./play --web)")
    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
                super().handle_error(request, client_address)  # a browser gone away is no fault

    try:
        server = Server(
            (o.bind, o.port), handler(site, read_headers(os.path.join(site, "_headers"))))
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            sys.exit(f"serve-web: port {o.port} is taken; choose another with --port N")
        sys.exit(f"serve-web: cannot serve on {o.bind}:{o.port}: {e.strerror}")
    print(f"serve-web: serving {o.site} on http://{o.bind}:{server.server_address[1]}/ "
          "(Ctrl+C stops it)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
