// The page on phones and tablets of every common size, upright and across, with touch alone: every
// key on the screen, large enough for a finger and off the picture, the picture as large as the
// keys leave room for, the help below reached by a finger; a whole game played by taps on the
// smallest; fullscreen where the browser has none for the page, or refuses it; and a desktop
// window too small for the picture.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import puppeteer, { KnownDevices } from "puppeteer-core";
import { apart, describeBox, difference, holdAt, large, launch, onScreen, readPng, serve,
         setViewport, sitesGiven, touchLayoutFaults, touchLayoutOf } from "./common.mjs";

const { testSite, binary } = sitesGiven();
const work = fs.mkdtempSync(path.join(os.tmpdir(), "skyward-phone-"));
let server, browser, firefox, base;

before(async () => {
  server = await serve(testSite);
  base = `http://127.0.0.1:${server.address().port}/?test=12:00:00.00`;
  browser = await launch(work);
});
after(async () => {
  await firefox?.close();
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Upright views in CSS pixels, with their device pixels a CSS pixel: small and large phones
// (iPhone SE, Galaxy S, iPhone 8, iPhone 12, Pixel 7) and a tablet (iPad).
const upright = [[320, 568, 2], [360, 640, 3], [375, 667, 2], [390, 844, 3], [412, 915, 2.625],
                 [768, 1024, 2]];
const views = upright.flatMap(([width, height, ratio]) => [
  { width, height, ratio, across: false }, { width: height, height: width, ratio, across: true }]);
// What a browser's bars leave of a small phone's screen (Safari on an iPhone SE, Chrome on a
// small Android phone).
const barred = [{ width: 320, height: 460, ratio: 2, across: false },
                { width: 568, height: 268, ratio: 2, across: true },
                { width: 360, height: 560, ratio: 3, across: false },
                { width: 640, height: 304, ratio: 3, across: true }];
const nameOf = (v) => `${v.width}x${v.height} ${v.across ? "across" : "upright"}`;

// A page of its own in Chromium, on a touch screen of the view's size; hooks: before the page's
// own script runs.
async function openPhone(view, hooks = null) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.closeAll = () => context.close();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.emulate({
    userAgent: KnownDevices["Pixel 5"].userAgent,
    viewport: { width: view.width, height: view.height, deviceScaleFactor: view.ratio, isMobile: true,
                hasTouch: true, isLandscape: view.across },
  });
  if (hooks) await page.evaluateOnNewDocument(hooks);
  await page.goto(base, { waitUntil: "load" });
  await page.waitForFunction(() => skywardTest.now() >= 0 && skywardTest.timing.firstPicture !== null);
  return { page, errors };
}

// What the page breaks of the rules on a touch screen of the view's size, one line each: its
// layout's faults, then those of the notices a player taps and of the licence link, once scrolled
// to (by a finger drawn up the picture, where the browser takes touches).
async function touchFaults(page, finger, share) {
  const layout = { ...(await touchLayoutOf(page)), share };
  const faults = touchLayoutFaults(layout);
  // The notices, shown as the page shows them: over the picture, not over the keys, large too.
  for (const [notice, button] of [["soundoff", "soundoff"], ["notice", "again"], ["notice", "retry"]]) {
    const shown = await page.evaluate((n, b) => {
      for (const id of ["soundoff", "notice", "again", "retry"]) document.getElementById(id).hidden = true;
      document.getElementById(n).hidden = false;
      document.getElementById(b).hidden = false;
      document.getElementById("message").hidden = n !== "notice";
      document.getElementById("message").textContent = "The program has ended.";
      const r = document.getElementById(b).getBoundingClientRect();
      return { label: b, x: r.x, y: r.y, width: r.width, height: r.height };
    }, notice, button);
    if (!large(shown) || !onScreen(shown, layout.view)) faults.push(`notice: ${describeBox(shown)}`);
    for (const key of layout.keys) if (!apart(shown, key)) faults.push(`${shown.label} on ${key.label}`);
  }
  await page.evaluate(() => {
    for (const id of ["soundoff", "notice", "again", "retry"]) document.getElementById(id).hidden = true;
  });
  // The help and the licence lie below the play area.
  const link = async () => page.$eval("footer a", (a) => {
    const r = a.getBoundingClientRect();
    return { label: "licence", x: r.x, y: r.y, width: r.width, height: r.height };
  });
  for (let i = 0; i < 6 && !onScreen(await link(), layout.view); ++i) {
    if (!finger) {
      await page.evaluate(() => scrollBy(0, innerHeight / 2));
      continue;
    }
    // Up the part of the picture in view, or of the help once the picture is scrolled away.
    const [x, top, bottom] = await page.evaluate(() => {
      const picture = document.getElementById("canvas").getBoundingClientRect();
      const place = picture.bottom > 60 ? picture : document.querySelector("footer").getBoundingClientRect();
      return [place.x + place.width / 2, Math.max(0, place.top), Math.min(innerHeight, place.bottom)];
    });
    await page.touchscreen.touchStart(x, bottom - 5);
    await page.touchscreen.touchMove(x, (top + bottom) / 2);
    await page.touchscreen.touchMove(x, top + 5);
    await page.touchscreen.touchEnd();
  }
  const licence = await link();
  if (!onScreen(licence, layout.view)) faults.push(`the licence link not scrolled to: ${describeBox(licence)}`);
  if (!large(licence)) faults.push(`the licence link: ${describeBox(licence)}`);
  const help = await page.$eval("footer", (f) => f.innerText);
  if (!/Fire: fire/.test(help) || /Arrow keys/.test(help)) faults.push(`not the help for touch: ${help}`);
  return faults;
}

describe("on phones and tablets of every size, both ways, with touch", () => {
  for (const view of [...views, ...barred]) {
    test(`${nameOf(view)}: the keys on the screen, large, off the picture; the help reached`, async () => {
      const { page, errors } = await openPhone(view);
      assert.deepEqual(await touchFaults(page, true, view.share), []);
      assert.deepEqual(errors, []);
      await page.closeAll();
    });
  }
});

describe("a phone turned while the game runs", () => {
  test("upright, across and upright again: the keys and the picture placed anew each time", async () => {
    const { page, errors } = await openPhone(views[2]);
    await holdAt(page, 5000);
    for (const view of [views[3], views[2], views[1], views[0]]) {
      await page.setViewport({ width: view.width, height: view.height, deviceScaleFactor: view.ratio,
                               isMobile: true, hasTouch: true, isLandscape: view.across });
      await page.waitForFunction((w, h) => innerWidth === w && innerHeight === h, {}, view.width, view.height);
      assert.deepEqual(touchLayoutFaults(await touchLayoutOf(page)), [], nameOf(view));
    }
    assert.deepEqual(errors, []);
    await page.closeAll();
  });
});

// Firefox ESR, driven over WebDriver BiDi, has no touch screen to emulate: the page is given its
// touch layout as a first touch gives it, and scrolled by the page itself.
describe("the same sizes in Firefox ESR, laid out for touch", () => {
  for (const view of views) {
    test(`${nameOf(view)}: the keys on the screen, large, off the picture; the help below`, async () => {
      const executablePath = process.env.SKYWARD_FIREFOX || "/usr/bin/firefox-esr";
      firefox ??= await puppeteer.launch({ browser: "firefox", executablePath,
                                           headless: true, defaultViewport: null });
      const context = await firefox.createBrowserContext();
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await setViewport(page, { width: view.width, height: view.height, deviceScaleFactor: view.ratio });
      await page.goto(base, { waitUntil: "load" });
      assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [view.width, view.height]);
      await page.waitForFunction(() => skywardTest.now() >= 0 && skywardTest.timing.firstPicture !== null);
      await page.evaluate(() => document.documentElement.classList.add("touch"));
      assert.deepEqual(await touchFaults(page, false), []);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

// Taps a key or a button of the play area by its label.
async function tap(page, label) {
  const [button] = await page.$$(`xpath/.//main[@id="play"]//button[normalize-space()="${label}" or ` +
                                 `@aria-label="${label}"]`);
  assert.ok(button, `a button ${label}`);
  await button.tap();
}

// Until the game has been decided, in steps of virtual time: the moment the page is held at.
async function untilDecided(page, from) {
  for (let t = from; ; t += 1000) {
    await holdAt(page, t);
    if (/"event":"outcome"/.test(await page.evaluate(() => skywardTest.events()))) return t;
    assert.ok(t < 200000, "the game is decided");
  }
}

describe("a whole game by taps alone, on the smallest phone", () => {
  test("320x568: the handicap, the warhead, the battle steered and fired, the end screen, Play again", async () => {
    const { page, errors } = await openPhone(views[0]);
    await holdAt(page, 5000);  // the handicap prompt
    await tap(page, "0");
    await tap(page, "Enter");
    await holdAt(page, 6000);  // the warhead
    await tap(page, "4");
    await holdAt(page, 7000);  // the controls, then the battle
    await tap(page, "Enter");
    for (const [t, key] of [[8000, "Left"], [8100, "Left"], [8200, "Up"], [8300, "Right"], [8400, "Down"],
                            [9000, "Fire"]]) {
      await holdAt(page, t);
      await tap(page, key);
    }
    // The end screen, as the same keys show it headless; N there ends the program.
    const decided = await untilDecided(page, 10000);
    await holdAt(page, decided + 1000);
    const script = await page.evaluate(() => skywardTest.script());
    assert.match(script, new RegExp("\n50\\d\\d 0\n50\\d\\d Enter\n60\\d\\d 4\n70\\d\\d Enter\n80\\d\\d Left\n" +
                                    "81\\d\\d Left\n82\\d\\d Up\n83\\d\\d Right\n84\\d\\d Down\n90\\d\\d Esc\n$"));
    const shot = path.join(work, "end.png");
    fs.writeFileSync(path.join(work, "end.txt"), script);
    execFileSync(binary, ["--headless", "--input", path.join(work, "end.txt"), "--run-for",
                          String(decided + 1000), "--screenshot", shot],
                 { stdio: ["ignore", "ignore", "inherit"] });
    assert.equal(difference(await page.evaluate(() => skywardTest.picture()), readPng(shot)), "");
    await tap(page, "N");
    await page.evaluate((t) => skywardTest.runTo(t), decided + 5000);
    await page.waitForFunction(() => !document.getElementById("again").hidden);
    assert.equal(await page.$eval("#message", (m) => m.textContent), "The program has ended.");
    // Play again, tapped: a new run from its splash.
    await page.tap("#again");
    await page.waitForFunction(() => skywardTest.now() >= 0 && document.getElementById("notice").hidden);
    await holdAt(page, 5000);
    await tap(page, "7");
    await holdAt(page, 5500);
    assert.match(await page.evaluate(() => skywardTest.script()), /^# skyward recording[^\n]*\n50\d\d 7\n$/);
    assert.deepEqual(errors, []);
    await page.closeAll();
  });
});

describe("where the page cannot go fullscreen, the play area fills the tab: full view", () => {
  // What takes fullscreen from the page: the browser has none for it (as an iPhone's), or
  // refuses the request; the button's label before, and the hint after a tap.
  const cases = [
    ["no fullscreen for a page", () => {
      delete Element.prototype.requestFullscreen;
      delete Element.prototype.webkitRequestFullscreen;
    }, "Full view", /^Tap Exit full view to leave it$/],
    ["a request refused", () => {
      Element.prototype.requestFullscreen = () => Promise.reject(new TypeError("Permissions check failed"));
    }, "Fullscreen", /^Fullscreen was refused: the game fills the tab\. Tap Exit full view to leave it$/],
  ];
  for (const [what, hooks, label, hint] of cases) {
    for (const view of [views[0], views[1]]) {
      test(`${what}, ${nameOf(view)}: the button says so, fills the view with the keys, and leaves it`, async () => {
        const { page, errors } = await openPhone(view, hooks);
        const labelOf = () => page.$eval("#fullscreen", (b) => b.innerText.trim());
        assert.equal(await labelOf(), label);
        await page.evaluate(() => scrollTo(0, 40));  // a page scrolled a little
        await page.tap("#fullscreen");
        await page.waitForFunction((h) => {
          const shown = document.getElementById("hint");
          return !shown.hidden && new RegExp(h).test(shown.textContent);
        }, {}, hint.source);
        assert.equal(await labelOf(), "Exit full view");
        assert.equal(await page.evaluate(() => document.fullscreenElement), null);
        const play = await page.$eval("#play", (p) => {
          const r = p.getBoundingClientRect();
          return [r.x, r.y, r.width, r.height];
        });
        assert.deepEqual(play, [0, 0, view.width, view.height], "the play area fills the view");
        assert.deepEqual(touchLayoutFaults(await touchLayoutOf(page)), []);
        await page.tap("#fullscreen");
        await page.waitForFunction((l) => document.getElementById("fullscreen").innerText.trim() === l &&
                                          document.getElementById("hint").hidden, {}, label);
        assert.equal(await page.$eval("#play", (p) => getComputedStyle(p).position), "relative");
        assert.deepEqual(errors, []);
        await page.closeAll();
      });
    }
  }

  test("on a desktop without fullscreen, F11 shows the full view and leaves it, its keys the game's", async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 800, height: 600 });
    await page.evaluateOnNewDocument(cases[0][1]);
    await page.goto(base, { waitUntil: "load" });
    await page.waitForFunction(() => skywardTest.now() >= 0);
    await holdAt(page, 5000);
    assert.equal(await page.$eval("#fullscreen", (b) => b.innerText.trim()), "Full view (F11)");
    await page.keyboard.press("F11");
    await page.waitForFunction(() => /^Press F11, or Exit full view, to leave it$/.test(
      document.getElementById("hint").textContent) && !document.getElementById("hint").hidden);
    const play = await page.$eval("#play", (p) => p.getBoundingClientRect().height);
    assert.equal(play, 600);
    await page.keyboard.press("F11");
    await page.waitForFunction(() => !document.documentElement.classList.contains("fullview"));
    await page.keyboard.press("Escape");
    await holdAt(page, 5500);
    assert.match(await page.evaluate(() => skywardTest.script()), /\n50\d\d Esc\n$/);
    await context.close();
  });
});

describe("a desktop window too small for the picture says so", () => {
  // The window, its device pixels a CSS pixel, and the smallest picture it may show (at least
  // 240 by 180 device pixels and 160 by 120 CSS pixels), or none where the picture fits.
  const windows = [[200, 150, 1, 240], [320, 240, 1, 0], [239, 400, 1, 240], [480, 320, 1, 0],
                   [1000, 800, 1, 0], [300, 170, 1, 240], [200, 150, 2, 0], [150, 300, 2, 160],
                   [180, 130, 1.25, 192]];
  test("under 240 by 180 device pixels of picture, or 160 by 120 CSS pixels, a line says the " +
       "window is too small; larger, the picture is back",
    async () => {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width: 1000, height: 800 });
      await page.goto(base, { waitUntil: "load" });
      await page.waitForFunction(() => skywardTest.now() >= 0);
      for (const [width, height, deviceScaleFactor, need] of windows) {
        const fits = need === 0;
        await page.setViewport({ width, height, deviceScaleFactor });
        await page.waitForFunction((w, h, r) => innerWidth === w && innerHeight === h && devicePixelRatio === r,
                                   {}, width, height, deviceScaleFactor);
        // Until the page has measured the place again: a picture shown, or the line.
        await page.waitForFunction((fits, need) => {
          const small = document.getElementById("small"), canvas = document.getElementById("canvas");
          const r = canvas.getBoundingClientRect();
          return fits ? small.hidden && !canvas.hidden && r.width >= 160 && r.width * devicePixelRatio >= 240 &&
                        r.right <= innerWidth + 0.01 &&
                        r.bottom <= innerHeight + 0.01
                      : !small.hidden && canvas.hidden && small.textContent.includes(`at least ${need} by`);
        }, {}, fits, need).catch((e) => assert.fail(`${width}x${height} at ${deviceScaleFactor}: ${e.message}`));
        if (!fits) {
          const line = await page.$eval("#small", (s) => {
            const r = s.getBoundingClientRect();
            return { text: s.textContent, box: [r.x, r.y, r.right, r.bottom] };
          });
          assert.match(line.text, new RegExp("^This window is too small for the game's picture \\(\\d+ by \\d+ " +
            `pixels\\): make it larger, or zoom out, to give it at least ${need} by ${need * 3 / 4}\\.$`));
          assert.ok(line.box[0] >= 0 && line.box[1] >= 0 && line.box[2] <= width, `the line on the page: ${line.box}`);
        }
      }
      await context.close();
    });
});
