// What the page's browser tests share: the site served as a static host would, PNG and WAV files
// read, the headless runner run, pictures compared, Chromium and an X server started, the page
// held at a virtual time and typed into; and the tests that every engine runs alike: a game typed
// on the page against the headless runner, the first key after a long wait where the browser
// holds sound back, and the layout on a phone. A page here is Puppeteer's, or one that answers
// the same few calls (evaluate, waitForFunction, keyboard), as webdriver.mjs's does.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { before, describe, test } from "node:test";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What web/tests/run hands every test file: the published site, the tests' build of it beside it
// (whose program reads the test hook), and the native skyward.
export function sitesGiven() {
  const site = process.env.SKYWARD_SITE;
  const testSite = site + "-test";
  const binary = process.env.SKYWARD_BINARY;
  assert.ok(site && fs.existsSync(path.join(site, "index.html")), "SKYWARD_SITE: the built site");
  assert.ok(fs.existsSync(path.join(testSite, "index.html")), "the tests' site beside it");
  assert.ok(binary && fs.existsSync(binary), "SKYWARD_BINARY: the native skyward");
  return { site, testSite, binary };
}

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

// The samples of a mono 16-bit WAV file.
export function readWav(file) {
  const data = fs.readFileSync(file);
  for (let at = 12; at + 8 <= data.length; ) {
    const id = data.toString("latin1", at, at + 4);
    const length = data.readUInt32LE(at + 4);
    if (id === "data") return data.subarray(at + 8, at + 8 + length);
    at += 8 + length + (length & 1);
  }
  throw new Error(file + ": no data chunk");
}

// The headless runner (binary) on an input script for ms of virtual time, with these outputs;
// the script is written into the folder `work`.
export function headless(binary, work, script, ms, outputs) {
  const input = path.join(work, "input.txt");
  fs.writeFileSync(input, script);
  execFileSync(binary, ["--headless", "--input", input, "--run-for", String(ms), ...outputs], {
    stdio: ["ignore", "ignore", "inherit"],
  });
}

// The headless runner's screen after the script (as readPng has it).
export function headlessScreen(binary, work, script, ms, name = "screen") {
  const png = path.join(work, `${name}-${ms}.png`);
  headless(binary, work, script, ms, ["--screenshot", png]);
  return readPng(png);
}

// Until fn(...args) is true in the page, asked every `polling` ms through evaluate (a page's own
// evaluate): its value.
export async function pollFor(evaluate, fn, { timeout = 60000, polling = 100 } = {}, ...args) {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await evaluate(fn, ...args);
    if (value) return value;
    if (Date.now() >= until) throw new Error(`timed out after ${timeout} ms waiting for ${fn}`);
    await sleep(polling);
  }
}

// A Puppeteer page read without the user's gesture that Puppeteer's own evaluate lends the page
// (which lets it sound at once): only its keyboard is the user's.
export async function withoutGestures(page) {
  const session = await page.createCDPSession();
  const evaluate = async (fn, ...args) => {
    const { result, exceptionDetails } = await session.send("Runtime.evaluate", {
      expression: `(${fn}).apply(null, ${JSON.stringify(args)})`, awaitPromise: true, returnByValue: true,
    });
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  };
  return {
    keyboard: page.keyboard,
    evaluate,
    waitForFunction: (fn, options, ...args) => pollFor(evaluate, fn, options, ...args),
  };
}

// Headless Chromium for the tests, its profile in `work` (and any further switches). autoplay:
// its autoplay policy; the tests' default lets the page sound at once, and
// "document-user-activation-required" holds the sound back until the user's first key, as
// browsers do for their users.
export function launch(work, more = [], { autoplay = "no-user-gesture-required" } = {}) {
  const args = [...more, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--mute-audio",
    `--autoplay-policy=${autoplay}`, `--user-data-dir=${path.join(work, "profile")}`];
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

// Sets the page's viewport. Firefox ESR 140 (what a fresh Debian 12 root installs) lacks the
// orientation command that Puppeteer sends beside the size; the size itself is set all the same.
export async function setViewport(page, viewport) {
  try {
    await page.setViewport(viewport);
  } catch (e) {
    if (!/unknown command emulation\.setScreenOrientationOverride/.test(String(e))) throw e;
  }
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

// An X server of its own: the server picks a free display itself (-displayfd) and names it once
// it accepts connections, so that tests side by side never share one. Resolves with the server
// and its display (":N"); stop() ends it.
export async function startXvfb(screen = "1280x1024x24") {
  // It never resets as its last client leaves (-noreset), which would refuse the next a while.
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                "-noreset"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const exited = new Promise((resolve) => server.on("exit", resolve));
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) server.kill();
    await exited;
  };
  // The number comes as a whole line once the server takes connections; an end first, or a minute
  // without it (a hang), is a server that did not start.
  const number = await new Promise((resolve) => {
    let said = "";
    const guard = setTimeout(() => resolve(null), 60000);
    const done = (n) => {
      clearTimeout(guard);
      resolve(n);
    };
    server.stdio[3].on("data", (d) => {
      const n = (said += d).match(/^(\d+)\n/);
      if (n) done(n[1]);
    });
    exited.then(() => done(null));
  });
  if (number !== null) return { server, display: `:${number}`, stop };
  await stop();
  throw new Error("Xvfb did not start");
}

// Until the handicap prompt waits: virtual time past the splash, standing still.
export function waitForThePrompt(page) {
  return page.waitForFunction(() => {
    const now = skywardTest.now();
    const still = now > 3000 && now === window.lastNow;
    window.lastNow = now;
    return still;
  }, { timeout: 30000, polling: 500 });
}

// A game typed on the page (the tests' build, at 12:00:00.00 of virtual time), in an engine:
// its canvas at a few moments against the headless runner's pictures of the same keys at the
// same moments, and its sound against the headless runner's sound. open() resolves with
// { page, errors }; page.close() ends it, and errors holds the page's errors by then.
export function describeGame(engine, open, { binary, work }) {
  describe(`a game typed on the page, in ${engine}`, () => {
    // Handicap 0, warhead 4, into the battle; the sights go left and down, the interceptor fires,
    // and two missiles reach the ground by 15 s. (A key typed while the program waits comes at
    // the mark itself; one typed while it works, a millisecond after.)
    const keys = [
      [5001, ["0", "Enter"]], [6001, ["4"]], [7001, [" "]],
      ...[8000, 8150, 8300, 8450, 8600, 8750].map((t) => [t, ["ArrowLeft"]]),
      ...[8900, 9050, 9200, 9350, 9500, 9650, 9800].map((t) => [t, ["ArrowDown"]]),
      [10200, ["Escape"]],
    ];
    // The moments compared: the handicap typed, the key bindings, the sights on their way, the
    // burst growing, and after the ground bursts.
    const looks = [5500, 6500, 9100, 10300, 15000];
    const end = 15000;
    const pictures = new Map();
    let script = "", tones = "", samples = null, errors = [];

    before(async () => {
      const opened = await open();
      const page = opened.page;
      errors = opened.errors;
      try {
        const marks = [...new Set([...keys.map(([t]) => t), ...looks])].sort((a, b) => a - b);
        for (const mark of marks) {
          await holdAt(page, mark);
          for (const [, names] of keys.filter(([t]) => t === mark)) await typeKeys(page, names);
          if (looks.includes(mark)) pictures.set(mark, await canvasOf(page));
        }
        script = await page.evaluate(() => skywardTest.script());
        tones = await page.evaluate(() => skywardTest.tones());
        const wav = path.join(work, `sound-${engine}.wav`);
        headless(binary, work, script, end, ["--audio", wav]);
        const expected = readWav(wav);
        samples = {
          expected,
          page: Buffer.from(await page.evaluate((n) => skywardTest.samples(n), expected.length / 2),
            "base64"),
        };
      } finally {
        await page.close();
      }
    });

    test("the keys typed are recorded with the time of day the page was given", () => {
      assert.match(script, /^# skyward recording, format \d+, costs \d+; --clock 12:00:00\.00\n/);
      assert.match(script, /\n50\d\d 0\n50\d\d Enter\n/);
      assert.match(script, /\n102\d\d Esc\n$/);
      assert.deepEqual(errors, []);
    });

    for (const ms of looks) {
      test(`the canvas at ${ms} ms is the headless runner's picture`, () => {
        const png = headlessScreen(binary, work, script, ms, `${engine}-screen`);
        assert.equal(difference(pictures.get(ms), png), "");
      });
    }

    test("the sound is the headless runner's, sample for sample, ground bursts included", () => {
      const lines = tones.trim().split("\n").map((l) => l.split(" ").map(Number));
      // A ground burst: 31 tones of one tick each, rising from 54 to 144 Hz in steps of 3.
      const ramp = Array.from({ length: 31 }, (_, i) => 54 + 3 * i);
      const at = lines.findIndex(([, , f]) => f === 54);
      assert.ok(at >= 0, "a ground burst sounded");
      const burst = lines.slice(at, at + 31);
      assert.deepEqual(burst.map(([, , f]) => f), ramp);
      assert.ok(burst.every(([start, stop]) => stop - start === 65536), "one tick each");
      assert.ok(samples.expected.length > 48000 * 14 * 2, "the headless sound lasts the run");
      assert.ok(samples.page.equals(samples.expected), "the page's samples differ");
    });
  });
}

// The first key after a long wait, where the browser holds the sound back until a gesture: the
// published page (real time, no test hook) waits at the handicap prompt for waitMs with its sound
// suspended; then 3 and Enter must bring the briefing within withinMs, as at once. (The page
// must not take the time it stood waiting as time its sound owes.) The briefing is the headless
// runner's picture of it, waiting for the warhead.
// Returns how long after the key the briefing came, in milliseconds.
export async function firstKeyAfterAWait(page, { binary, work, waitMs = 15000, withinMs = 5000 }) {
  const briefing = headlessScreen(binary, work, "5000 3\n5000 Enter\n", 12000, "briefing");
  await page.evaluate((rgb) => (window.briefing = rgb), [...briefing.rgb]);
  await waitForThePrompt(page);
  assert.equal(await page.evaluate(() => skywardTest.audioState()), "suspended",
               "the browser holds the sound back until a key");
  // The wait itself is what is tested: the page stands at the prompt all along.
  await sleep(waitMs);
  const prompt = await page.evaluate(() => skywardTest.now());
  await typeKeys(page, ["3", "Enter"]);
  // Watched in the page itself, every few milliseconds: the title blinks, and the picture is the
  // headless runner's only while it shows.
  const seen = await page.evaluate((within) => new Promise((resolve) => {
    const from = performance.now();
    const look = () => {
      const p = skywardTest.picture(), rgb = window.briefing;
      let same = p.width * p.height * 3 === rgb.length;
      for (let i = 0; same && i < p.width * p.height; ++i) {
        for (let c = 0; c < 3; ++c) if (p.rgba[i * 4 + c] !== rgb[i * 3 + c]) same = false;
      }
      if (same || performance.now() - from > within) resolve(same ? performance.now() - from : -1);
      else setTimeout(look, 10);
    };
    look();
  }), withinMs);
  if (seen < 0) {
    const shown = difference(await canvasOf(page), briefing);
    const now = await page.evaluate(() => skywardTest.now());
    assert.fail(`no briefing ${withinMs} ms after 3 Enter, typed ${waitMs} ms into the prompt ` +
                `(virtual time ${prompt} ms then, ${now} ms now; ${shown})`);
  }
  await page.waitForFunction(() => skywardTest.audioState() === "running", { timeout: 10000 });
  return seen;
}

// The boxes of the play area's parts, in CSS pixels of the view, once the picture has been placed
// for the view as it is now.
export function touchLayoutOf(page) {
  return page.evaluate(async () => {
    // A change of place is laid out in one display frame (where the page sees it), and the
    // picture placed in the next.
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < 3; ++i) await frame();
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    const labelOf = (b) => b.getAttribute("aria-label") || b.innerText.trim();
    return {
      touch: document.documentElement.classList.contains("touch"),
      view: { width: innerWidth, height: innerHeight },
      canvas: box(document.getElementById("canvas")),
      screen: box(document.getElementById("screen")),
      keys: [...document.querySelectorAll("#bar button, #touch button")].filter(shown).map((b) =>
        ({ label: labelOf(b), touchAction: getComputedStyle(b).touchAction, ...box(b) })),
      small: !document.getElementById("small").hidden,
    };
  });
}

export const apart = (a, b) => a.x + a.width <= b.x + 0.01 || b.x + b.width <= a.x + 0.01 ||
                        a.y + a.height <= b.y + 0.01 || b.y + b.height <= a.y + 0.01;
export const onScreen = (b, view) => b.x >= -0.01 && b.y >= -0.01 && b.x + b.width <= view.width + 0.01 &&
                              b.y + b.height <= view.height + 0.01;
export const large = (b) => b.width >= 48 - 0.01 && b.height >= 48 - 0.01;
export const describeBox = (b) => `${b.label}: ${b.width.toFixed(1)}x${b.height.toFixed(1)} at ` +
                           `${b.x.toFixed(1)},${b.y.toFixed(1)}`;
export const keyLabels = ["Up", "Left", "Right", "Down", "Y", "N", "Enter", "Fire", ..."0123456789"];

// What a layout breaks of the rules, one line each (nothing: it keeps them all).
export function touchLayoutFaults(layout) {
  const faults = [];
  const { view, canvas, keys } = layout;
  if (!layout.touch) faults.push("not laid out for touch");
  const labels = keys.map((k) => k.label);
  for (const label of [...keyLabels, "Pause"]) {
    if (!labels.includes(label)) faults.push(`no ${label} shown`);
  }
  if (!labels.some((l) => /^(Exit )?full/i.test(l))) faults.push("no button for fullscreen");
  for (const [i, a] of keys.entries()) {
    if (!large(a)) faults.push(`too small: ${describeBox(a)}`);
    if (!onScreen(a, view)) faults.push(`off the screen: ${describeBox(a)}`);
    if (!apart(a, canvas)) faults.push(`over the picture: ${describeBox(a)}`);
    for (const b of keys.slice(i + 1)) if (!apart(a, b)) faults.push(`${a.label} on ${b.label}`);
    if (keyLabels.includes(a.label) && a.touchAction !== "none") {
      faults.push(`${a.label} scrolls or zooms under a finger (${a.touchAction})`);
    }
  }
  if (Math.abs(canvas.width / canvas.height - 4 / 3) > 0.01) {
    faults.push(`the picture is not 4:3: ${canvas.width}x${canvas.height}`);
  }
  // The largest 4:3 picture the view could hold, and how much of it the keys leave.
  const largest = Math.min(view.width, (view.height * 4) / 3);
  const share = (canvas.width * canvas.width) / (largest * largest);
  if (share < (layout.share ?? 0.6)) {
    faults.push(`the picture ${canvas.width.toFixed(1)}x${canvas.height.toFixed(1)} is ` +
                `${(share * 100).toFixed(0)}% of the largest, ${largest.toFixed(1)} wide`);
  }
  const { screen } = layout;
  if (canvas.width < screen.width - 1 && canvas.height < screen.height - 1) {
    faults.push(`the picture ${canvas.width}x${canvas.height} does not fill its place ` +
                `${screen.width}x${screen.height}`);
  }
  if (layout.small) faults.push("the page says the window is too small");
  return faults;
}
