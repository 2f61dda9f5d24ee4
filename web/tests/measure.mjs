// Measures the web page: its size as a server sends it (gzip, level 9, file by file), the time
// from the load event to the first picture over several fresh loads, and the tab's work while a
// prompt waits.
// Usage: node web/tests/measure.mjs [site folder, default build-web/site] [loads, 10]
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";

const site = path.resolve(process.argv[2] || "build-web/site");
const loads = Number(process.argv[3] || 10);

let total = 0;
for (const name of fs.readdirSync(site).sort()) {
  const bytes = fs.readFileSync(path.join(site, name));
  const packed = zlib.gzipSync(bytes, { level: 9 }).length;
  total += packed;
  console.log(`${name.padEnd(18)} ${String(bytes.length).padStart(8)} B  gzip ${packed} B`);
}
console.log(`whole site, gzip: ${total} B (${(total / 1024).toFixed(1)} KiB)`);

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = http.createServer((req, res) => {
  const name = new URL(req.url, "http://x").pathname;
  const file = path.join(site, name === "/" ? "index.html" : name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream",
                       "Cache-Control": "no-store" });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "skyward-measure-"));
const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${work}`];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
const times = [];
for (let i = 0; i < loads; ++i) {
  const page = await browser.newPage();
  await page.setCacheEnabled(false);
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
  await page.waitForFunction(() => skywardTest.timing.firstPicture !== null);
  const t = await page.evaluate(() => skywardTest.timing);
  times.push(t.firstPicture - t.load);
  await page.close();
}
// The tab while the handicap prompt waits: the main thread's busy time over 3 s.
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
// Virtual time stands still while the program waits for a key: the prompt is there once it stops.
await page.waitForFunction(() => {
  const now = skywardTest.now();
  const still = now > 3000 && now === window.lastNow;
  window.lastNow = now;
  return still;
}, { timeout: 20000, polling: 500 });
const before = await page.metrics();
await new Promise((resolve) => setTimeout(resolve, 3000));
const later = await page.metrics();
const busy = ((later.TaskDuration - before.TaskDuration) / 3) * 1000;
await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
times.sort((a, b) => a - b);
const ms = (v) => v.toFixed(1);
console.log(`main thread busy while the handicap prompt waits: ${busy.toFixed(1)} ms a second`);
console.log(`load event to first picture over ${loads} loads: median ${ms(times[times.length >> 1])} ms,` +
            ` min ${ms(times[0])} ms, max ${ms(times[times.length - 1])} ms`);
