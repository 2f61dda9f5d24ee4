#!/usr/bin/python3
"""Finishes a built web site: the page stamped with the site's version, the icons cut from the
game's own screen, the web app manifest, the service worker, the hosts' header files, and a .gz
and a .br (when Debian's brotli is there) beside every file a server may send compressed.

Usage: finish_site.py SITE SOURCE_DIR ICON_SCREEN.ppm [--tests]
SITE already holds skyward.js, skyward.wasm, font and font-licence.txt; SOURCE_DIR is the folder of
index.html, page.js, audio.js, sw.js, manifest.webmanifest and hosting/. --tests: the tests' site,
whose page also takes the tests' settings of its address.
"""
import gzip
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

# The part of the screen the icon shows, and how a screen pixel is drawn (5 wide and 6 tall, as
# the colour monitor showed it): the same as the desktop icon's.
ICON_PART = (212, 146, 48, 40)
ICON_SIZES = {256: 1, 512: 2}  # size: how many times the 5-by-6 pixel

# What a server may send compressed (the icons are PNG already).
COMPRESSED = (".html", ".js", ".wasm", ".txt", ".webmanifest", ".json", "font")


def fail(text):
    sys.exit(f"finish_site: {text}")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    if len(fields) != 5 or fields[0] != b"P6" or fields[3] != b"255":
        fail(f"{path}: not a binary PPM of 8-bit samples")
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    if len(pixels) != width * height * 3:
        fail(f"{path}: {len(pixels)} bytes of pixels, expected {width * height * 3}")
    return width, height, pixels


def png(width, height, rgba):
    """A PNG of the pixels: with a palette when they have at most 256 colours (the icons have a
    handful), else RGBA; rows unfiltered, deflated."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    colours = {}
    for i in range(0, len(rgba), 4):
        colours.setdefault(rgba[i:i + 4], len(colours))
        if len(colours) > 256:
            break
    if len(colours) <= 256:
        index = bytes(colours[rgba[i:i + 4]] for i in range(0, len(rgba), 4))
        rows = b"".join(b"\0" + index[y * width:(y + 1) * width] for y in range(height))
        palette = b"".join(c[:3] for c in colours)
        alpha = bytes(c[3] for c in colours)
        head = (chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
                chunk(b"PLTE", palette) + chunk(b"tRNS", alpha))
    else:
        rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
        head = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + head + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def icon(screen, size, times):
    width, height, pixels = screen
    x, y, w, h = ICON_PART
    pw, ph = 5 * times, 6 * times
    if x + w > width or y + h > height or w * pw > size or h * ph > size:
        fail(f"the icon's part does not fit a {size} icon")
    out = bytearray(size * size * 4)  # transparent but for the part of the screen
    left, top = (size - w * pw) // 2, (size - h * ph) // 2
    for iy in range(h * ph):
        row = (y + iy // ph) * width
        for ix in range(w * pw):
            at = (row + x + ix // pw) * 3
            to = ((top + iy) * size + left + ix) * 4
            out[to:to + 3] = pixels[at:at + 3]
            out[to + 3] = 255
    return png(size, size, bytes(out))


# The page's own scripts are sent without their comments and blanks, by emscripten's JavaScript
# optimizer (when it is there; else as they are).
MINIFIER = "/usr/share/emscripten/tools/acorn-optimizer.js"


def script(path):
    node = shutil.which("node")
    if node and os.path.isfile(MINIFIER):
        env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
        done = subprocess.run([node, MINIFIER, path, "minifyWhitespace"], env=env,
                              capture_output=True, check=False)
        if done.returncode == 0 and done.stdout:
            return done.stdout
        fail(f"{path}: {done.stderr.decode(errors='replace').strip()}")
    with open(path, "rb") as f:
        return f.read()


def page(html):
    """The page without the comments of its style sheet and its markup, and without the blanks
    that start its lines."""
    html = re.sub(r"/\*.*?\*/", "", html, flags=re.S)
    html = re.sub(r"<!--.*?-->", "", html, flags=re.S)
    return "\n".join(line.strip() for line in html.splitlines() if line.strip()) + "\n"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    tests = sys.argv[4:] == ["--tests"]
    if len(sys.argv) != 4 and not tests:
        fail("usage: finish_site.py SITE SOURCE_DIR ICON_SCREEN.ppm [--tests]")
    site, source, ppm = sys.argv[1:4]
    for name in ("skyward.js", "skyward.wasm", "font", "font-licence.txt"):
        if not os.path.isfile(os.path.join(site, name)):
            fail(f"{site}/{name} is missing")

    screen = read_ppm(ppm)
    icons = {}
    for size, times in ICON_SIZES.items():
        icons[f"icon-{size}.png"] = icon(screen, size, times)
        write(os.path.join(site, f"icon-{size}.png"), icons[f"icon-{size}.png"])

    with open(os.path.join(source, "manifest.webmanifest"), "rb") as f:
        manifest = f.read()
    write(os.path.join(site, "manifest.webmanifest"), manifest)
    page_js = script(os.path.join(source, "page.js"))
    write(os.path.join(site, "page.js"), page_js)
    audio_js = script(os.path.join(source, "audio.js"))
    write(os.path.join(site, "audio.js"), audio_js)
    with open(os.path.join(source, "index.html"), "r", encoding="utf-8") as f:
        index = page(f.read())
    if tests:
        marked = index.replace('<script src="page.js', '<script data-tests src="page.js', 1)
        if marked == index:
            fail("index.html: no page.js script to mark as the tests'")
        index = marked

    # The version: what every file of the game holds, so that a host may keep each for a year.
    digest = hashlib.sha256()
    for name in ("skyward.js", "skyward.wasm", "font", "font-licence.txt"):
        with open(os.path.join(site, name), "rb") as f:
            digest.update(f.read())
    for data in (page_js, audio_js, index.encode(), manifest, *icons.values()):
        digest.update(data)
    version = digest.hexdigest()[:12]
    write(os.path.join(site, "index.html"), index.replace("@VERSION@", version).encode())

    # The service worker keeps this version's files; its own text changes with the version, so
    # that the browser takes up the next one. The font's licence is not among them: it is kept
    # once read.
    files = ["./", f"page.js?v={version}", f"audio.js?v={version}", f"skyward.js?v={version}",
             f"skyward.wasm?v={version}", f"font?v={version}", "manifest.webmanifest", *icons]
    with open(os.path.join(source, "sw.js"), "r", encoding="utf-8") as f:
        worker = f.read()
    worker = worker.replace('"@VERSION@"', json.dumps(version)).replace(
        '["@FILES@"]', json.dumps(files))
    write(os.path.join(site, "sw.js"), worker.encode())

    for name in ("_headers", ".htaccess"):
        shutil.copyfile(os.path.join(source, "hosting", name), os.path.join(site, name))

    brotli = shutil.which("brotli", path="/usr/bin:/bin")
    for name in sorted(os.listdir(site)):
        path = os.path.join(site, name)
        if name.endswith((".gz", ".br")) or not os.path.isfile(path) or not name.endswith(COMPRESSED):
            continue
        if name == "version.txt":
            continue
        with open(path, "rb") as f:
            data = f.read()
        write(path + ".gz", gzip.compress(data, 9, mtime=0))
        if brotli:
            subprocess.run([brotli, "-f", "-q", "11", "-o", path + ".br", path], check=True)
        elif os.path.exists(path + ".br"):
            os.remove(path + ".br")
    write(os.path.join(site, "version.txt"), (version + "\n").encode())


if __name__ == "__main__":
    main()
