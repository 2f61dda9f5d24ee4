// Exact replays across every way in: a recording made in the window (real key events under an X
// server of its own, typed by xdotool), one made in the page (headless Chromium) and a headless
// input script are each replayed headless, in the window and in the page (by ?replay=URL, and by
// a file dropped on it); every replay must give the headless replay's event log and final screen.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { canvasOf, difference, holdAt, launch, readPng, serve, sleep, startXvfb, typeKeys }
  from "./common.mjs";

const site = process.env.SKYWARD_SITE;
const binary = process.env.SKYWARD_BINARY;
assert.ok(site && fs.existsSync(path.join(site, "index.html")), "SKYWARD_SITE: the built site");
assert.ok(binary && fs.existsSync(binary), "SKYWARD_BINARY: the native skyward");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "skyward-matrix-"));
const replays = path.join(work, "replays");
fs.mkdirSync(replays);
// An X server of its own (startXvfb).
let xvfb = null;
let display = "";

const xdotool = (...args) =>
  execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display } }).toString().trim();

// Runs the window with these options; `play` types into it once it is shown. Resolves when the
// program has ended (its exit code must be 0).
// (A build with sanitizers leaves the display libraries' own leaks unreported, as the window's
// other tests do.)
const suppressions = path.resolve(path.dirname(new URL(import.meta.url).pathname),
  "../../tests/window/lsan.supp");
async function inWindow(args, play = async () => {}) {
  const env = { ...process.env, DISPLAY: display,
                LSAN_OPTIONS: `suppressions=${suppressions}:print_suppressions=0` };
  const program = spawn(binary, ["--mute", ...args], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  program.stderr.on("data", (d) => (stderr += d));
  const ended = new Promise((resolve) => program.on("exit", (code) => resolve(code)));
  // xdotool waits for the window itself (--sync); the program's end first, or a minute (a hang),
  // is a window that did not appear.
  const search = execFile("xdotool", ["search", "--sync", "--name", "^Skyward"],
                          { env: { ...process.env, DISPLAY: display }, timeout: 60000 });
  const found = new Promise((resolve) => {
    let out = "";
    search.stdout.on("data", (d) => (out += d));
    search.on("exit", () => resolve(out.trim().split("\n")[0]));
  });
  const id = await Promise.race([found, ended.then(() => "")]);
  search.kill();
  assert.ok(id, `the window did not appear: ${stderr}`);
  try {
    xdotool("windowfocus", "--sync", id);
  } catch {
    xdotool("windowfocus", id);
  }
  await play();
  const code = await ended;
  assert.equal(code, 0, `the window ended with ${code}: ${stderr}`);
}

// The run of a replay: its event log and its final screen.
const runOf = (events, screen) => ({ events: fs.readFileSync(events, "utf8"), screen });

function headlessReplay(recording, ms, name) {
  const events = path.join(work, `${name}.jsonl`), png = path.join(work, `${name}.png`);
  execFileSync(binary, ["--headless", "--input", recording, "--run-for", String(ms),
    "--events", events, "--screenshot", png], { stdio: ["ignore", "ignore", "inherit"] });
  return runOf(events, readPng(png));
}

async function windowReplay(recording, ms, name) {
  const events = path.join(work, `${name}.jsonl`), png = path.join(work, `${name}.png`);
  await inWindow(["--input", recording, "--run-for", String(ms), "--events", events,
    "--screenshot", png]);
  return runOf(events, readPng(png));
}

let server, browser, base;

// The page replays the recording, by its URL or as a file dropped on it, held at ms.
async function pageReplay(recording, ms, how) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  const name = path.basename(recording);
  if (how === "url") {
    await page.goto(`${base}?test=00:00:00.00&replay=/replays/${name}`, { waitUntil: "load" });
  } else {
    await page.goto(`${base}?test=00:00:00.00`, { waitUntil: "load" });
    await page.waitForFunction(() => skywardTest.now() >= 0);
    const text = fs.readFileSync(recording, "utf8");
    await Promise.all([
      page.waitForNavigation({ waitUntil: "load" }),
      page.evaluate((t, n) => {
        const data = new DataTransfer();
        data.items.add(new File([t], n, { type: "text/plain" }));
        window.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true }));
      }, text, name),
    ]);
  }
  await page.waitForFunction(() => skywardTest.now() >= 0);
  await holdAt(page, ms);
  const events = await page.evaluate(() => skywardTest.events());
  const canvas = await canvasOf(page);
  assert.deepEqual(errors, []);
  await page.close();
  return { events, canvas };
}

// The three recordings: each made once, then replayed everywhere for `ms` of virtual time.
const sources = [
  {
    name: "a headless input script",
    ms: 15000,
    async make(file) {
      fs.writeFileSync(file, [
        "# handicap 0, warhead 4, the sights moved, a shot fired",
        '5000 "0" Enter', "6000 4", "7000 Space", "8000 Left Left Left", "8600 Down Down",
        "9200 Esc", ""].join("\n"));
    },
  },
  {
    name: "a recording made in the page",
    ms: 15000,
    async make(file) {
      const page = await browser.newPage();
      await page.goto(`${base}?test=12:00:00.00`, { waitUntil: "load" });
      await page.waitForFunction(() => skywardTest.now() >= 0);
      const keys = [[5001, ["0", "Enter"]], [6001, ["4"]], [7001, [" "]],
        [8000, ["ArrowRight", "ArrowRight"]], [8500, ["ArrowUp"]], [9000, ["Escape"]]];
      for (const [mark, names] of keys) {
        await holdAt(page, mark);
        await typeKeys(page, names);
      }
      await holdAt(page, 9100);
      // The recording as the page's button saves it.
      await page.click("#save");
      await page.waitForFunction(() => skywardTest.downloads().some((n) => n.endsWith(".txt")));
      const saved = Buffer.from(await page.evaluate(() => skywardTest.lastDownload()), "base64");
      assert.equal(saved.toString(), await page.evaluate(() => skywardTest.script()));
      fs.writeFileSync(file, saved);
      await page.close();
    },
  },
  {
    name: "a recording made in the window",
    ms: 16000,
    async make(file) {
      // Twice the machine's speed keeps the game short; the recording names it.
      await inWindow(["--speed", "2", "--record", file, "--run-for", "16000"], async () => {
        await sleep(3000);  // the splash, 6 s of the machine's
        xdotool("type", "--delay", "120", "0");
        xdotool("key", "Return");
        await sleep(700);
        xdotool("type", "4");
        await sleep(700);
        xdotool("key", "space");
        await sleep(800);
        for (const k of ["Left", "Left", "Down", "Escape"]) {
          xdotool("key", k);
          await sleep(150);
        }
      });
      assert.match(fs.readFileSync(file, "utf8"), /^# skyward recording.*\n# recorded with --speed 2\n/);
    },
  },
];

// Each way in that replays.
const players = [
  { name: "headless", run: (file, ms, i) => headlessReplay(file, ms, `headless-${i}`) },
  { name: "the window", run: (file, ms, i) => windowReplay(file, ms, `window-${i}`) },
  { name: "the page", run: (file, ms) => pageReplay(file, ms, "url") },
  { name: "the page, the file dropped on it", run: (file, ms) => pageReplay(file, ms, "drop") },
];

before(async () => {
  xvfb = await startXvfb();
  display = xvfb.display;
  server = await serve(site + "-test", { replays });  // the tests' build, which reads ?test=
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launch(work);
});
after(async () => {
  await browser?.close();
  server?.close();
  await xvfb?.stop();
  fs.rmSync(work, { recursive: true, force: true });
});

describe("every recording replays exactly in every way in", () => {
  sources.forEach((source, i) => {
    const file = path.join(replays, `recording-${i}.txt`);
    let expected = null;
    test(`${source.name}: made`, async () => {
      await source.make(file);
      expected = headlessReplay(file, source.ms, `expected-${i}`);
      assert.match(expected.events, /"game_start"/);
      assert.match(expected.events, /"launch"/, "the battle began");
    });
    for (const player of players) {
      test(`${source.name}: replayed in ${player.name}`, async () => {
        assert.ok(expected, "no recording");
        const run = await player.run(file, source.ms, i);
        assert.equal(run.events, expected.events, "the event logs differ");
        const diff = run.canvas ? difference(run.canvas, expected.screen)
                                : (run.screen.rgb.equals(expected.screen.rgb) ? "" : "screens differ");
        assert.equal(diff, "", "the final screens differ");
      });
    }
  });
});
