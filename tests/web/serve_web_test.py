#!/usr/bin/python3
"""./play --web's server (scripts/serve-web.py) against clients that misuse it: names that lead out
of the site, broken paths, escape sequences in the request line, slow and silent connections, a
flood of half-sent requests; and the answers a static host gives (HEAD, ranges, ETags).

Every server here listens on 127.0.0.1 and is reached there only; each wait has a generous bound
and ends on the state it waits for, never on a time."""
import gzip
import http.client
import importlib.machinery
import importlib.util
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "serve-web.py"
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
BOUND = 120  # seconds: far past any time-out the tests give, reached only if the server fails

INDEX = b"<!doctype html><p>top</p>\n"
SCRIPT_JS = bytes(range(32, 132))  # 100 bytes, to cut ranges from
SECRET = b"the secret outside the site\n"


def make_site(base):
    """A small site beside a folder outside it, with links both ways, a FIFO and a subfolder."""
    site, outside = base / "site", base / "outside"
    (site / "sub").mkdir(parents=True)
    outside.mkdir()
    (site / "index.html").write_bytes(INDEX)
    (site / "a.js").write_bytes(SCRIPT_JS)
    (site / "a.js.gz").write_bytes(gzip.compress(SCRIPT_JS))
    (site / "a.js.br").write_bytes(b"brotli:" + SCRIPT_JS)  # the server sends it as it is
    (site / "sub" / "b.txt").write_bytes(b"b\n")
    (site / "sub" / "index.html").write_bytes(b"not the top\n")
    (site / "_headers").write_text("/*\n  Cache-Control: no-cache\n/a.js\n  Cache-Control: max-age=60\n")
    for name in ("secret.txt", "secret.gz", "secret.br"):
        (outside / name).write_bytes(SECRET)
    # A file of the site whose compressed copies are links out of it.
    (site / "leak.txt").write_bytes(b"inside\n")
    (site / "leak.txt.gz").symlink_to(outside / "secret.gz")
    (site / "leak.txt.br").symlink_to(outside / "secret.br")
    (site / "link-out.txt").symlink_to(outside / "secret.txt")
    (site / "dir-out").symlink_to(outside)
    (site / "link-in.txt").symlink_to(site / "a.js")
    os.mkfifo(site / "fifo.txt")
    return site


class Served:
    """serve-web.py on a site, on a free loopback port, its stderr kept in a file."""

    def __init__(self, site, *options):
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [PYTHON, str(SCRIPT), "--port", "0", *options, str(site)],
            stdout=subprocess.PIPE, stderr=self.err, stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        m = re.search(r" on http://127\.0\.0\.1:(\d+)/ ", line)
        if not m:
            self.stop()
            raise AssertionError(f"the server did not start: {line!r} {self.stderr()!r}")
        self.port = int(m.group(1))

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=BOUND)

    def request(self, method, target, headers=None):
        """(status, headers, body) of one request on a connection of its own."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=BOUND)
        try:
            c.request(method, target, headers=headers or {})
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def threads(self):
        return len(os.listdir(f"/proc/{self.process.pid}/task"))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=BOUND)
        self.process.stdout.close()


def closed_by_server(sock, bound=BOUND, trickle=None):
    """Waits for the server to close the connection (EOF or a reset), sending a byte of `trickle`
    every tenth of a second meanwhile; True if it did within `bound` seconds."""
    end = time.monotonic() + bound
    sent = 0
    while time.monotonic() < end:
        readable, _, _ = select.select([sock], [], [], 0.1)
        if readable:
            try:
                if not sock.recv(65536):
                    return True
            except ConnectionResetError:
                return True
        elif trickle is not None:
            try:
                sock.send(trickle[sent % len(trickle):][:1])
                sent += 1
            except (BrokenPipeError, ConnectionResetError):
                return True
    return False


def read_answer(sock):
    """The bytes the server sends until it closes the connection."""
    data = b""
    while chunk := sock.recv(65536):
        data += chunk
    return data


class ServedSite(unittest.TestCase):
    """A site of the tests' own, served with the time-out TIMEOUT (seconds) for the class."""

    TIMEOUT = "600"

    @classmethod
    def setUpClass(cls):
        cls.base = Path(tempfile.mkdtemp(prefix="serve-web-test-"))
        cls.site = make_site(cls.base)
        cls.server = Served(cls.site, "--timeout", cls.TIMEOUT)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.base)


class Site(ServedSite):
    # A long time-out: these tests are about answers, not slowness.
    TIMEOUT = "600"

    def test_only_regular_files_inside_the_site_are_sent(self):
        cases = [
            ("/", 200, INDEX), ("/?v=1", 200, INDEX), ("/index.html", 200, INDEX),
            ("/sub/b.txt", 200, b"b\n"), ("/link-in.txt", 200, SCRIPT_JS),
            ("http://127.0.0.1/a.js", 200, SCRIPT_JS),
            ("//", 200, INDEX),  # leading slashes are one, as at most hosts
            # A folder other than the top, with or without its slash, and missing names.
            ("/sub/", 404, None), ("/sub", 404, None), ("/sub//", 404, None),
            ("/missing", 404, None), ("/missing/", 404, None),
            # Out of the site: links, dot-dot (encoded or not), a FIFO that would never open.
            ("/link-out.txt", 404, None), ("/dir-out/secret.txt", 404, None),
            ("/../outside/secret.txt", 404, None), ("/%2e%2e/outside/secret.txt", 404, None),
            ("/sub/..%2F..%2Foutside%2Fsecret.txt", 404, None), ("//etc/passwd", 404, None),
            ("/fifo.txt", 404, None),
            # The compressed copies are sent only in the place of their file.
            ("/a.js.gz", 404, None), ("/a.js.br", 404, None),
            # Not a path that can name a file.
            ("/%00", 400, None), ("/a.js%00.txt", 400, None), ("/%zz", 400, None),
            ("/a%", 400, None), ("/a%4", 400, None), ("/%ff", 400, None),
            ("/%c0%af", 400, None), ("/%ed%a0%80", 400, None), ("*", 400, None),
            ("a.js", 400, None),
        ]
        for target, status, body in cases:
            with self.subTest(target=target):
                got, headers, data = self.server.request("GET", target)
                self.assertEqual(got, status)
                self.assertNotIn(SECRET, data)
                if body is not None:
                    self.assertEqual(data, body)
        self.assertNotIn(b"Traceback", self.server.stderr())
        self.assertEqual(self.server.request("GET", "/")[0], 200)  # still serving

    def test_a_compressed_copy_is_sent_only_from_inside_the_site(self):
        gz = (self.site / "a.js.gz").read_bytes()
        br = (self.site / "a.js.br").read_bytes()
        cases = [
            ("/a.js", "br", "br", br), ("/a.js", "gzip, deflate, br", "br", br),
            ("/a.js", "GZIP", "gzip", gz), ("/a.js", "br;q=0, gzip", "gzip", gz),
            ("/a.js", "br;q=0, gzip;q=0", None, SCRIPT_JS), ("/a.js", "identity", None, SCRIPT_JS),
            ("/a.js", "", None, SCRIPT_JS),
            # leak.txt's copies are links out of the site: the file itself is sent instead.
            ("/leak.txt", "br", None, b"inside\n"), ("/leak.txt", "gzip", None, b"inside\n"),
        ]
        for target, accept, encoding, body in cases:
            with self.subTest(target=target, accept=accept):
                status, headers, data = self.server.request("GET", target,
                                                            {"Accept-Encoding": accept})
                self.assertEqual(status, 200)
                self.assertEqual(headers.get("content-encoding"), encoding)
                self.assertEqual(data, body)
                self.assertEqual(headers["content-type"], "text/" + (
                    "javascript" if target == "/a.js" else "plain") + "; charset=utf-8")
                self.assertEqual(headers.get("vary"), "Accept-Encoding" if target == "/a.js" else None)
        _, headers, _ = self.server.request("GET", "/a.js")
        self.assertEqual(headers["cache-control"], "max-age=60")  # the _headers rules, in order

    def test_head_ranges_and_etags_as_a_static_host_answers_them(self):
        _, got, body = self.server.request("GET", "/a.js")
        status, head, nothing = self.server.request("HEAD", "/a.js")
        self.assertEqual((status, nothing), (200, b""))
        for name in ("content-length", "content-type", "etag", "cache-control", "accept-ranges"):
            self.assertEqual(head[name], got[name], name)
        self.assertEqual(got["accept-ranges"], "bytes")
        etag = got["etag"]
        n = len(SCRIPT_JS)
        ranges = [
            ("bytes=0-3", 206, "bytes 0-3/100", SCRIPT_JS[:4]),
            ("bytes=96-", 206, "bytes 96-99/100", SCRIPT_JS[96:]),
            ("bytes=-5", 206, "bytes 95-99/100", SCRIPT_JS[95:]),
            ("bytes=-500", 206, "bytes 0-99/100", SCRIPT_JS),
            ("bytes=90-500", 206, "bytes 90-99/100", SCRIPT_JS[90:]),
            ("bytes=99-99", 206, "bytes 99-99/100", SCRIPT_JS[99:]),
            ("bytes=100-", 416, f"bytes */{n}", b""), ("bytes=500-600", 416, f"bytes */{n}", b""),
            ("bytes=-0", 416, f"bytes */{n}", b""),
            # Several ranges, or none the syntax allows: the whole file.
            ("bytes=0-1,5-6", 200, None, SCRIPT_JS), ("bytes=5-2", 200, None, SCRIPT_JS),
            ("lines=1-2", 200, None, SCRIPT_JS), ("bytes=-", 200, None, SCRIPT_JS),
            ("bytes=x-3", 200, None, SCRIPT_JS),
        ]
        for value, status, content_range, data in ranges:
            with self.subTest(range=value):
                for method in ("GET", "HEAD"):
                    got_status, headers, got_data = self.server.request(method, "/a.js",
                                                                        {"Range": value})
                    self.assertEqual(got_status, status)
                    self.assertEqual(headers.get("content-range"), content_range)
                    self.assertEqual(got_data, data if method == "GET" else b"")
                    self.assertEqual(int(headers["content-length"]), len(data))
        # A range of the compressed copy is a range of its bytes, with its own ETag.
        gz = (self.site / "a.js.gz").read_bytes()
        status, headers, data = self.server.request(
            "GET", "/a.js", {"Range": "bytes=0-9", "Accept-Encoding": "gzip"})
        self.assertEqual((status, data, headers["content-encoding"]), (206, gz[:10], "gzip"))
        self.assertEqual(headers["content-range"], f"bytes 0-9/{len(gz)}")
        self.assertNotEqual(headers["etag"], etag)
        # If-Range: the range only while the file is the one the client has.
        self.assertEqual(self.server.request("GET", "/a.js", {"Range": "bytes=0-3",
                                                              "If-Range": etag})[0], 206)
        self.assertEqual(self.server.request("GET", "/a.js", {"Range": "bytes=0-3",
                                                              "If-Range": '"old"'})[2], SCRIPT_JS)
        # If-None-Match.
        matches = [(etag, 304), ("W/" + etag, 304), ('"other", ' + etag, 304), ("*", 304),
                   ('"other"', 200)]
        for value, status in matches:
            with self.subTest(if_none_match=value):
                got_status, headers, data = self.server.request("GET", "/a.js",
                                                                {"If-None-Match": value})
                self.assertEqual(got_status, status)
                self.assertEqual(headers["etag"], etag)
                self.assertEqual(headers["cache-control"], "max-age=60")
                self.assertEqual(data, b"" if status == 304 else SCRIPT_JS)
        self.assertEqual(self.server.request("GET", "/a.js", {"If-None-Match": etag,
                                                              "Accept-Encoding": "gzip"})[0], 200)
        # A kept-alive connection goes on after a 304 and a 206.
        c = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=BOUND)
        try:
            for headers, status in (({"If-None-Match": etag}, 304), ({"Range": "bytes=1-2"}, 206),
                                    ({}, 200)):
                c.request("GET", "/a.js", headers=headers)
                r = c.getresponse()
                r.read()
                self.assertEqual(r.status, status)
        finally:
            c.close()
        # The ETag follows the file: a new build's file gets a new one.
        (self.site / "sub" / "c.txt").write_bytes(b"one\n")
        first = self.server.request("GET", "/sub/c.txt")[1]["etag"]
        os.replace(self.site / "sub" / "b.txt", self.site / "sub" / "c.txt")
        self.assertNotEqual(self.server.request("GET", "/sub/c.txt")[1]["etag"], first)
        (self.site / "sub" / "b.txt").write_bytes(b"b\n")

    def test_a_request_line_is_logged_escaped_in_one_line(self):
        cases = [
            (b"\x1b]0;title\x07", r"\x1B]0;title\x07"),  # sets a terminal's title
            (b"\x1b[2J\x1b[H", r"\x1B[2J\x1B[H"),  # clears the screen
            (b"a\rserve-web: fake", r"a\x0Dserve-web: fake"),
            (b"a\nb", None),  # ends the line there
            (b"\x00\x08\x7f", r"\x00\x08\x7F"),
            (b"\xc2\x85\xc2\x9b", r"\xC2\x85\xC2\x9B"),  # NEL, CSI
            (b"\xe2\x80\xa8\xe2\x80\xa9", r"\xE2\x80\xA8\xE2\x80\xA9"),  # line, paragraph separators
            (b"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f", r"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F"),
            (b"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
             r"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE"),
            (b"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
             r"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9"),
            (b"\\x41\\", r"\x5Cx41\x5C"),  # a backslash of the client's own is not an escape
            (b"\xff\xc3(\xe2\x80", r"\xFF\xC3(\xE2\x80"),  # broken UTF-8
            (b"caf\xc3\xa9-\xe6\x97\xa5", "caf\u00e9-\u65e5"),  # letters print as they are
            (b"a%1b%07", "a%1b%07"),  # percent-encoded stays encoded
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                before = len(self.server.stderr())
                with self.server.connect() as s:
                    s.sendall(b"GET /" + raw + b" HTTP/1.1\r\nHost: x\r\n\r\n")
                    answer = read_answer(s)
                if expected is not None:
                    self.assertRegex(answer, rb"^HTTP/1.1 (400|404) ")
                logged = self.server.stderr()[before:].decode("utf-8")
                if expected is None:
                    self.assertEqual(logged.count("\n"), 1)
                else:
                    self.assertRegex(logged, "^" + re.escape(
                        f'serve-web: "GET /{expected} HTTP/1.1" ') + "(400|404)\n$")
        # A request line too long for the server (65,537 bytes, all read): cut short in the log.
        before = len(self.server.stderr())
        with self.server.connect() as s:
            s.sendall(b"GET /" + b"\x1b" * (65537 - 5))
            self.assertRegex(read_answer(s), rb"^HTTP/1.1 414 ")
        logged = self.server.stderr()[before:].decode("utf-8")
        self.assertRegex(logged, r'^serve-web: "GET /(\\x1B)+\.\.\." 414\n$')
        self.assertLess(len(logged), 2000)  # 400 bytes, shown
        # Nothing on the terminal but printing characters and the ends of lines.
        for ch in self.server.stderr().decode("utf-8"):
            self.assertTrue(ch == "\n" or unicodedata.category(ch)[0] not in "CZ" or ch == " ",
                            f"U+{ord(ch):04X} in the log")

    def test_an_opened_file_is_checked_whatever_is_swapped_in_after_the_check(self):
        # What the server opens is checked again once open: a name swapped between the check and
        # the open (a file made a link, a folder made a link out) is refused.
        spec = importlib.util.spec_from_file_location(
            "serve_web", SCRIPT, loader=importlib.machinery.SourceFileLoader("serve_web", str(SCRIPT)))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        site = str(self.site)
        swap_dir = self.site / "swap"
        swap_dir.mkdir()
        (swap_dir / "secret.txt").write_bytes(b"inside\n")
        (self.site / "swap.txt").write_bytes(b"inside\n")
        real_realpath = os.path.realpath

        def swapping(swap):
            def realpath(path):
                resolved = real_realpath(path)
                swap()
                return resolved
            return realpath

        def file_to_link():
            os.remove(self.site / "swap.txt")
            (self.site / "swap.txt").symlink_to(self.base / "outside" / "secret.txt")

        def folder_to_link():
            shutil.rmtree(swap_dir)
            swap_dir.symlink_to(self.base / "outside")

        try:
            for name, swap in (("swap.txt", file_to_link), ("swap/secret.txt", folder_to_link)):
                with self.subTest(name=name):
                    fd = module.open_inside(site, os.path.join(site, name))
                    self.assertIsNotNone(fd)
                    os.close(fd)
                    module.os.path.realpath = swapping(swap)
                    try:
                        self.assertIsNone(module.open_inside(site, os.path.join(site, name)))
                    finally:
                        module.os.path.realpath = real_realpath
        finally:
            os.path.realpath = real_realpath
            for path in (self.site / "swap.txt", swap_dir):
                if path.is_symlink() or path.is_file():
                    path.unlink()
                elif path.is_dir():
                    shutil.rmtree(path)


class Slow(ServedSite):
    """A server with a one-second time-out, and clients that take their time."""

    TIMEOUT = "1"

    def test_silent_trickling_and_idle_connections_are_closed(self):
        with self.server.connect() as s:  # says nothing
            self.assertTrue(closed_by_server(s))
        with self.server.connect() as s:  # a byte a tenth of a second, headers without end
            s.sendall(b"GET / HTTP/1.1\r\n")
            self.assertTrue(closed_by_server(s, trickle=b"X-A: aaaaaaaaaaaaaaaaaaaa\r\n"))
        # Asks, is answered, then keeps the connection idle. (A connection the server closed
        # before the request came, on a slow machine, is made again.)
        deadline = time.monotonic() + BOUND
        while True:
            with self.server.connect() as s:
                s.sendall(b"GET /sub/b.txt HTTP/1.1\r\nHost: x\r\n\r\n")
                try:
                    answer = s.recv(65536)
                except ConnectionResetError:
                    answer = b""
                if answer or time.monotonic() > deadline:
                    self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer)
                    self.assertTrue(closed_by_server(s))
                    break
        self.assertNotIn(b"Traceback", self.server.stderr())

    def test_a_flood_of_half_sent_requests_holds_a_bounded_number_of_threads(self):
        sockets = []
        most = self.server.threads()
        try:
            for _ in range(300):
                s = self.server.connect()
                s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")  # never the blank line
                sockets.append(s)
                most = max(most, self.server.threads())
            self.assertLessEqual(most, 16 + 2)  # its workers and the accepting thread
            open_ones = set(sockets)
            deadline = time.monotonic() + BOUND
            while open_ones and time.monotonic() < deadline:
                most = max(most, self.server.threads())
                readable, _, _ = select.select(list(open_ones), [], [], 0.1)
                for s in readable:
                    try:
                        data = s.recv(65536)
                    except ConnectionResetError:
                        data = b""
                    if not data:
                        open_ones.discard(s)
                    else:
                        self.assertTrue(data.startswith(b"HTTP/1.1 503 "), data)
            self.assertEqual(len(open_ones), 0, "connections the server never closed")
        finally:
            for s in sockets:
                s.close()
        self.assertLessEqual(most, 16 + 2)
        # And it serves again (a closed connection is tried again, as a browser does).
        deadline = time.monotonic() + BOUND
        while True:
            try:
                status = self.server.request("GET", "/")[0]
                break
            except (ConnectionError, http.client.RemoteDisconnected):
                self.assertLess(time.monotonic(), deadline)
        self.assertEqual(status, 200)


class Options(unittest.TestCase):
    def test_bad_options_and_sites_are_refused_in_one_line(self):
        base = Path(tempfile.mkdtemp(prefix="serve-web-test-"))
        try:
            site = make_site(base)
            (base / "empty").mkdir()
            cases = [
                (["--timeout", "0", str(site)], 2, "--timeout 0: a time-out is above 0"),
                (["--timeout", "-1", str(site)], 2, "--timeout -1: a time-out is above 0"),
                (["--timeout", "nan", str(site)], 2, "--timeout nan: a time-out is above 0"),
                (["--timeout", "soon", str(site)], 2, "invalid float value: 'soon'"),
                (["--port", "70000", str(site)], 2, "--port 70000: a port is 0 to 65535"),
                ([str(base / "empty\x1b[2J")], 1, "empty\\x1B[2J holds no index.html"),
            ]
            (base / "empty\x1b[2J").mkdir()
            for args, code, message in cases:
                with self.subTest(args=args):
                    r = subprocess.run([PYTHON, str(SCRIPT), "--port", "0", *args],
                                       capture_output=True, timeout=BOUND, stdin=subprocess.DEVNULL)
                    self.assertEqual(r.returncode, code)
                    self.assertIn(message, r.stderr.decode())
                    self.assertNotIn(b"\x1b", r.stderr)
        finally:
            shutil.rmtree(base)


if __name__ == "__main__":
    unittest.main()
