#!/usr/bin/python3
"""Serves the built web page as a static host would: each file with the headers its _headers file
names (types, cache policy), and the .br or .gz copy beside it to a browser that takes it.

Usage: scripts/serve-web.py [--port N] [--bind ADDRESS] [--timeout SECONDS] [SITE]
       (default: build-web/site on 127.0.0.1:8000, 5 seconds)

No client can misuse it:
- only a regular file whose opened descriptor lies inside SITE is sent (the .br and .gz copies
  too): the name is resolved, opened without following a last link, and what was opened is
  checked again through /proc/self/fd, so a link swapped in between is caught; anything else,
  a directory other than the top, a FIFO, a copy asked for by its own name, is 404;
- a request target that is not a path, or whose percent-encoding or UTF-8 is broken, or that
  holds a NUL, is 400;
- a connection has SECONDS to send each request's line and headers in full (counted from its
  accept, then from the end of the last answer, so an idle kept-alive connection closes too), and
  12 times that to take an answer; a fixed number of worker threads (16) serve the connections,
  at most 128 of them accepted at once (the rest are answered 503 and closed);
- what a client sent is never written to the terminal as it came: the log line of a failed
  request shows its request line with control characters (C0, DEL, C1), line and paragraph
  separators, direction marks and isolates, other format characters, broken UTF-8 and the
  backslash itself as \\xNN.
It answers HEAD, a single byte range (206 with Content-Range; 416 when it cannot be met; several
ranges are answered with the whole file, as RFC 9110 allows), If-Range, and If-None-Match against
a strong ETag made from the sent file's inode, size and modification time (304).

It is built on the standard library's http.server rather than a server library from Debian's
packages (python3-tornado, python3-aiohttp, python3-twisted were weighed): each of them would
need its static-file handler overridden for the compressed copies, the _headers rules and the
check of what was opened, which is most of this file, and ./play --web would then need one more
package. http.server parses requests; the rest is here, small and tested
(tests/web/serve_web_test.py).
"""
import argparse
import errno
import http.server
import io
import os
import queue
import re
import stat
import sys
import threading
import time
import traceback
import unicodedata

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".txt": "text/plain; charset=utf-8",
    ".png": "image/png",
    ".webmanifest": "application/manifest+json",
}
WORKERS = 16  # threads serving connections
CONNECTIONS = 128  # connections accepted at once, served or waiting for a worker
CHUNK = 256 * 1024  # bytes read from a file and sent at a time


def shown(data, limit=400):
    """Outside bytes as one safe line for the terminal: printable ASCII and whole UTF-8 characters
    that print are kept; control and format characters, line and paragraph separators, bytes of
    broken UTF-8 and the backslash are shown as \\xNN (each byte of their UTF-8). Past `limit`
    bytes the text is cut short with "..."."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    cut = len(data) > limit
    out = []
    for ch in data[:limit].decode("utf-8", "surrogateescape"):
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:  # a byte that is not part of a whole UTF-8 character
            out.append("\\x%02X" % (code - 0xDC00))
        elif 0x20 <= code < 0x7F and ch != "\\":
            out.append(ch)
        elif code < 0x80 or unicodedata.category(ch) in ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp"):
            out.extend("\\x%02X" % b for b in ch.encode("utf-8", "surrogatepass"))
        else:
            out.append(ch)
    return "".join(out) + ("..." if cut else "")


def say(text):
    sys.stderr.write(f"serve-web: {text}\n")
    sys.stderr.flush()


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


PERCENT = re.compile(rb"%([0-9A-Fa-f]{2})")


def request_path(target):
    """The decoded path of a request target (origin form, or absolute form), or None when it is
    malformed: not a path, broken percent-encoding, broken UTF-8, or a NUL."""
    raw = target.encode("latin-1", "replace")  # http.server decoded the line as Latin-1
    if re.match(rb"(?i)https?://", raw):
        slash = raw.find(b"/", raw.index(b"//") + 2)
        raw = raw[slash:] if slash >= 0 else b"/"
    raw = raw.split(b"?", 1)[0].split(b"#", 1)[0]
    if not raw.startswith(b"/") or b"%" in PERCENT.sub(b"", raw):
        return None
    decoded = PERCENT.sub(lambda m: bytes([int(m.group(1), 16)]), raw)
    if b"\0" in decoded:
        return None
    try:
        return decoded.decode("utf-8")
    except UnicodeDecodeError:
        return None


def open_inside(site, path):
    """An open descriptor of the regular file at `path` when what is opened lies inside `site`;
    else None."""
    inside = site.rstrip(os.sep) + os.sep
    try:
        real = os.path.realpath(path)
        if not real.startswith(inside):
            return None
        # Without following a last link, and without waiting for a FIFO's writer.
        fd = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except (OSError, ValueError):
        return None
    try:
        # What was opened, whatever was swapped in since the check.
        try:
            opened = os.readlink(f"/proc/self/fd/{fd}")
        except OSError:  # no /proc: the name must still be that file
            s, t = os.fstat(fd), os.stat(real, follow_symlinks=False)
            opened = real if (s.st_dev, s.st_ino) == (t.st_dev, t.st_ino) else ""
        if opened.startswith(inside) and stat.S_ISREG(os.fstat(fd).st_mode):
            return fd
    except OSError:
        pass
    os.close(fd)
    return None


def accepted_encodings(header):
    """The content codings an Accept-Encoding header takes (q above 0), lower-cased."""
    taken = set()
    for part in header.split(","):
        name, *params = part.split(";")
        q = 1.0
        for param in params:
            key, _, value = param.partition("=")
            if key.strip().lower() == "q":
                try:
                    q = float(value)
                except ValueError:
                    q = 0.0
        if name.strip() and q > 0:
            taken.add(name.strip().lower())
    return taken


RANGE = re.compile(r"bytes=(\d*)-(\d*)")


def byte_range(header, size):
    """(start, end) inclusive for a single-range Range header, "unsatisfiable", or None to send
    the whole file (no header, several ranges, or one the syntax does not allow)."""
    m = RANGE.fullmatch(header.replace(" ", "").replace("\t", ""))
    if not m or (not m.group(1) and not m.group(2)):
        return None
    if not m.group(1):  # the last N bytes
        n = int(m.group(2))
        return (max(size - n, 0), size - 1) if n > 0 and size > 0 else "unsatisfiable"
    start = int(m.group(1))
    if m.group(2) and int(m.group(2)) < start:
        return None
    if start >= size:
        return "unsatisfiable"
    return start, min(int(m.group(2)) if m.group(2) else size - 1, size - 1)


def etag_matches(header, etag):
    """Whether an If-None-Match header names this ETag (the weak comparison), or is *."""
    if header.strip() == "*":
        return True
    tags = [t.strip() for t in header.split(",")]
    return any(t.removeprefix("W/") == etag for t in tags)


class DeadlineReader(io.RawIOBase):
    """Reads a connection's socket by its handler's deadline: the whole of a request's line and
    headers must come before it, however slowly they trickle in."""

    def __init__(self, connection, handler):
        super().__init__()
        self.connection, self.handler = connection, handler

    def readable(self):
        return True

    def readinto(self, buffer):
        left = self.handler.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the request took too long")
        self.connection.settimeout(left)
        return self.connection.recv_into(buffer)


def handler(site, rules):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "skyward-serve"
        sys_version = ""
        # The headers and the body go in separate writes: with Nagle's algorithm the body of a
        # small file on a kept-alive connection would wait for the client's delayed ACK (40 ms).
        disable_nagle_algorithm = True

        def __init__(self, request, client_address, server, deadline):
            self.deadline = deadline
            super().__init__(request, client_address, server)

        def setup(self):
            super().setup()
            self.rfile.close()  # read through the deadline instead
            self.rfile = io.BufferedReader(DeadlineReader(self.connection, self))

        def handle(self):
            self.close_connection = True
            self.handle_one_request()
            while not self.close_connection:  # the next request, on a kept-alive connection
                self.deadline = time.monotonic() + self.server.timeout_seconds
                self.handle_one_request()

        def do_HEAD(self):
            self.answer(body=False)

        def do_GET(self):
            self.answer(body=True)

        def send_error(self, code, message=None, explain=None):
            # The standard reason and text only: never the client's words in the answer.
            super().send_error(code)

        def answer(self, body):
            # The answer is sent by its own deadline, not what is left of the request's.
            self.deadline = time.monotonic() + 12 * self.server.timeout_seconds
            if self.headers.get("Content-Length", "0").strip() not in ("", "0") or (
                    "Transfer-Encoding" in self.headers):
                self.close_connection = True  # a body this server does not read
            path = request_path(self.path)
            if path is None:
                self.send_error(400)
                return
            if path == "/":
                name = "index.html"
            elif path.endswith("/") or path.endswith((".br", ".gz")):
                self.send_error(404)
                return
            else:
                name = path.lstrip("/")
            file = os.path.join(site, name)
            fd = open_inside(site, file)
            if fd is None:
                self.send_error(404)
                return
            copies = {}
            try:
                for encoding, suffix in (("br", ".br"), ("gzip", ".gz")):
                    copy = open_inside(site, file + suffix)
                    if copy is not None:
                        copies[encoding] = copy
                self.send_file(path, name, fd, copies, body)
            finally:
                os.close(fd)
                for copy in copies.values():
                    os.close(copy)

        def send_file(self, path, name, fd, copies, body):
            headers = {"Content-Type": TYPES.get(os.path.splitext(name)[1],
                                                 "application/octet-stream")}
            for pattern, pairs in rules:
                if matches(pattern, path):
                    headers.update(pairs)
            if copies:
                headers["Vary"] = "Accept-Encoding"
            accepted = accepted_encodings(self.headers.get("Accept-Encoding", ""))
            send = fd
            for encoding in ("br", "gzip"):
                if encoding in accepted and encoding in copies:
                    send = copies[encoding]
                    headers["Content-Encoding"] = encoding
                    break
            info = os.fstat(send)
            size = info.st_size
            etag = '"%x-%x-%x"' % (info.st_ino, size, info.st_mtime_ns)
            headers["ETag"] = etag
            headers["Accept-Ranges"] = "bytes"
            if etag_matches(self.headers.get("If-None-Match", "") or "", etag):
                self.send_response(304)
                for key, value in headers.items():
                    if key not in ("Content-Type", "Content-Encoding", "Accept-Ranges"):
                        self.send_header(key, value)
                self.end_headers()
                return
            start, end, status = 0, size - 1, 200
            wanted = self.headers.get("Range")
            if_range = self.headers.get("If-Range")
            if wanted is not None and (if_range is None or if_range.strip() == etag):
                got = byte_range(wanted, size)
                if got == "unsatisfiable":
                    self.send_response(416)
                    self.send_header("Content-Range", f"bytes */{size}")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if got is not None:
                    (start, end), status = got, 206
                    headers["Content-Range"] = f"bytes {start}-{end}/{size}"
            self.send_response(status)
            for key, value in headers.items():
                self.send_header(key, value)
            self.send_header("Content-Length", str(end - start + 1))
            self.end_headers()
            if body:
                self.send_bytes(send, start, end + 1)

        def send_bytes(self, fd, start, stop):
            offset = start
            while offset < stop:
                data = os.pread(fd, min(CHUNK, stop - offset), offset)
                if not data:  # the file shrank under us: the client sees a short answer
                    self.close_connection = True
                    return
                left = self.deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("the answer took too long")
                self.connection.settimeout(left)
                self.connection.sendall(data)
                offset += len(data)

        def log_request(self, code="-", size="-"):  # quiet: one line per failed request only
            code = int(code) if isinstance(code, int) else 0
            if code >= 400:
                line = getattr(self, "raw_requestline", b"")
                line = line[:-2] if line.endswith(b"\r\n") else line.removesuffix(b"\n")
                say(f'"{shown(line)}" {code}')

        def log_error(self, format, *args):
            pass  # the failed request's line is logged with its status; a time-out is not news

        def log_message(self, format, *args):
            say(shown(format % args))

    return Handler


class Server(http.server.HTTPServer):
    """Accepts every connection at once and hands it to a fixed pool of worker threads; beyond
    CONNECTIONS, a connection is answered 503 and closed."""

    request_queue_size = 128

    def __init__(self, address, handler_class, timeout_seconds):
        super().__init__(address, handler_class)
        self.timeout_seconds = timeout_seconds
        self.slots = threading.BoundedSemaphore(CONNECTIONS)
        self.waiting = queue.SimpleQueue()
        for i in range(WORKERS):
            threading.Thread(target=self.work, name=f"serve-web-{i}", daemon=True).start()

    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            try:
                request.setblocking(False)
                request.send(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
            except OSError:
                pass
            self.shutdown_request(request)
            return
        self.waiting.put((request, client_address, time.monotonic() + self.timeout_seconds))

    def work(self):
        while True:
            request, client_address, deadline = self.waiting.get()
            try:
                if time.monotonic() < deadline:  # else it waited past its time: closed unread
                    self.RequestHandlerClass(request, client_address, self, deadline)
            except Exception:
                self.handle_error(request, client_address)
            finally:
                self.shutdown_request(request)
                self.slots.release()

    def handle_error(self, request, client_address):
        fault = sys.exc_info()[1]
        if isinstance(fault, (BrokenPipeError, ConnectionResetError, TimeoutError)):
            return  # a browser gone away, or too slow, is no fault
        for line in traceback.format_exc().splitlines():
            say(shown(line))


def main():
    parser = argparse.ArgumentParser(prog="serve-web", description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8000, help="0: any free port")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--timeout", type=float, default=5.0, metavar="SECONDS",
                        help="the time a connection has to send a request's line and headers")
    parser.add_argument("site", nargs="?", default="build-web/site")
    o = parser.parse_args()
    if not 0 <= o.port < 65536:
        parser.error(f"--port {o.port}: a port is 0 to 65535")
    if not 0 < o.timeout <= 3600:
        parser.error(f"--timeout {o.timeout:g}: a time-out is above 0 and at most 3600 seconds")
    site = os.path.realpath(o.site)
    if not os.path.isfile(os.path.join(site, "index.html")):
        sys.exit(f"serve-web: {shown(o.site)} holds no index.html: "
                 "build the page first (./play --web)")
    try:
        server = Server((o.bind, o.port),
                        handler(site, read_headers(os.path.join(site, "_headers"))), o.timeout)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            sys.exit(f"serve-web: port {o.port} is taken; choose another with --port N")
        sys.exit(f"serve-web: cannot serve on {shown(o.bind)}:{o.port}: {e.strerror}")
    except (UnicodeError, OverflowError) as e:
        sys.exit(f"serve-web: cannot serve on {shown(o.bind)}:{o.port}: {shown(str(e))}")
    print(f"serve-web: serving {shown(o.site)} on http://{shown(o.bind)}:{server.server_address[1]}/ "
          "(Ctrl+C stops it)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
