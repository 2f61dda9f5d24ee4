// The page on phones and tablets of every common size, upright and across, with touch alone: every
// key on the screen, large enough for a finger and off the picture, the picture as large as the
// keys leave room for, the help below reached by a finger; a whole game played by taps on the
// smallest; fullscreen where the browser has none for the page, or refuses it; and a desktop
// window too small for the picture.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import puppeteer, { KnownDevices } from "puppeteer-core";
import { holdAt, launch, serve } from "./common.mjs";

const testSite = process.env.SKYWARD_SITE + "-test";
assert.ok(fs.existsSync(path.join(testSite, "index.html")), "SKYWARD_SITE: the built site, the tests' beside it");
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

// The boxes of the play area's parts, in CSS pixels of the view, once the picture has been placed
// for the view as it is now.
function layoutOf(page) {
  return page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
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
      keys: [...document.querySelectorAll("#play button")].filter(shown).map((b) =>
        ({ label: labelOf(b), touchAction: getComputedStyle(b).touchAction, ...box(b) })),
      small: !document.getElementById("small").hidden,
    };
  });
}

const apart = (a, b) => a.x + a.width <= b.x + 0.01 || b.x + b.width <= a.x + 0.01 ||
                        a.y + a.height <= b.y + 0.01 || b.y + b.height <= a.y + 0.01;
const onScreen = (b, view) => b.x >= -0.01 && b.y >= -0.01 && b.x + b.width <= view.width + 0.01 &&
                              b.y + b.height <= view.height + 0.01;
const large = (b) => b.width >= 48 - 0.01 && b.height >= 48 - 0.01;
const describeBox = (b) => `${b.label}: ${b.width.toFixed(1)}x${b.height.toFixed(1)} at ` +
                           `${b.x.toFixed(1)},${b.y.toFixed(1)}`;
const keyLabels = ["Up", "Left", "Right", "Down", "Y", "N", "Enter", "Fire", ..."0123456789"];

// What a layout breaks of the rules, one line each (nothing: it keeps them all).
function faultsOf(layout) {
  const faults = [];
  const { view, canvas, keys } = layout;
  if (!layout.touch) faults.push("not laid out for touch");
  const labels = keys.map((k) => k.label);
  for (const label of [...keyLabels, "Fullscreen", "Pause"]) {
    if (!labels.includes(label)) faults.push(`no ${label} shown`);
  }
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
  if (share < 0.6) {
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

describe("on phones and tablets of every size, both ways, with touch", () => {
  for (const view of views) {
    test(`${nameOf(view)}: the keys on the screen, large, off the picture; the help reached`, async () => {
      const { page, errors } = await openPhone(view);
      const layout = await layoutOf(page);
      assert.deepEqual(faultsOf(layout), []);
      // The notices a player taps, shown as the page shows them: over the picture, not over
      // the keys, large enough too.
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
        assert.ok(large(shown) && onScreen(shown, layout.view), describeBox(shown));
        for (const key of layout.keys) assert.ok(apart(shown, key), `${shown.label} on ${key.label}`);
      }
      // The help and the licence are below the play area: a finger drawn up the picture scrolls
      // to them.
      const link = async () => page.$eval("footer a", (a) => {
        const r = a.getBoundingClientRect();
        return { label: "licence", x: r.x, y: r.y, width: r.width, height: r.height };
      });
      const { x, y, width, height } = layout.canvas;
      for (let i = 0; i < 6 && !onScreen(await link(), layout.view); ++i) {
        await page.touchscreen.touchStart(x + width / 2, y + height * 0.8);
        await page.touchscreen.touchMove(x + width / 2, y + height * 0.5);
        await page.touchscreen.touchMove(x + width / 2, y + height * 0.2);
        await page.touchscreen.touchEnd();
      }
      const licence = await link();
      assert.ok(onScreen(licence, layout.view), `the licence link scrolled to: ${describeBox(licence)}`);
      assert.ok(large(licence), describeBox(licence));
      assert.match(await page.$eval("footer", (f) => f.innerText), /Fire: fire/);
      assert.deepEqual(errors, []);
      await page.closeAll();
    });
  }
});
