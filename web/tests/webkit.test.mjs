// The web page in WebKit (WebKitGTK's MiniBrowser under WebKitWebDriver, in an X server of the
// tests' own): a short game typed on its keyboard against the headless runner's pictures and
// sound, as in the other engines; the first key after a long wait at the prompt while WebKit
// holds the sound back until a gesture, as it does by default; and the page on a phone.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { describeGame, firstKeyAfterAWait, serve, sitesGiven, touchLayoutFaults, touchLayoutOf }
  from "./common.mjs";
import { startWebKit } from "./webdriver.mjs";

const { site, testSite, binary } = sitesGiven();

const work = fs.mkdtempSync(path.join(os.tmpdir(), "skyward-webkit-"));
let webkit, server, testServer, base, testBase;

before(async () => {
  server = await serve(site);
  base = `http://127.0.0.1:${server.address().port}/`;
  testServer = await serve(testSite);
  testBase = `http://127.0.0.1:${testServer.address().port}/`;
  webkit = await startWebKit();
});
after(async () => {
  await webkit?.stop();
  server?.close();
  testServer?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A page in a browser of its own; "?test=..." opens the tests' build, started. viewport: the
// page's size, as a phone's.
async function openPage(query = "", { viewport = null } = {}) {
  const errors = [];
  const test = query.startsWith("?test=");
  const page = await webkit.open((test ? testBase : base) + query, errors, { viewport });
  try {
    if (test) await page.waitForFunction(() => skywardTest.now() >= 0);
  } catch (e) {
    await page.close();
    throw e;
  }
  return { page, errors };
}

describeGame("WebKit", () => openPage("?test=12:00:00.00"), { binary, work });

describe("in WebKit, which holds the sound back until a key", () => {
  test("3 Enter typed 15 s into the handicap prompt brings the briefing at once", async (t) => {
    const { page, errors } = await openPage();
    try {
      const ms = await firstKeyAfterAWait(page, { binary, work });
      t.diagnostic(`the briefing ${ms.toFixed(0)} ms after the key`);
    } finally {
      await page.close();
    }
    assert.deepEqual(errors, []);
  });
});

describe("in WebKit, the player's choices", () => {
  test("the volume and the mute set are back at the next visit", async () => {
    const { page, errors } = await openPage();
    const soundIs = (text) => page.waitForFunction(
      (t) => document.getElementById("mute").textContent === t, {}, text);
    try {
      await page.waitForFunction(() => skywardTest.now() >= 0);
      await page.keyboard.press("PageDown");
      await page.keyboard.press("PageDown");
      await soundIs("Sound on (80%)");
      await page.keyboard.down("Control");
      await page.keyboard.press("m");
      await page.keyboard.up("Control");
      await soundIs("Sound off");
      await page.goto(base);
      await page.waitForFunction(() => skywardTest.now() >= 0);
      await soundIs("Sound off");
      await page.keyboard.press("PageUp");
      await soundIs("Sound on (90%)");
    } finally {
      await page.close();
    }
    assert.deepEqual(errors, []);
  });
});

// The phones, by the size of their page in CSS pixels.
const phones = [["upright, 393 by 851", 393, 851], ["across, 851 by 393", 851, 393]];

describe("in WebKit on a phone", () => {
  for (const [name, width, height] of phones) {
    test(`${name}: the keys are large, the picture as large as it fits, the help for touch`, async () => {
      const { page, errors } = await openPage("?test=12:00:00.00", { viewport: [width, height] });
      try {
        assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [width, height]);
        // The X server has no touch screen, and WebDriver's touches come here as a mouse's: the
        // first touch a phone's finger makes tells the page it is on one.
        await page.evaluate(() => document.getElementById("play").dispatchEvent(
          new TouchEvent("touchstart", { bubbles: true })));
        await page.waitForFunction(() => document.documentElement.classList.contains("touch"));
        // Until the picture is placed anew for the keys: the same place three display frames on.
        await page.evaluate(() => new Promise((resolve) => {
          let last = "", same = 0;
          const frame = () => {
            const c = document.getElementById("canvas").getBoundingClientRect();
            const place = `${c.x} ${c.y} ${c.width} ${c.height}`;
            same = place === last ? same + 1 : 0;
            last = place;
            if (same >= 3) resolve();
            else requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        }));
        assert.deepEqual(touchLayoutFaults(await touchLayoutOf(page)), []);
      } finally {
        await page.close();
      }
      assert.deepEqual(errors, []);
    });
  }
});
