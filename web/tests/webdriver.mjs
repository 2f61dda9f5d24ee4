// WebKit for the page's tests: WebKitWebDriver, which drives WebKitGTK's MiniBrowser, under an X
// server of the tests' own, through classic W3C WebDriver over HTTP. A page opened here answers
// the calls the shared tests make of a Puppeteer page: evaluate, waitForFunction and keyboard.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import { pollFor, sleep, startXvfb } from "./common.mjs";

const driverBinary = "WebKitWebDriver";
// WebKitGTK's own browser, in the folder of the machine's architecture.
const miniBrowser = fs.readdirSync("/usr/lib").map((d) => `/usr/lib/${d}/webkit2gtk-4.1/MiniBrowser`)
  .find((f) => fs.existsSync(f));

// The W3C key values of the keys the tests name as Puppeteer does.
const keyValues = {
  Enter: "\uE007", Escape: "\uE00C", Tab: "\uE004", Backspace: "\uE003", Shift: "\uE008",
  Control: "\uE009", Alt: "\uE00A", Pause: "\uE00B", PageUp: "\uE00E", PageDown: "\uE00F",
  ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014", ArrowDown: "\uE015",
  F11: "\uE03B", F12: "\uE03C",
};
const keyValue = (name) => {
  if (name.length === 1) return name;
  if (!(name in keyValues)) throw new Error(`no WebDriver key for ${name}`);
  return keyValues[name];
};

// A port on the loopback that is free now.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// One page in a MiniBrowser of its own (a WebDriver session).
class WebKitPage {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
    this.keyboard = {
      type: (text) => this.keys([...text].flatMap((c) => [["keyDown", c], ["keyUp", c]])),
      press: (name) => this.keys([["keyDown", keyValue(name)], ["keyUp", keyValue(name)]]),
      down: (name) => this.keys([["keyDown", keyValue(name)]]),
      up: (name) => this.keys([["keyUp", keyValue(name)]]),
    };
  }

  command(method, what = "", body = undefined) {
    return this.driver.call(method, `/session/${this.id}${what}`, body);
  }

  goto(url) {
    return this.command("POST", "/url", { url });
  }

  // fn's value in the page (a promise it returns, once fulfilled); args must be JSON.
  evaluate(fn, ...args) {
    return this.command("POST", "/execute/sync",
                        { script: `return (${fn}).apply(null, arguments);`, args });
  }

  // Until fn is true in the page (asked again every `polling` ms): its value.
  waitForFunction(fn, options = {}, ...args) {
    return pollFor((...a) => this.evaluate(...a), fn, options, ...args);
  }

  // Keys typed on the keyboard, as the user's: each a [keyDown or keyUp, value].
  keys(steps) {
    return this.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: steps.map(([type, value]) => ({ type, value })) }],
    });
  }

  // Ends the page (its browser); the errors it threw once loaded go to this.errors.
  async close() {
    try {
      this.errors.push(...await this.evaluate(() => window.testErrors || []));
    } catch {
      // a page gone already has no errors left to tell
    }
    await this.driver.endSession(this.id);
  }
}

// WebKitWebDriver under an X server of its own; stop() ends both, and any browser still open.
export async function startWebKit() {
  if (!miniBrowser) throw new Error("no MiniBrowser (webkit2gtk-driver brings it)");
  const x = await startXvfb();
  let child = null, exited = null, address = "", port = 0;
  const sessions = new Set();
  let stopped = false;
  const driver = {
    display: x.display,
    async call(method, what, body) {
      // (A driver that no longer answers fails the test rather than hold it up.)
      const r = await fetch(address + what, {
        method, headers: { "Content-Type": "application/json; charset=utf-8" },
        body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(120000),
      });
      const answer = await r.json();
      if (!r.ok || answer.value?.error) {
        throw new Error(`WebDriver ${method} ${what}: ${answer.value?.error}: ${answer.value?.message}`);
      }
      return answer.value;
    },
    // A page in a new MiniBrowser at url; errors: where close() leaves the page's errors (those
    // thrown once it has loaded: classic WebDriver has no way in before the page's own scripts).
    // viewport: [width, height] of the page in CSS pixels, as a phone's. The browser's toolbar
    // keeps its window wider than a phone's page, so the page is then opened in a frame of that
    // size, the whole frame in the window (a frame's page has the frame for its viewport: its
    // size, its orientation).
    async open(url, errors = [], { viewport = null } = {}) {
      const session = await driver.call("POST", "/session", {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] } } },
      });
      sessions.add(session.sessionId);
      const page = new WebKitPage(driver, session.sessionId);
      page.errors = errors;
      try {
        if (viewport) {
          const [width, height] = viewport;
          await page.goto("about:blank");
          const [dx, dy] = await page.evaluate(() => [outerWidth - innerWidth, outerHeight - innerHeight]);
          await page.command("POST", "/window/rect", { width: Math.max(width + dx, 800), height: height + dy });
          await page.evaluate((src, w, h) => new Promise((resolve) => {
            document.body.style.margin = "0";
            const frame = document.createElement("iframe");
            Object.assign(frame.style, { border: "0", display: "block", width: `${w}px`, height: `${h}px` });
            frame.onload = resolve;
            frame.src = src;
            document.body.appendChild(frame);
          }), url, width, height);
          await page.command("POST", "/frame", { id: 0 });
        } else {
          await page.goto(url);
        }
        await page.evaluate(() => {
          window.testErrors = [];
          window.addEventListener("error", (e) => window.testErrors.push(e.message));
          window.addEventListener("unhandledrejection", (e) => window.testErrors.push(String(e.reason)));
        });
      } catch (e) {
        await driver.endSession(session.sessionId);
        throw e;
      }
      return page;
    },
    async endSession(id) {
      if (!sessions.delete(id)) return;
      await driver.call("DELETE", `/session/${id}`).catch(() => {});
    },
    async stop() {
      stopped = true;
      for (const id of [...sessions]) await driver.endSession(id);
      if (child && child.exitCode === null && child.signalCode === null) {
        // The driver and the browsers it started are one process group, the tests' own.
        try {
          process.kill(-child.pid, "SIGTERM");
        } catch {
          // gone already
        }
        await exited;
      }
      await x.stop();
    },
  };
  try {
    // A port is taken only when the driver starts; one taken by another meanwhile is tried again.
    for (let attempt = 0; attempt < 5 && !address; ++attempt) {
      port = await freePort();
      child = spawn(driverBinary, [`--port=${port}`, "--host=127.0.0.1"],
                    { env: { ...process.env, DISPLAY: x.display }, stdio: ["ignore", "ignore", "pipe"],
                      detached: true });
      let said = "";
      child.stderr.on("data", (d) => (said += d));
      exited = new Promise((resolve) => child.on("exit", resolve));
      for (let i = 0; i < 200 && child.exitCode === null && child.signalCode === null; ++i) {
        try {
          const r = await fetch(`http://127.0.0.1:${port}/status`);
          if ((await r.json()).value?.ready) {
            address = `http://127.0.0.1:${port}`;
            break;
          }
        } catch {
          // not listening yet
        }
        await sleep(100);
      }
      if (!address && child.exitCode === null) throw new Error(`WebKitWebDriver did not start: ${said}`);
    }
    if (!address) throw new Error("WebKitWebDriver did not start: no port it could take");
  } catch (e) {
    await driver.stop();
    throw e;
  }
  // Should the tests' process end without its after() hooks (stopped, or ended by a signal), the
  // browsers and the X server go with it.
  const end = () => {
    if (stopped) return;
    stopped = true;
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // gone already
    }
    if (x.server.exitCode === null) x.server.kill("SIGKILL");
  };
  process.on("exit", end);
  for (const signal of ["SIGINT", "SIGTERM"]) {
    process.once(signal, () => {
      end();
      process.exit(128 + (signal === "SIGINT" ? 2 : 15));
    });
  }
  return driver;
}
