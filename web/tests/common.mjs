// What the page's browser tests share: the site served as a static host would, PNG files read,
// pictures compared, Chromium started, and the page held at a virtual time and typed into.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";

// The site, served as any static host would.
export const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
// extra: more folders, served under their names (/name/...).
export function serve(folder, extra = {}) {
  const dir = path.resolve(folder);
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const [, first, ...rest] = name.split("/");
    const root = first in extra ? path.resolve(extra[first]) : dir;
    const file = first in extra ? path.join(root, ...rest)
                                : path.join(dir, name === "/" ? "index.html" : name);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// A PNG as the headless runner writes it (a palette of 2 or 4 bits a pixel) or as the browser
// does (8-bit RGBA), or 8-bit RGB: rows of filtered bytes, inflated; the colours come back as RGB.
export function readPng(file) {
  return decodePng(fs.readFileSync(file));
}
export function decodePng(data) {
  let at = 8, width = 0, height = 0, depth = 8, colour = 2, palette = null;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString("latin1", at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      [depth, colour] = [body[8], body[9]];
      assert.ok(((colour === 2 || colour === 6) && depth === 8) || colour === 3,
        "8-bit RGB or RGBA, or a palette");
      assert.equal(body[12], 0, "not interlaced");
    } else if (type === "PLTE") {
      palette = body;
    } else if (type === "IDAT") {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const channels = colour === 6 ? 4 : colour === 2 ? 3 : 1;
  const stride = Math.ceil((width * channels * depth) / 8);
  const bpp = Math.max(1, (channels * depth) >> 3);
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? pixels[y * stride + x - bpp] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? pixels[(y - 1) * stride + x - bpp] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (line[x] + p) & 255;
    }
  }
  if (colour === 2) return { width, height, rgb: pixels };
  const rgb = Buffer.alloc(width * height * 3);
  if (colour === 6) {
    for (let i = 0; i < width * height; ++i) pixels.copy(rgb, i * 3, i * 4, i * 4 + 3);
    return { width, height, rgb };
  }
  // Colour numbers, the leftmost pixel in the high bits of its byte, looked up in the palette.
  const perByte = 8 / depth, mask = (1 << depth) - 1;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const byte = pixels[y * stride + Math.floor(x / perByte)];
      const n = (byte >> ((perByte - 1 - (x % perByte)) * depth)) & mask;
      palette.copy(rgb, (y * width + x) * 3, n * 3, n * 3 + 3);
    }
  }
  return { width, height, rgb };
}

// Where two pictures differ: a count and the first few places.
export function difference(canvas, png) {
  if (canvas.width !== png.width || canvas.height !== png.height) {
    return `size ${canvas.width}x${canvas.height}, expected ${png.width}x${png.height}`;
  }
  const places = [];
  let count = 0;
  for (let i = 0; i < png.width * png.height; ++i) {
    const [r, g, b] = [canvas.rgba[i * 4], canvas.rgba[i * 4 + 1], canvas.rgba[i * 4 + 2]];
    if (r !== png.rgb[i * 3] || g !== png.rgb[i * 3 + 1] || b !== png.rgb[i * 3 + 2]) {
      if (++count <= 5) places.push(`(${i % png.width}, ${Math.floor(i / png.width)})`);
    }
  }
  return count === 0 ? "" : `${count} pixels differ, first at ${places.join(" ")}`;
}

// Headless Chromium for the tests, its profile in `work` (and any further switches).
export function launch(work, more = []) {
  const args = [...more, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--mute-audio",
    "--autoplay-policy=no-user-gesture-required", `--user-data-dir=${path.join(work, "profile")}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
}

// The screen as the page last drew it (its canvas shows it enlarged by whole pixels).
export function canvasOf(page) {
  return page.evaluate(() => skywardTest.picture());
}

// Lets the page run to a virtual time and waits until it is held there.
export async function holdAt(page, ms) {
  await page.evaluate((t) => skywardTest.runTo(t), ms);
  await page.waitForFunction((t) => skywardTest.heldAt() === t, {}, ms);
}

// Types keys by their names: one character, a key name, or Control+ a character.
export async function typeKeys(page, names) {
  for (const name of names) {
    if (name.startsWith("Control+")) {
      await page.keyboard.down("Control");
      await page.keyboard.press(name.slice(8));
      await page.keyboard.up("Control");
    } else if (name.length === 1) {
      await page.keyboard.type(name);
    } else {
      await page.keyboard.press(name);
    }
  }
}

