// The web page in headless Chromium: a short game typed on its keyboard, its canvas compared with
// the headless runner's pictures of the same keys at the same moments, and its sound with the
// headless runner's sound; then the page as a player sees it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  canvasOf, decodePng, difference, holdAt, launch, readPng, serve, typeKeys,
} from "./common.mjs";

const site = process.env.SKYWARD_SITE;
const binary = process.env.SKYWARD_BINARY;
assert.ok(site && fs.existsSync(path.join(site, "index.html")), "SKYWARD_SITE: the built site");
assert.ok(binary && fs.existsSync(binary), "SKYWARD_BINARY: the native skyward");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "skyward-web-"));

// The samples of a mono 16-bit WAV file.
function readWav(file) {
  const data = fs.readFileSync(file);
  for (let at = 12; at + 8 <= data.length; ) {
    const id = data.toString("latin1", at, at + 4);
    const length = data.readUInt32LE(at + 4);
    if (id === "data") return data.subarray(at + 8, at + 8 + length);
    at += 8 + length + (length & 1);
  }
  throw new Error(file + ": no data chunk");
}

function headless(script, ms, outputs) {
  const input = path.join(work, "input.txt");
  fs.writeFileSync(input, script);
  execFileSync(binary, ["--headless", "--input", input, "--run-for", String(ms), ...outputs], {
    stdio: ["ignore", "ignore", "inherit"],
  });
}

let server, browser, base;
before(async () => {
  server = await serve(site);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launch(work);
});
after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// fontBody: what the page gets for its font instead of the file (nothing: the file).
// replayBody: what the page gets for /replay.txt ("missing": nothing there).
async function openPage(query = "", { fontBody = null, replayBody = null, started = true } = {}) {
  const page = await browser.newPage();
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
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(base + query, { waitUntil: "load" });
  if (started) await page.waitForFunction(() => skywardTest.now() >= 0);
  return { page, errors };
}

const messageOf = (page) =>
  page.waitForFunction(() => {
    const m = document.getElementById("message");
    return !m.hidden && m.textContent;
  }).then((handle) => handle.jsonValue());

describe("a game typed on the page", () => {
  // Handicap 0, warhead 4, into the battle; the sights go left and down, the interceptor fires,
  // and two missiles reach the ground by 15 s. (A key typed while the program waits comes at the
  // mark itself; one typed while it works, a millisecond after.)
  const keys = [
    [5001, ["0", "Enter"]], [6001, ["4"]], [7001, ["Space"]],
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
    const opened = await openPage("?test=12:00:00.00");
    const page = opened.page;
    errors = opened.errors;
    const marks = [...new Set([...keys.map(([t]) => t), ...looks])].sort((a, b) => a - b);
    for (const mark of marks) {
      await holdAt(page, mark);
      for (const [, names] of keys.filter(([t]) => t === mark)) await typeKeys(page, names);
      if (looks.includes(mark)) {
        pictures.set(mark, await canvasOf(page));
      }
    }
    script = await page.evaluate(() => skywardTest.script());
    tones = await page.evaluate(() => skywardTest.tones());
    const wav = path.join(work, "sound.wav");
    headless(script, end, ["--audio", wav]);
    const expected = readWav(wav);
    samples = {
      expected,
      page: Buffer.from(await page.evaluate((n) => skywardTest.samples(n), expected.length / 2),
        "base64"),
    };
    await page.close();
  });

  test("the keys typed are recorded with the time of day the page was given", () => {
    assert.match(script, /^# skyward recording, format \d+, costs \d+; --clock 12:00:00\.00\n/);
    assert.match(script, /\n50\d\d 0\n50\d\d Enter\n/);
    assert.match(script, /\n102\d\d Esc\n$/);
    assert.deepEqual(errors, []);
  });

  for (const ms of looks) {
    test(`the canvas at ${ms} ms is the headless runner's picture`, () => {
      const png = path.join(work, `screen-${ms}.png`);
      headless(script, ms, ["--screenshot", png]);
      assert.equal(difference(pictures.get(ms), readPng(png)), "");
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

describe("the page as a player sees it", () => {
  test("the first canvas is the screen, 320 by 200, shown 4:3 and as large as the tab allows", async () => {
    const { page, errors } = await openPage();
    await page.waitForFunction(() => skywardTest.timing.firstPicture !== null);
    const shape = await page.evaluate(() => {
      const canvas = document.querySelector("canvas");
      const box = canvas.getBoundingClientRect();
      return { width: canvas.width, height: canvas.height, shown: [box.width, box.height],
               rendering: getComputedStyle(canvas).imageRendering };
    });
    assert.deepEqual([shape.width, shape.height], [320, 200]);
    assert.ok(Math.abs(shape.shown[0] / shape.shown[1] - 4 / 3) < 0.01, `shown ${shape.shown}`);
    assert.ok(shape.shown[0] >= 900 || shape.shown[1] >= 650, `shown ${shape.shown}`);
    assert.equal(shape.rendering, "pixelated");
    // The font's licence is there, linked from the page.
    const licence = await page.evaluate(async () => {
      const link = [...document.querySelectorAll("a")].find((a) => /licen/i.test(a.textContent));
      const r = await fetch(link.href);
      return r.ok ? await r.text() : "";
    });
    assert.match(licence, /GNU General Public License/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("played for real, virtual time keeps in step with real time", async () => {
    const { page, errors } = await openPage();
    const before = await page.evaluate(() => [skywardTest.now(), performance.now()]);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const later = await page.evaluate(() => [skywardTest.now(), performance.now()]);
    const virtual = later[0] - before[0], real = later[1] - before[1];
    // Loose bounds: a page that never slept would run far ahead, one that stalled would stop.
    assert.ok(virtual > real * 0.5 && virtual < real * 1.3, `virtual ${virtual} ms, real ${real} ms`);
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

  test("when the program ends, or stops, the page says so", async () => {
    const cases = [
      // N at the end screen after a defeat: the program's own end.
      [[[5000, ["0", "Enter"]], [6000, ["4"]], [7000, [" "]], [28000, ["n"]]],
       "The program has ended. Reload the page to play again."],
      // Ctrl-Break at the handicap prompt stops the program; its message stays on the screen
      // until a key is pressed.
      [[[5000, ["Control+c"]], [60000, ["q"]]],
       "The program stopped: *Break*. Reload the page to play again."],
    ];
    for (const [keys, expected] of cases) {
      const { page, errors } = await openPage("?test=12:00:00.00");
      for (const [mark, names] of keys) {
        await holdAt(page, mark);
        if (mark === 60000) {
          assert.ok(await page.$eval("#message", (m) => m.hidden), "held until a key");
          assert.notEqual(await page.evaluate(() => skywardTest.now()), -1);
        }
        await typeKeys(page, names);
      }
      await page.evaluate(() => skywardTest.runTo(60000));
      assert.equal(await messageOf(page), expected);
      assert.equal(await page.evaluate(() => skywardTest.now()), -1);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a tone sounds through the page's audio, and the mute button silences it", async () => {
    const { page, errors } = await openPage();
    // At the handicap prompt (where virtual time stands still while the program waits) a line
    // longer than the line input takes beeps.
    await page.waitForFunction(() => {
      const now = skywardTest.now();
      const still = now > 3000 && now === window.lastNow;
      window.lastNow = now;
      return still;
    }, { timeout: 20000, polling: 500 });
    await page.keyboard.type("1".repeat(260));
    await page.waitForFunction(() => skywardTest.sound.peak > 0.2, { timeout: 5000 });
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

  test("F11 shows the picture alone in fullscreen, where Esc still reaches the game", async () => {
    const { page, errors } = await openPage("?test=00:00:00.00");
    await holdAt(page, 5000);
    await page.keyboard.press("F11");
    await page.waitForFunction(() => document.fullscreenElement !== null);
    assert.equal(await page.evaluate(() => document.fullscreenElement.id), "screen");
    assert.match(await page.$eval("#hint", (h) => (h.hidden ? "" : h.textContent)), /Hold Esc/);
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.fullscreenElement?.id), "screen");
    await page.keyboard.press("F11");
    await page.waitForFunction(() => document.fullscreenElement === null);
    // F11 is the page's own key; Esc is the game's.
    assert.match(await page.evaluate(() => skywardTest.script()), /\n50\d\d Esc\n$/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the touch buttons type the keys the game asks for", async () => {
    const { page, errors } = await openPage("?test=00:00:00.00");
    await page.evaluate(() => document.body.classList.add("touch"));
    await holdAt(page, 5000);
    for (const label of ["3", "Enter"]) {
      const [button] = await page.$$(`xpath/.//div[@id="touch"]/button[text()="${label}"]`);
      await button.click();
    }
    const script = await page.evaluate(() => skywardTest.script());
    assert.match(script, /\n50\d\d 3\n50\d\d Enter\n$/);
    assert.deepEqual(errors, []);
    await page.close();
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
      navigator.getGamepads = () => [pad];
    });
    await page.goto(base + "?test=12:00:00.00", { waitUntil: "load" });
    await page.waitForFunction(() => skywardTest.now() >= 0);
    const press = async (button, pressed) => {
      await page.evaluate((b, p) => (fakePad.buttons[b].pressed = p), button, pressed);
      await new Promise((resolve) => setTimeout(resolve, 60));
    };
    const tilt = async (x, y) => {
      await page.evaluate((a, b) => (fakePad.axes = [a, b, 0, 0]), x, y);
      await new Promise((resolve) => setTimeout(resolve, 60));
    };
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
