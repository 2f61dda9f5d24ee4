// The web page in headless Chromium: a short game typed on its keyboard, its canvas compared with
// the headless runner's pictures of the same keys at the same moments, and its sound with the
// headless runner's sound; then the page as a player sees it, on a desktop and on a phone, when
// its files cannot be had, without the network, and as ./play --web serves it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import zlib from "node:zlib";
import puppeteer, { KnownDevices } from "puppeteer-core";
import { canvasOf, decodePng, describeGame, difference, firstKeyAfterAWait,
         headless as runHeadless, holdAt, launch, readPng, setViewport, sitesGiven, touchLayoutOf,
         typeKeys, waitForThePrompt, withoutGestures } from "./common.mjs";

const { site, testSite, binary } = sitesGiven();
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "skyward-web-"));

// The site, served as any static host would.
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".webmanifest": "application/manifest+json", ".png": "image/png", ".txt": "text/plain" };
// withheld: names of files answered with 404, as if they were missing.
function serve(folder, withheld = new Set()) {
  const dir = path.resolve(folder);
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = path.join(dir, name === "/" ? "index.html" : name);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory() ||
        withheld.has(path.basename(file))) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const headless = (script, ms, outputs) => runHeadless(binary, work, script, ms, outputs);

const withheld = new Set();  // files the tests' server pretends not to have
let server, testServer, browser, firefox, base, testBase;

// Firefox ESR, driven over WebDriver BiDi, started when a test first asks for it.
async function firefoxBrowser() {
  firefox ??= await puppeteer.launch({
    browser: "firefox", executablePath: process.env.SKYWARD_FIREFOX || "/usr/bin/firefox-esr",
    headless: true,
    defaultViewport: null,  // an older ESR (140) has no screen orientation to set with a viewport
    extraPrefsFirefox: { "media.autoplay.default": 0, "media.autoplay.blocking_policy": 0 },
  });
  return firefox;
}
before(async () => {
  server = await serve(site, withheld);
  base = `http://127.0.0.1:${server.address().port}/`;
  testServer = await serve(testSite, withheld);
  testBase = `http://127.0.0.1:${testServer.address().port}/`;
  browser = await launch(work);
});
after(async () => {
  await firefox?.close();
  await browser?.close();
  server?.close();
  testServer?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Each page in a browser context of its own, so that no page finds another's service worker or
// cache. The query "?test=..." opens the tests' build. fontBody: what the page gets for its font
// instead of the file (nothing: the file). device: a phone to emulate.
// on: the browser (Chromium unless named).
// replayBody: what the page gets for /replay.txt ("missing": nothing there).
async function openPage(query = "", { fontBody = null, replayBody = null, started = true, device = null,
                                      on = null } = {}) {
  const context = await (on || browser).createBrowserContext();
  const page = await context.newPage();
  const close = page.close.bind(page);
  page.close = async () => {
    await close();
    await context.close();
  };
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (fontBody !== null || replayBody !== null) {
    const bodies = { "/font": fontBody, "/replay.txt": replayBody };
    await page.setRequestInterception(true);
    page.on("request", (request) => {
      const body = bodies[new URL(request.url()).pathname];
      if (body === undefined || body === null) return request.continue();
      if (body === "missing") return request.respond({ status: 404, body: "" });
      return request.respond({ status: 200, contentType: "application/octet-stream", body });
    });
  }
  if (device) await page.emulate(device);
  else await setViewport(page, { width: 1000, height: 800 });
  await page.goto((query.startsWith("?test=") ? testBase : base) + query, { waitUntil: "load" });
  if (started) await page.waitForFunction(() => skywardTest.now() >= 0);
  return { page, errors };
}

const messageOf = (page) =>
  page.waitForFunction(() => {
    const m = document.getElementById("message");
    return !m.hidden && m.textContent;
  }).then((handle) => handle.jsonValue());

for (const engine of ["Chromium", "Firefox ESR"]) {
  describeGame(engine, async () => openPage("?test=12:00:00.00",
    { on: engine === "Chromium" ? browser : await firefoxBrowser() }), { binary, work });
}

// Where the browser holds the sound back until a gesture, as it does unless told otherwise: the
// page's first key after a long wait at the prompt (webkit.test.mjs has the same in WebKit).
describe("in a Chromium that holds the sound back until a key", () => {
  test("3 Enter typed 15 s into the handicap prompt brings the briefing at once", async (t) => {
    const held = await launch(path.join(work, "gesture"), [],
                              { autoplay: "document-user-activation-required" });
    try {
      const page = await held.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await page.goto(base, { waitUntil: "load" });
      const ms = await firstKeyAfterAWait(await withoutGestures(page), { binary, work });
      t.diagnostic(`the briefing ${ms.toFixed(0)} ms after the key`);
      assert.deepEqual(errors, []);
    } finally {
      await held.close();
    }
  });
});

describe("the page as a player sees it", () => {
  test("the canvas shows the screen 4:3, as large as the tab allows, enlarged by whole pixels", async () => {
    // Device pixels per CSS pixel, and the tab's size.
    for (const [ratio, width, height] of [[1, 1000, 800], [2, 1000, 800], [1.5, 853, 700], [1, 660, 620]]) {
      const { page, errors } = await openPage("?test=12:00:00.00");
      await page.setViewport({ width, height, deviceScaleFactor: ratio });
      await holdAt(page, 5000);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const shown = await page.evaluate(() => {
        const canvas = document.getElementById("canvas");
        const box = canvas.getBoundingClientRect();
        const image = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
        return { width: canvas.width, height: canvas.height, rgba: Array.from(image.data),
                 box: [box.left, box.top, box.width, box.height], space: innerWidth,
                 rendering: getComputedStyle(canvas).imageRendering };
      });
      const picture = await canvasOf(page);
      const where = `at ${width}x${height}, ${ratio} device pixels a pixel`;
      assert.deepEqual([picture.width, picture.height], [320, 200]);
      const [left, top, w, h] = shown.box.map((v) => v * ratio);
      // (Layout keeps 64ths of a CSS pixel: a little off at 1.5, which the browser's own
      // snapping to device pixels takes up.)
      assert.ok([left, top, w, h].every((v) => Math.abs(v - Math.round(v)) < 0.05),
                `on whole device pixels ${where}: ${[left, top, w, h]}`);
      assert.ok(Math.abs(w / h - 4 / 3) < 0.01, `4:3 ${where}`);
      assert.ok(shown.box[2] >= shown.space - 2 || shown.box[3] >= height - 200, `as large as fits ${where}`);
      // Whole pixels: the smallest whole enlargement that reaches the place, each screen pixel a
      // block of the same colour; brought down smoothly unless it is the place's size itself.
      const kx = shown.width / 320, ky = shown.height / 200;
      assert.ok(Number.isInteger(kx) && Number.isInteger(ky), `whole factors ${kx} ${ky} ${where}`);
      assert.ok(shown.width >= Math.round(w) && (kx - 1) * 320 < Math.round(w), `the smallest across ${where}`);
      assert.ok(shown.height >= Math.round(h) && (ky - 1) * 200 < Math.round(h), `the smallest down ${where}`);
      let wrong = 0;
      for (let y = 0; y < shown.height; ++y) {
        for (let x = 0; x < shown.width; ++x) {
          const from = (Math.floor(y / ky) * 320 + Math.floor(x / kx)) * 4, to = (y * shown.width + x) * 4;
          for (let c = 0; c < 3; ++c) if (shown.rgba[to + c] !== picture.rgba[from + c]) ++wrong;
        }
      }
      assert.equal(wrong, 0, `the enlargement ${where}`);
      const exact = shown.width === Math.round(w) && shown.height === Math.round(h);
      assert.equal(shown.rendering, exact ? "pixelated" : "auto", where);
      assert.deepEqual(errors, []);
      await page.close();
    }
    // The font's licence is there, linked from the page.
    const { page } = await openPage();
    const licence = await page.evaluate(async () => {
      const link = [...document.querySelectorAll("a")].find((a) => /licen/i.test(a.textContent));
      const r = await fetch(link.href);
      return r.ok ? await r.text() : "";
    });
    assert.match(licence, /GNU General Public License/);
    await page.close();
  });

  test("played for real, virtual time keeps in step with real time, one picture a display frame at most", async () => {
    const { page, errors } = await openPage();
    const before = await page.evaluate(() => [skywardTest.now(), performance.now()]);
    // The display's frames in the same 2 s, against the pictures shown.
    const shown = await page.evaluate(() => new Promise((resolve) => {
      const from = performance.now();
      let frames = 0;
      const frame = () => {
        ++frames;
        if (performance.now() - from < 2000) requestAnimationFrame(frame);
        else resolve({ frames, pictures: skywardTest.timing.pictures.filter((t) => t >= from).length });
      };
      requestAnimationFrame(frame);
    }));
    const later = await page.evaluate(() => [skywardTest.now(), performance.now()]);
    const virtual = later[0] - before[0], real = later[1] - before[1];
    // Loose bounds: a page that never slept would run far ahead, one that stalled would stop.
    assert.ok(virtual > real * 0.5 && virtual < real * 1.3, `virtual ${virtual} ms, real ${real} ms`);
    assert.ok(shown.pictures > 0 && shown.pictures <= shown.frames + 1,
              `${shown.pictures} pictures in ${shown.frames} frames`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the page tells when the font cannot be had, and does not start", async () => {
    const cases = [
      ["missing", /could not start: font: could not be fetched/],
      ["not a font at all", /could not start: font: not a PSF font/],
      [Buffer.from([0x36, 0x04, 0x00, 0x08, 1, 2, 3]), /could not start: font: truncated glyph data/],
    ];
    for (const [fontBody, expected] of cases) {
      const { page, errors } = await openPage("", { fontBody, started: false });
      assert.match(await messageOf(page), expected);
      assert.equal(await page.evaluate(() => skywardTest.now()), -1);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a recording to replay that cannot be had or read is named, and the game does not start",
    async () => {
      const cases = [
        ["missing", /could not start: replay: could not be fetched/],
        ["5000 Enter\nnot a line\n", /could not start: replay: line 2: /],
        ["# skyward recording, format 2, costs 99; --clock 12:00:00.00\n5000 Enter\n",
         /could not start: replay: recorded with revision 99 of the cost table/],
      ];
      for (const [replayBody, expected] of cases) {
        const { page, errors } = await openPage("?replay=replay.txt", { replayBody, started: false });
        assert.match(await messageOf(page), expected);
        assert.equal(await page.evaluate(() => skywardTest.now()), -1);
        assert.deepEqual(errors, []);
        await page.close();
      }
    });

  test("when the program ends, or stops, the page says so, and Play again starts a fresh run", async () => {
    const cases = [
      // N at the end screen after a defeat: the program's own end.
      [[[5000, ["0", "Enter"]], [6000, ["4"]], [7000, [" "]], [28000, ["n"]]],
       "The program has ended."],
      // Ctrl-Break at the handicap prompt stops the program; its message stays on the screen
      // until a key is pressed.
      [[[5000, ["Control+Pause"]], [60000, ["q"]]], "The program stopped: *Break*."],
    ];
    for (const [keys, expected] of cases) {
      const { page, errors } = await openPage("?test=12:00:00.00");
      for (const [mark, names] of keys) {
        await holdAt(page, mark);
        if (mark === 60000) {
          assert.ok(await page.$eval("#notice", (m) => m.hidden), "held until a key");
          assert.notEqual(await page.evaluate(() => skywardTest.now()), -1);
        }
        await typeKeys(page, names);
      }
      await page.evaluate(() => skywardTest.runTo(60000));
      assert.equal(await messageOf(page), expected);
      assert.equal(await page.evaluate(() => skywardTest.now()), -1);
      assert.equal(await page.$eval("#again", (b) => b.hidden || document.activeElement !== b), false,
                   "Play again shown, and focused");
      // Play again: a new run from its splash, without a reload; its keys are its own.
      await page.evaluate(() => (window.sameDocument = true));
      await page.click("#again");
      await page.waitForFunction(() => skywardTest.now() >= 0);
      assert.equal(await page.$eval("#notice", (n) => n.hidden), true);
      await holdAt(page, 5000);
      await typeKeys(page, ["7", "Enter"]);
      await holdAt(page, 5500);
      const again = await page.evaluate(() => skywardTest.script());
      assert.match(again, /^# skyward recording[^\n]*\n50\d\d 7\n50\d\d Enter\n$/);
      const shot = path.join(work, "again.png");
      headless(again, 5500, ["--screenshot", shot]);
      assert.equal(difference(await canvasOf(page), readPng(shot)), "");
      assert.equal(await page.evaluate(() => window.sameDocument), true);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  // At the handicap prompt, digits typed one at a time, each once the program has taken the one
  // before (it woke for it and its clock moved on, or its screen changed), until the line is
  // longer than the line input takes and a tone sounds. Typed at once they would fill the
  // machine's key queue, which drops what it cannot hold.
  async function typeUntilATone(page) {
    await page.evaluate(() => {
      window.lookOf = () => {
        const rgba = skywardTest.picture().rgba;
        let h = 0;
        for (let i = 0; i < rgba.length; i += 4) h = (h * 31 + rgba[i] + 7 * rgba[i + 1] + 49 * rgba[i + 2]) | 0;
        return h;
      };
    });
    for (let n = 0; n < 300; ++n) {
      const before = await page.evaluate(() => [skywardTest.now(), lookOf()]);
      await page.keyboard.type("1");
      const what = await page.waitForFunction(([now, look]) => {
        if (skywardTest.sound.peak > 0.2) return "tone";
        return skywardTest.now() !== now || lookOf() !== look ? "taken" : false;
      }, { polling: "raf" }, before);
      if ((await what.jsonValue()) === "tone") return;
    }
    assert.fail("no tone after 300 digits");
  }

  test("on a page that is not secure (no worklets), a tone sounds through a script processor", async () => {
    // A name of the tests' own for this machine: a page from it is not a secure one, as a page
    // sent over plain http from another host is not.
    const insecure = await launch(path.join(work, "insecure"),
      ["--host-resolver-rules=MAP skyward.test 127.0.0.1"]);
    try {
      const page = await insecure.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      const url = new URL(base);
      url.hostname = "skyward.test";
      await page.goto(url.href, { waitUntil: "load" });
      assert.equal(await page.evaluate(() => window.isSecureContext), false);
      await waitForThePrompt(page);
      await typeUntilATone(page);
      assert.equal(await page.$eval("#soundoff", (n) => n.textContent.includes("No sound")), false);
      assert.deepEqual(errors, []);
    } finally {
      await insecure.close();
    }
  });

  test("a tone sounds through the page's audio, and the mute button silences it", async () => {
    const { page, errors } = await openPage();
    // At the handicap prompt (where virtual time stands still while the program waits) a line
    // longer than the line input takes beeps.
    await waitForThePrompt(page);
    await typeUntilATone(page);
    assert.ok((await page.evaluate(() => skywardTest.sound.blocks)) > 0);
    // The sound button, as Ctrl+M, turns the game's sound off and on again; Page Down is quieter.
    await page.click("#mute");
    await page.waitForFunction(() => document.getElementById("mute").textContent === "Sound off");
    await page.keyboard.down("Control");
    await page.keyboard.press("m");
    await page.keyboard.up("Control");
    await page.keyboard.press("PageDown");
    await page.waitForFunction(
      () => document.getElementById("mute").textContent === "Sound on (90%)");
    assert.equal(await page.evaluate(() => skywardTest.audioState()), "running");
    assert.deepEqual(errors, []);
    await page.close();
  });

  for (const engine of ["Chromium", "Firefox ESR"]) {
    test(`in ${engine}, the sound and the pause on blur are kept to the next visit; damaged, the defaults`, async () => {
      const on = engine === "Chromium" ? browser : await firefoxBrowser();
      const { page, errors } = await openPage("", { on });
      const soundIs = (text) => page.waitForFunction(
        (t) => document.getElementById("mute").textContent === t, {}, text);
      const started = () => page.waitForFunction(() => skywardTest.now() >= 0);
      await soundIs("Sound on (100%)");
      await page.keyboard.press("PageDown");
      await page.keyboard.press("PageDown");
      await soundIs("Sound on (80%)");
      await page.click("#mute");
      await soundIs("Sound off");
      await page.reload({ waitUntil: "load" });
      await started();
      await soundIs("Sound off");
      await page.keyboard.down("Control");
      await page.keyboard.press("m");
      await page.keyboard.up("Control");
      await soundIs("Sound on (80%)");
      // What the storage holds is the page's own text: another value there is none.
      for (const [volume, muted] of [["loud", "maybe"], ["101", "1"], ["-5", "yes"], ["", ""]]) {
        await page.evaluate((v, m) => {
          localStorage.setItem("skyward-volume", v);
          localStorage.setItem("skyward-muted", m);
        }, volume, muted);
        await page.reload({ waitUntil: "load" });
        await started();
        await soundIs("Sound on (100%)");
      }
      // The address's choice of the pause on blur is kept; an address without one takes it.
      await page.goto(base + "?pause-on-blur=0", { waitUntil: "load" });
      await started();
      await page.goto(base, { waitUntil: "load" });
      await started();
      assert.equal(await page.evaluate(() => Module.pauseOnBlur), "0");
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("where the browser keeps nothing (its storage throws), the page plays all the same", async () => {
    const context = await browser.createBrowserContext();
    try {
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await page.evaluateOnNewDocument(() => {
        Object.defineProperty(window, "localStorage", {
          configurable: true,
          get() {
            throw new DOMException("The operation is insecure.", "SecurityError");
          },
        });
      });
      await setViewport(page, { width: 1000, height: 800 });
      await page.goto(base + "?pause-on-blur=0", { waitUntil: "load" });
      await page.waitForFunction(() => skywardTest.now() >= 0);
      assert.equal(await page.evaluate(() => {
        try {
          return typeof localStorage;
        } catch (e) {
          return e.name;
        }
      }), "SecurityError");
      await page.keyboard.press("PageDown");
      await page.waitForFunction(
        () => document.getElementById("mute").textContent === "Sound on (90%)");
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("the sound plays through an audio worklet at the device's rate; blocked, the page says so", async () => {
    const { page, errors } = await openPage();
    // The sound comes up once the first picture is there.
    await page.waitForFunction(() => skywardTest.audioState() === "running");
    assert.equal(await page.$eval("#soundoff", (b) => b.hidden), true, "no notice while it plays");
    const rate = await page.evaluate(() => Module.audioRate());
    assert.ok(rate >= 8000, `the device's rate ${rate}`);
    await page.close();
    // A browser that keeps the sound off until it is allowed (and says so).
    const context = await browser.createBrowserContext();
    const blocked = await context.newPage();
    await blocked.evaluateOnNewDocument(() => {
      Object.defineProperty(AudioContext.prototype, "state", { get: () => "suspended" });
      AudioContext.prototype.resume = () => Promise.resolve();
      navigator.getAutoplayPolicy = () => "disallowed";
    });
    await blocked.goto(base, { waitUntil: "load" });
    await blocked.waitForFunction(() => !document.getElementById("soundoff").hidden);
    await blocked.keyboard.press("x");
    assert.match(await blocked.$eval("#soundoff", (b) => (b.hidden ? "" : b.textContent)),
                 /Sound is off: tap here, or press a key, to turn it on/);
    await context.close();
    assert.deepEqual(errors, []);
  });

  test("F11 shows the play area fullscreen, the picture alone, where Esc still reaches the game", async () => {
    const { page, errors } = await openPage("?test=00:00:00.00");
    await holdAt(page, 5000);
    await watchHint(page);
    await page.keyboard.press("F11");
    // The page hears of it (its fullscreenchange) a display frame after the element is set.
    await page.waitForFunction(() => document.fullscreenElement !== null &&
                                     !document.getElementById("hint").hidden);
    assert.equal(await page.evaluate(() => document.fullscreenElement.id), "play");
    assert.equal(await page.$eval("#bar", (b) => getComputedStyle(b).display), "none");
    await hintShown(page, /Hold Esc/);
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.fullscreenElement?.id), "play");
    await page.keyboard.press("F11");
    await page.waitForFunction(() => document.fullscreenElement === null);
    // F11 is the page's own key; Esc is the game's.
    assert.match(await page.evaluate(() => skywardTest.script()), /\n50\d\d Esc\n$/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a file that cannot be had: a message saying which, and Try again loads the page again", async () => {
    const cases = [
      ["skyward.wasm", /^The game could not be loaded: .*skyward\.wasm.*try again\.$/],
      ["skyward.js", /^The game could not be loaded: skyward\.js could not be fetched\./],
    ];
    for (const [file, expected] of cases) {
      withheld.add(file);
      const { page } = await openPage("", { started: false });
      try {
        assert.match(await messageOf(page), expected);
        assert.equal(await page.$eval("#status", (s) => s.hidden), true, "no longer Loading");
        assert.equal(await page.$eval("#retry", (b) => b.hidden), false);
        withheld.delete(file);
        await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#retry")]);
        await page.waitForFunction(() => skywardTest.timing.firstPicture !== null);
        assert.equal(await page.$eval("#notice", (n) => n.hidden), true);
      } finally {
        withheld.delete(file);
        await page.close();
      }
    }
  });

  test("without its own script the page says so; without JavaScript it says what it needs", async () => {
    withheld.add("page.js");
    const context = await browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.goto(base, { waitUntil: "load" });
      await page.waitForFunction(() => /page\.js could not be fetched/.test(
        document.getElementById("status").textContent));
      withheld.delete("page.js");
      const off = await context.newPage();
      await off.setJavaScriptEnabled(false);
      await off.goto(base, { waitUntil: "load" });
      assert.match(await off.$eval("noscript", (n) => n.textContent), /needs JavaScript/);
    } finally {
      withheld.delete("page.js");
      await context.close();
    }
  });

  test("without the network, a reload and a second visit start the game from the copy kept, the licence once read", async () => {
    const own = await serve(site);
    const address = `http://127.0.0.1:${own.address().port}/`;
    const context = await browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.goto(address, { waitUntil: "load" });
      await page.waitForFunction(() => skywardTest.now() >= 0);
      await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active.state === "activated");
      // The font's licence is not kept at once (a first visit need not fetch it), but once read.
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
      const licenceKept = () => page.evaluate(async () => Boolean(await caches.match("font-licence.txt")));
      assert.equal(await licenceKept(), false);
      await page.evaluate(() => fetch("font-licence.txt").then((r) => r.text()));
      await page.waitForFunction(async () => Boolean(await caches.match("font-licence.txt")));
      // The network cut: the page offline, and the server gone.
      await page.setOfflineMode(true);
      own.close();
      own.closeAllConnections();
      await page.reload({ waitUntil: "load" });
      await page.waitForFunction(() => skywardTest.timing.firstPicture !== null && skywardTest.now() >= 0);
      const again = await context.newPage();
      await again.setOfflineMode(true);
      await again.goto(address, { waitUntil: "load" });
      await again.waitForFunction(() => skywardTest.timing.firstPicture !== null && skywardTest.now() >= 0);
      await again.goto(address + "font-licence.txt", { waitUntil: "load" });
      assert.match(await again.evaluate(() => document.body.textContent), /GNU General Public License/);
    } finally {
      await context.close();
      own.close();
    }
  });

  test("Tab and Shift+Tab reach the page's buttons, whose keys are theirs; Ctrl+C is the browser's", async () => {
    const { page, errors } = await openPage("?test=12:00:00.00");
    await holdAt(page, 5000);
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
    assert.equal(await focused(), "play");
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "fullscreen");
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "pause");
    await page.keyboard.type("12");  // on a button: not the game's
    await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.up("Shift");
    assert.equal(await focused(), "play");
    await typeKeys(page, ["Control+c", "3"]);
    await holdAt(page, 5500);
    assert.match(await page.evaluate(() => skywardTest.script()), /\n50\d\d 3\n$/);
    // The licence link is reached too.
    let reached = false;
    for (let i = 0; i < 12 && !reached; ++i) {
      await page.keyboard.press("Tab");
      reached = await page.evaluate(() => document.activeElement.tagName === "A");
    }
    assert.ok(reached, "the licence link");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the published page has no test hook: ?test= neither holds nor sets its clock", async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(base + "?test=12:00:00.00", { waitUntil: "load" });
    await page.waitForFunction(() => skywardTest.now() >= 0);
    const exports = await page.evaluate(() => Object.keys(Module).filter((k) => /_test_/.test(k)));
    assert.deepEqual(exports, []);
    // Virtual time runs (the tests' build would hold it at 0).
    await page.waitForFunction(() => skywardTest.now() > 300);
    await context.close();
  });
});

// The hint as it was last shown, watched from before fullscreen comes: it is shown once the
// browser says fullscreen came, a moment after fullscreenElement is set, and it hides again a
// few seconds later, which a slow machine may be slower than.
async function watchHint(page) {
  await page.evaluate(() => {
    const hint = document.getElementById("hint");
    window.hintShown = "";
    new MutationObserver(() => (window.hintShown = hint.hidden ? window.hintShown : hint.textContent))
      .observe(hint, { attributes: true, childList: true, characterData: true, subtree: true });
  });
}
const hintShown = (page, pattern) =>
  page.waitForFunction((p) => new RegExp(p).test(window.hintShown), {}, pattern.source);

// Taps a touch key by its label.
async function tap(page, label) {
  const [button] = await page.$$(
    `xpath/.//div[@id="touch"]//button[normalize-space()="${label}" or @aria-label="${label}"]`);
  assert.ok(button, `a touch key ${label}`);
  await button.tap();
}

describe("on a phone, with taps alone", () => {
  const phone = KnownDevices["Pixel 5"];
  const across = { ...phone, viewport: { ...phone.viewport, width: phone.viewport.height,
                                          height: phone.viewport.width, isLandscape: true } };
  for (const [name, device] of [["upright", phone], ["across", across]]) {
    test(`${name}: a game started, steered and fired with taps, in and out of fullscreen`, async () => {
      const { page, errors } = await openPage("?test=12:00:00.00", { device });
      await holdAt(page, 5000);
      await tap(page, "0");
      await tap(page, "Enter");
      await holdAt(page, 6000);
      await tap(page, "4");
      await holdAt(page, 7000);
      await tap(page, "Enter");
      // Fullscreen takes the play area, its keys with it, and tells how to leave it.
      await watchHint(page);
      await page.tap("#fullscreen");
      await page.waitForFunction(() => document.fullscreenElement !== null &&
                                       !document.getElementById("hint").hidden);
      assert.equal(await page.evaluate(() => document.fullscreenElement.id), "play");
      await hintShown(page, /Tap Exit fullscreen/);
      const full = await touchLayoutOf(page);
      assert.ok(full.keys.some((b) => b.label === "Fire"), "the keys in fullscreen");
      await holdAt(page, 8000);
      // An arrow held types its key again and again, as a held key does (first after 300 ms,
      // then every 60 ms: never sooner), held here until it has typed four.
      await page.evaluate(() => {
        const key = Module._skyward_key;
        window.keysSent = 0;
        Module._skyward_key = (...args) => (++window.keysSent, key(...args));
      });
      const lefts = () => page.evaluate(() => skywardTest.script().match(/ Left\n/g)?.length ?? 0);
      const left = await page.$(`xpath/.//div[@id="touch"]//button[@aria-label="Left"]`);
      const box = await left.boundingBox();
      const from = Date.now();
      await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForFunction(() => window.keysSent >= 4);
      await page.touchscreen.touchEnd();
      const held = Date.now() - from;
      const sent = await page.evaluate(() => window.keysSent);
      assert.ok(sent <= 2 + Math.max(0, held - 300) / 60, `${sent} Lefts in ${held} ms`);
      await page.waitForFunction((n) => skywardTest.script().match(/ Left\n/g)?.length === n, {}, sent);
      await holdAt(page, 8200);
      const later = await lefts();
      assert.equal(later, sent, "no Left after the finger lifts");
      await page.tap("#fullscreen");
      await page.waitForFunction(() => document.fullscreenElement === null);
      await tap(page, "Up");
      await holdAt(page, 9000);
      await tap(page, "Fire");
      await holdAt(page, 9100);
      const script = await page.evaluate(() => skywardTest.script());
      assert.match(script, /\n50\d\d 0\n50\d\d Enter\n60\d\d 4\n70\d\d Enter\n(80\d\d Left\n)+82\d\d Up\n90\d\d Esc\n$/);
      // What the taps did is what the same keys do headless.
      const shot = path.join(work, `phone-${name}.png`);
      fs.writeFileSync(path.join(work, "phone.txt"), script);
      headless(script, 9100, ["--screenshot", shot]);
      assert.equal(difference(await canvasOf(page), readPng(shot)), "");
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

describe("./play --web's server", () => {
  // Starts scripts/serve-web.py on the site; resolves with its address and process.
  function startServer(port = 0) {
    const child = spawn("/usr/bin/python3", [path.join(root, "scripts/serve-web.py"), "--port",
                                             String(port), site], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "", err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
    return new Promise((resolve, reject) => {
      const timer = setInterval(() => {
        const m = /on (http:\/\/127\.0\.0\.1:(\d+)\/)/.exec(out);
        if (m) {
          clearInterval(timer);
          resolve({ child, address: m[1], port: Number(m[2]), exited, err: () => err });
        }
      }, 20);
      exited.then((code) => {
        clearInterval(timer);
        resolve({ child: null, code, err: () => err, exited });
      }, reject);
    });
  }

  test("sends each file compressed as the browser takes it, with its type and cache policy", async () => {
    const server = await startServer();
    try {
      const get = (name, encoding) => new Promise((resolve, reject) => {
        http.get(server.address + name, { headers: { "Accept-Encoding": encoding } }, (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("end", () => resolve({ headers: res.headers, body: Buffer.concat(chunks) }));
        }).on("error", reject);
      });
      const version = fs.readFileSync(path.join(site, "version.txt"), "utf8").trim();
      const wasm = fs.readFileSync(path.join(site, "skyward.wasm"));
      const cases = [
        ["br", "br", zlib.brotliDecompressSync], ["gzip, deflate", "gzip", zlib.gunzipSync],
        ["identity", undefined, (b) => b],
      ];
      for (const [accept, encoding, unpack] of cases) {
        const r = await get(`skyward.wasm?v=${version}`, accept);
        assert.equal(r.headers["content-encoding"], encoding, accept);
        assert.equal(r.headers["content-type"], "application/wasm");
        assert.match(r.headers["cache-control"], /max-age=31536000, immutable/);
        assert.ok(unpack(r.body).equals(wasm), `${accept}: the wasm itself`);
      }
      const index = await get("", "gzip");
      assert.equal(index.headers["cache-control"], "no-cache");
      assert.match(zlib.gunzipSync(index.body).toString(), new RegExp(`skyward\\.js\\?v=${version}`));
      const worker = await get("sw.js", "br");
      assert.equal(worker.headers["cache-control"], "no-cache");
      assert.equal((await get("../CMakeLists.txt", "")).body.length > 0 &&
                   (await get("skyward.wasm.br", "")).headers["content-type"] !== "application/wasm", true);
      // Played from it: the page starts.
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.goto(server.address, { waitUntil: "load" });
      await page.waitForFunction(() => skywardTest.timing.firstPicture !== null);
      await context.close();
      // A second server on the same port says so in one line.
      const second = await startServer(server.port);
      assert.equal(second.code, 1);
      assert.equal(second.err(), `serve-web: port ${server.port} is taken; choose another with --port N\n`);
    } finally {
      server.child?.kill();
      await server.exited;
    }
  });
});

describe("the page's own keys, as the window has them", () => {
  const screenshotAt = (script, ms) => {
    const png = path.join(work, `own-${ms}.png`);
    headless(script, ms, ["--screenshot", png]);
    return readPng(png);
  };
  // The rows the host's words stand on, over the top of the picture.
  const overlayRows = 20;

  test("Pause holds the game with the word over the picture; a hidden tab pauses it too", async () => {
    const { page, errors } = await openPage("?test=12:00:00.00&pause-on-blur=1");
    await holdAt(page, 5001);
    await typeKeys(page, ["0", "Enter"]);
    await holdAt(page, 6001);
    for (const how of ["key", "hidden tab"]) {
      if (how === "key") {
        await page.keyboard.press("Pause");
      } else {
        await page.evaluate(() => {
          Object.defineProperty(document, "hidden", { value: true, configurable: true });
          document.dispatchEvent(new Event("visibilitychange"));
        });
      }
      await page.waitForFunction(() => skywardTest.paused());
      await page.waitForFunction(() => skywardTest.heldAt() === 6001);
      const shown = await canvasOf(page);
      const png = screenshotAt(await page.evaluate(() => skywardTest.script()), 6001);
      // Below the word the picture is the screen; the word itself is on the picture only.
      const rgb = [];
      for (let i = 0; i < shown.rgba.length; i += 4) rgb.push(...shown.rgba.slice(i, i + 3));
      assert.deepEqual(rgb.slice(overlayRows * 320 * 3), [...png.rgb.subarray(overlayRows * 320 * 3)]);
      assert.notDeepEqual(rgb.slice(0, overlayRows * 320 * 3), [...png.rgb.subarray(0, overlayRows * 320 * 3)]);
      assert.ok(rgb.slice(0, overlayRows * 320 * 3).includes(255), "the word, in white");
      if (how === "key") {
        await page.keyboard.press("Pause");
      } else {
        await page.evaluate(() => {
          Object.defineProperty(document, "hidden", { value: false, configurable: true });
          document.dispatchEvent(new Event("visibilitychange"));
        });
      }
      await page.waitForFunction(() => !skywardTest.paused());
    }
    // Keys typed while paused are dropped; the game goes on after the pause.
    await holdAt(page, 7001);
    await typeKeys(page, ["4"]);
    await holdAt(page, 7500);
    assert.match(await page.evaluate(() => skywardTest.script()), /\n700\d 4\n$/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("F12 downloads the headless runner's screenshot, pixel for pixel", async () => {
    const { page, errors } = await openPage("?test=12:00:00.00");
    await holdAt(page, 5001);
    await typeKeys(page, ["0", "Enter"]);
    await holdAt(page, 6500);
    await page.keyboard.press("F12");
    await page.waitForFunction(() => skywardTest.downloads().length === 1);
    assert.match((await page.evaluate(() => skywardTest.downloads()))[0], /^skyward-\d{8}-\d{6}\.png$/);
    const png = decodePng(Buffer.from(await page.evaluate(() => skywardTest.lastDownload()), "base64"));
    const expected = screenshotAt(await page.evaluate(() => skywardTest.script()), 6500);
    assert.deepEqual([png.width, png.height], [expected.width, expected.height]);
    assert.ok(png.rgb.equals(expected.rgb), "the download is not the headless screenshot");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a gamepad steers, fires and types Enter as in the window", async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    // A gamepad of the standard layout whose buttons and stick the test sets.
    await page.evaluateOnNewDocument(() => {
      const pad = { index: 0, mapping: "standard", axes: [0, 0, 0, 0],
                    buttons: Array.from({ length: 17 }, () => ({ pressed: false })) };
      window.fakePad = pad;
      window.padReads = 0;
      navigator.getGamepads = () => (++window.padReads, [pad]);
    });
    await page.goto(testBase + "?test=12:00:00.00", { waitUntil: "load" });
    await page.waitForFunction(() => skywardTest.now() >= 0);
    // Each change waits until the page has read the pad twice since: once at least in its poll.
    const seen = (reads) => page.waitForFunction((n) => window.padReads >= n + 2, {}, reads);
    const press = async (button, pressed) =>
      seen(await page.evaluate((b, p) => ((fakePad.buttons[b].pressed = p), padReads), button, pressed));
    const tilt = async (x, y) =>
      seen(await page.evaluate((a, b) => ((fakePad.axes = [a, b, 0, 0]), padReads), x, y));
    await holdAt(page, 5001);
    await typeKeys(page, ["0"]);
    await press(9, true);  // Start: Enter
    await press(9, false);
    await holdAt(page, 6001);
    await typeKeys(page, ["4"]);
    await holdAt(page, 7001);
    await typeKeys(page, [" "]);
    await holdAt(page, 8000);
    await press(14, true);  // d-pad left
    await press(14, false);
    await holdAt(page, 8200);
    await tilt(0, 0.9);  // the stick down
    await tilt(0, 0);
    await holdAt(page, 8400);
    await press(0, true);  // south: fire
    await press(0, false);
    await holdAt(page, 8600);
    const script = await page.evaluate(() => skywardTest.script());
    assert.match(script, /\n500\d 0\n500\d Enter\n/);
    assert.match(script, /\n800\d Left\n820\d Down\n840\d Esc\n$/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the speed setting runs the machine faster, and the recording names it", async () => {
    const { page, errors } = await openPage("?test=12:00:00.00&speed=2");
    await holdAt(page, 3000);
    await typeKeys(page, ["0", "Enter"]);
    await holdAt(page, 3500);
    const script = await page.evaluate(() => skywardTest.script());
    assert.match(script, /\n# recorded with --speed 2\n/);
    const png = screenshotAt(script, 3500);
    assert.equal(difference(await canvasOf(page), png), "");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("replays: from this site alone, at most 16 MiB, a limit on waiting, outside text escaped", () => {
  const kMiB = 1 << 20;
  let own, ownBase, other, otherHits = 0, endlessSent = 0;
  // Settled when the endless answer's connection closes: true when the page closed it before the
  // answer ended (it stopped reading), false when the answer was sent whole.
  let endlessClosed = null;
  const endlessStopped = new Promise((resolve) => (endlessClosed = resolve));
  const waiting = new Set();  // the sockets of the address that never answers
  // The tests' site, and three addresses on it: one that accepts and never answers, one whose
  // answer says it is 300 MiB long and then sends nothing, one that sends without a length until
  // the page stops it (4 GiB at most: far more than any page could wait for).
  before(async () => {
    const dir = path.resolve(testSite);
    own = http.createServer((req, res) => {
      const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
      if (name === "/silent.txt") return waiting.add(req.socket);
      if (name === "/huge.txt") {
        res.writeHead(200, { "Content-Type": "text/plain", "Content-Length": String(300 * kMiB) });
        res.flushHeaders();
        return waiting.add(req.socket);
      }
      if (name === "/endless.txt") {
        res.writeHead(200, { "Content-Type": "text/plain" });
        const chunk = Buffer.alloc(64 * 1024, "# more\n");
        res.on("close", () => endlessClosed(!res.writableEnded));
        const more = () => {
          while (endlessSent < 4096 * kMiB && !res.destroyed) {
            endlessSent += chunk.length;
            if (!res.write(chunk)) return res.once("drain", more);
          }
          res.end();
        };
        return more();
      }
      const file = path.join(dir, name === "/" ? "index.html" : name);
      if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        return res.writeHead(404).end();
      }
      res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
      fs.createReadStream(file).pipe(res);
    });
    await new Promise((resolve) => own.listen(0, "127.0.0.1", resolve));
    ownBase = `http://127.0.0.1:${own.address().port}/`;
    other = http.createServer((req, res) => {
      ++otherHits;
      res.writeHead(200, { "Access-Control-Allow-Origin": "*" }).end("5000 Enter\n");
    });
    await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
  });
  after(() => {
    for (const socket of waiting) socket.destroy();
    own?.close();
    other?.close();
  });

  // The tests' page in a browser context of its own; its errors, and its dropping of files.
  async function openOwn(query, on = browser) {
    const context = await on.createBrowserContext();
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await setViewport(page, { width: 1000, height: 800 });
    await page.goto(ownBase + query, { waitUntil: "load" });
    return { page, errors, close: () => context.close() };
  }
  // Drops a file on the page: `size` bytes of `text` repeated (by reference: a large file costs
  // nothing to make), or the bytes given.
  const drop = (page, name, { text = "", size = 0, bytes = null }) =>
    page.evaluate((name, text, size, bytes) => {
      let parts;
      if (bytes) {
        parts = [new Uint8Array(bytes)];
      } else {
        const piece = new Blob([text.repeat(Math.ceil((1 << 20) / text.length))]);
        parts = Array(Math.floor(size / piece.size)).fill(piece);
        parts.push(piece.slice(0, size % piece.size));
      }
      const data = new DataTransfer();
      data.items.add(new File(parts, name));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    }, name, text, size, bytes);
  // Nothing of the text can move, hide or turn around what is around it.
  const raw = /[\0-\x1f\x7f-\x9f\u061c\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff\ufff9-\ufffd]/u;

  test("an address of another site, or that is no site's, is refused and named, and not fetched", async () => {
    const otherAddress = `http://127.0.0.1:${other.address().port}/replay.txt`;
    const long = "data:\u202Eevil\u001b[31m\u061C\u2060\\x1B\u2028" + "x".repeat(5000);
    const cases = [
      [otherAddress, `${otherAddress} is not an address on this page's site`],
      ["data:text/plain,5000 Enter", "data:text/plain,5000 Enter is not an address on this page's site"],
      [`blob:${ownBase}0b5d7e4c-0000-4000-8000-000000000000`, "is not an address on this page's site"],
      ["javascript:alert(1)", "javascript:alert(1) is not an address on this page's site"],
      [long, "data:\\xE2\\x80\\xAEevil\\x1B[31m\\xD8\\x9C\\xE2\\x81\\xA0\\\\x1B\\xE2\\x80\\xA8xxxx"],
      [ownBase + "silent.txt", `no answer from ${ownBase}silent.txt in 0.3 s`],
    ];
    for (const [address, expected] of cases) {
      const { page, errors, close } = await openOwn(`?replay-wait=300&replay=${encodeURIComponent(address)}`);
      const shown = await messageOf(page);
      assert.ok(shown.startsWith("The game could not start: replay: ") && shown.includes(expected),
                `${address.slice(0, 60)}: ${shown}`);
      assert.doesNotMatch(shown, raw);
      assert.ok(shown.length < 300, `cut short: ${shown.length} characters`);
      assert.equal(await page.$eval("#status", (s) => s.hidden), true, "no longer Loading");
      assert.equal(await page.evaluate(() => skywardTest.now()), -1);
      assert.deepEqual(errors, []);
      await close();
    }
    assert.equal(otherHits, 0, "another site is not asked");
  });

  test("the published page takes no wait from its address", async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(base + "?replay-wait=1&replay=replay.txt", { waitUntil: "load" });
    // (The published server has no replay.txt: it answers at once, with 404.)
    assert.match(await messageOf(page), /replay: could not be fetched from replay\.txt \(HTTP 404\)/);
    await context.close();
  });

  test("a file over 16 MiB is refused by its name, fetched or dropped, before it is read", async () => {
    for (const name of ["huge.txt", "endless.txt"]) {
      const { page, errors, close } = await openOwn(`?replay=${name}`);
      assert.equal(await messageOf(page), `The game could not start: replay: ${name}: the file is ` +
                   "longer than 16 MiB, more than any recording.");
      assert.deepEqual(errors, []);
      // The page itself lets the endless answer go, while it is still open: the connection
      // closes before the answer ends (were it read on, this wait would last the 4 GiB).
      if (name === "endless.txt") {
        assert.equal(await endlessStopped, true, `the page read the endless answer to its end`);
      }
      await close();
    }
    // Dropped while a game goes on: the game goes on, the message goes at the next key.
    const { page, errors, close } = await openOwn("?test=12:00:00.00");
    await page.waitForFunction(() => skywardTest.now() >= 0);
    await page.evaluate(() => (window.sameDocument = true));
    for (const [name, size, shownName] of [["big.txt", 16 * kMiB + 1, "big.txt"],
                                           ["r\u202Etxt.exe\n.txt", 300 * kMiB, "r\\xE2\\x80\\xAEtxt.exe\\x0A.txt"]]) {
      await drop(page, name, { text: "5000 Enter\n", size });
      assert.equal(await messageOf(page), `Not replayed: ${shownName}: the file is longer than 16 MiB, more ` +
                   "than any recording.");
      await page.keyboard.press("Shift");
      await page.waitForFunction(() => document.getElementById("notice").hidden);
    }
    assert.equal(await page.evaluate(() => window.sameDocument && skywardTest.now() >= 0), true);
    assert.deepEqual(errors, []);
    await close();
  });

  // A recording's first line, as the page writes it.
  async function header() {
    const { page, close } = await openOwn("?test=12:00:00.00");
    await page.waitForFunction(() => skywardTest.now() >= 0);
    const line = (await page.evaluate(() => skywardTest.script())).split("\n")[0] + "\n";
    await close();
    return line;
  }

  for (const engine of ["Chromium", "Firefox ESR"]) {
    test(`in ${engine}, an 8 MiB recording dropped on the page replays, frame for frame`, async () => {
      const on = engine === "Chromium" ? browser : await firefoxBrowser();
      const head = await header();
      const keys = "5001 0\n5001 Enter\n6001 4\n7001 Space\n7200 Left Left Up\n";
      const padding = "# " + "-".repeat(61) + "\n";
      const size = 8 * kMiB;
      const text = head + keys + padding.repeat(Math.ceil((size - head.length - keys.length) / padding.length));
      const { page, errors, close } = await openOwn("?test=12:00:00.00", on);
      await page.waitForFunction(() => skywardTest.now() >= 0);
      await Promise.all([page.waitForNavigation({ waitUntil: "load" }),
                         page.evaluate((head, keys, padding, size) => {
                           const rest = Math.ceil((size - head.length - keys.length) / padding.length);
                           const data = new DataTransfer();
                           data.items.add(new File([head, keys, ...Array(rest).fill(padding)], "game.txt"));
                           window.dispatchEvent(new DragEvent("drop", { dataTransfer: data, cancelable: true }));
                         }, head, keys, padding, size)]);
      await page.waitForFunction(() => skywardTest.now() >= 0);
      await holdAt(page, 7500);
      assert.ok(text.length >= size);
      const png = path.join(work, "dropped.png");
      headless(text, 7500, ["--screenshot", png]);
      assert.equal(difference(await canvasOf(page), readPng(png)), "");
      assert.equal(await page.$eval("#notice", (n) => n.hidden), true);
      assert.deepEqual(errors, []);
      // A reload after that is a game of the player's.
      await page.reload({ waitUntil: "load" });
      await page.waitForFunction(() => skywardTest.now() >= 0);
      await holdAt(page, 5500);
      assert.match(await page.evaluate(() => skywardTest.script()), /^# skyward recording[^\n]*\n$/);
      await close();
    });
  }

  test("a binary file dropped is named by its bytes, escaped, and the game does not start", async () => {
    const { page, errors, close } = await openOwn("?test=12:00:00.00");
    await page.waitForFunction(() => skywardTest.now() >= 0);
    const bytes = [0x7f, 0x45, 0x4c, 0x46, 2, 0, 0x1b, 0x5b, 0xe2, 0x80, 0xae, 0xff, 0xc3, 0x0a, 0x41];
    await Promise.all([page.waitForNavigation({ waitUntil: "load" }), drop(page, "a.out", { bytes })]);
    const shown = await messageOf(page);
    assert.equal(shown, 'The game could not start: replay: line 1: the time "\\x7FELF\\x02\\x00\\x1B[' +
                 '\\xE2\\x80\\xAE\\xFF\\xC3" is not a whole number of milliseconds.');
    assert.doesNotMatch(shown, raw);
    assert.equal(await page.evaluate(() => skywardTest.now()), -1);
    assert.deepEqual(errors, []);
    await close();
  });
});

describe("the sound notice: a button only where a tap can help, else one line", () => {
  // Whether the page ever showed its "tap here" button.
  const watchButton = () => {
    const hidden = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "hidden");
    window.tapShown = false;
    Object.defineProperty(HTMLElement.prototype, "hidden", {
      ...hidden,
      set(v) {
        if (this.id === "soundoff" && !v) window.tapShown = true;
        hidden.set.call(this, v);
      },
    });
  };
  const lineOf = (page) => page.waitForFunction(() => {
    const line = document.getElementById("nosound");
    return !line.hidden && line.tagName === "P" && line.textContent;
  }).then((h) => h.jsonValue());
  const cases = [
    ["no Web Audio", () => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    }, "This page has no sound: this browser has no Web Audio", false],
    // As Firefox does without a sound device: it allows the sound, and the context never starts.
    ["a context that never starts although the browser allows it", () => {
      Object.defineProperty(AudioContext.prototype, "state", { get: () => "suspended" });
      AudioContext.prototype.resume = () => new Promise(() => {});
      navigator.getAutoplayPolicy = () => "allowed";
    }, "This page has no sound: the browser found no sound device", false],
    // A browser that tells nothing: a tap may help until one has come.
    ["a context that a key does not start", () => {
      Object.defineProperty(AudioContext.prototype, "state", { get: () => "suspended" });
      AudioContext.prototype.resume = () => Promise.resolve();
    }, "This page has no sound: the browser found no sound device", true],
  ];
  for (const [name, mock, expected, tapFirst] of cases) {
    test(name, async () => {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await page.evaluateOnNewDocument(watchButton);
      await page.evaluateOnNewDocument(mock);
      await page.goto(base, { waitUntil: "load" });
      await page.waitForFunction(() => skywardTest.timing.firstPicture !== null);
      if (tapFirst) {
        await page.waitForFunction(() => !document.getElementById("soundoff").hidden);
        await page.keyboard.press("x");
      }
      assert.equal(await lineOf(page), expected);
      assert.equal(await page.$eval("#soundoff", (b) => b.hidden), true);
      await page.keyboard.press("x");
      assert.equal(await page.evaluate(() => window.tapShown), tapFirst, "the button shown only before a key");
      assert.equal(await page.$eval("#nosound", (l) => l.textContent), expected, "said once");
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("in a Chromium that holds the sound back until a key: the button until the key, then sound", async () => {
    const held = await launch(path.join(work, "notice"), [],
                              { autoplay: "document-user-activation-required" });
    try {
      const page = await held.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await page.evaluateOnNewDocument(watchButton);
      await page.goto(base, { waitUntil: "load" });
      const quiet = await withoutGestures(page);
      await quiet.waitForFunction(() => skywardTest.audioState() === "suspended" &&
                                        !document.getElementById("soundoff").hidden);
      await page.keyboard.press("x");
      await quiet.waitForFunction(() => skywardTest.audioState() === "running" &&
                                        document.getElementById("soundoff").hidden);
      assert.equal(await quiet.evaluate(() => document.getElementById("nosound").hidden), true);
      assert.deepEqual(errors, []);
    } finally {
      await held.close();
    }
  });

  test("in Firefox as it is on this machine: the sound runs, or the line says there is none", async () => {
    const context = await (await firefoxBrowser()).createBrowserContext();
    const page = await context.newPage();
    await page.evaluateOnNewDocument(watchButton);
    await page.goto(base, { waitUntil: "load" });
    await page.waitForFunction(() => skywardTest.audioState() === "running" ||
                                     !document.getElementById("nosound").hidden);
    if (await page.evaluate(() => skywardTest.audioState() !== "running")) {
      assert.equal(await page.$eval("#nosound", (l) => l.textContent),
                   "This page has no sound: the browser found no sound device");
    }
    assert.equal(await page.evaluate(() => window.tapShown), false, "no button that does nothing");
    await context.close();
  });
});
