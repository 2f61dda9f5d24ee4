// Measures the web page as ./play --web serves it: its size as sent (the .gz and .br copies the
// build writes, file by file), the time from the load event to the first picture over several
// fresh loads, the intervals between pictures shown during a battle against the display's
// frames, and the tab's work while a prompt waits.
// Usage: node web/tests/measure.mjs [site folder, default build-web/site] [loads, 10]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const site = path.resolve(process.argv[2] || "build-web/site");
const loads = Number(process.argv[3] || 10);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

// What a browser may fetch: every file but the compressed copies and the hosts' files.
const size = (name) => (fs.existsSync(name) ? fs.statSync(name).size : null);
let gzipTotal = 0, brTotal = 0;
console.log(`${"file".padEnd(22)} ${"bytes".padStart(8)} ${"gzip".padStart(8)} ${"br".padStart(8)}`);
for (const name of fs.readdirSync(site).sort()) {
  if (/\.(gz|br)$/.test(name) || ["_headers", ".htaccess", "version.txt"].includes(name)) continue;
  const file = path.join(site, name);
  const raw = size(file), gz = size(file + ".gz") ?? raw, br = size(file + ".br") ?? gz;
  gzipTotal += gz;
  brTotal += br;
  console.log(`${name.padEnd(22)} ${String(raw).padStart(8)} ${String(gz).padStart(8)} ${String(br).padStart(8)}`);
}
console.log(`whole site: gzip ${gzipTotal} B (${(gzipTotal / 1024).toFixed(1)} KiB), ` +
            `br ${brTotal} B (${(brTotal / 1024).toFixed(1)} KiB)`);

// The site served by ./play --web's server.
const server = spawn("/usr/bin/python3", [path.join(root, "scripts/serve-web.py"), "--port", "0", site],
                     { stdio: ["ignore", "pipe", "inherit"] });
const address = await new Promise((resolve) => {
  let out = "";
  server.stdout.on("data", (d) => {
    out += d;
    const m = /on (http:\S+)/.exec(out);
    if (m) resolve(m[1]);
  });
});
// Waits until the program waits at a prompt, after virtual time `after`: virtual time stands
// still while it waits.
async function waitForPrompt(page, after = 0) {
  await page.evaluate(() => (window.lastNow = -1));
  await page.waitForFunction((t) => {
    const now = skywardTest.now();
    const still = now > t && now === window.lastNow;
    window.lastNow = now;
    return still;
  }, { timeout: 20000, polling: 300 }, after);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "skyward-measure-"));
const args = ["--no-first-run", "--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--autoplay-policy=no-user-gesture-required", `--user-data-dir=${work}`];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
const times = [];
const fetched = new Set();  // the first visit's files: what the page asks for
for (let i = 0; i < loads; ++i) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setCacheEnabled(false);
  if (i === 0) page.on("request", (r) => fetched.add(new URL(r.url()).pathname.slice(1) || "index.html"));
  await page.goto(address, { waitUntil: "load" });
  await page.waitForFunction(() => skywardTest.timing.firstPicture !== null);
  const t = await page.evaluate(() => skywardTest.timing);
  times.push(t.firstPicture - t.load);
  if (i === 0) await new Promise((resolve) => setTimeout(resolve, 2000));  // the sound's script too
  await context.close();
}
// ... its service worker, and what that keeps at once.
fetched.add("sw.js");
const kept = JSON.parse(/const FILES = (\[.*?\]);/.exec(fs.readFileSync(path.join(site, "sw.js"), "utf8"))[1]);
for (const file of kept) fetched.add(file.replace(/\?.*/, "").replace(/^\.\/$/, "index.html"));
let firstGzip = 0;
for (const name of fetched) firstGzip += size(path.join(site, name + ".gz")) ?? size(path.join(site, name)) ?? 0;

// A battle played for real: the intervals between the pictures shown over 3 s, and the display's
// frames in the same time.
const context = await browser.createBrowserContext();
const page = await context.newPage();
await page.goto(address, { waitUntil: "load" });
await waitForPrompt(page, 3000);
await page.keyboard.type("0");
await page.keyboard.press("Enter");
await waitForPrompt(page);
await page.keyboard.type("4");
await waitForPrompt(page);
await page.keyboard.type(" ");
await new Promise((resolve) => setTimeout(resolve, 1500));
const shown = await page.evaluate(() => new Promise((resolve) => {
  const from = performance.now();
  let frames = 0;
  const frame = () => {
    ++frames;
    if (performance.now() - from < 3000) requestAnimationFrame(frame);
    else resolve({ frames, pictures: skywardTest.timing.pictures.filter((t) => t >= from) });
  };
  requestAnimationFrame(frame);
}));
const gaps = shown.pictures.slice(1).map((t, i) => t - shown.pictures[i]).sort((a, b) => a - b);
await context.close();

// The tab while the handicap prompt waits: the main thread's busy time over 3 s.
const idle = await (await browser.createBrowserContext()).newPage();
await idle.goto(address, { waitUntil: "load" });
await waitForPrompt(idle, 3000);
const before = await idle.metrics();
await new Promise((resolve) => setTimeout(resolve, 3000));
const later = await idle.metrics();
const busy = ((later.TaskDuration - before.TaskDuration) / 3) * 1000;
await browser.close();
server.kill();
fs.rmSync(work, { recursive: true, force: true });
times.sort((a, b) => a - b);
const ms = (v) => v.toFixed(1);
const at = (list, q) => list[Math.min(list.length - 1, Math.floor(list.length * q))];
console.log(`a first visit, gzip: ${firstGzip} B (${(firstGzip / 1024).toFixed(1)} KiB): ` +
            [...fetched].sort().join(" "));
console.log(`main thread busy while the handicap prompt waits: ${busy.toFixed(1)} ms a second`);
console.log(`load event to first picture over ${loads} loads: median ${ms(times[times.length >> 1])} ms,` +
            ` min ${ms(times[0])} ms, max ${ms(times[times.length - 1])} ms`);
console.log(`battle, 3 s: ${shown.pictures.length} pictures in ${shown.frames} display frames;` +
            ` intervals median ${ms(at(gaps, 0.5))} ms, 10% ${ms(at(gaps, 0.1))} ms, 90% ${ms(at(gaps, 0.9))} ms`);
