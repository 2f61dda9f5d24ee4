// The page around the game: the screen canvas, sound through Web Audio, fullscreen, the buttons
// (pause, sound, the recording), the touch keys, a replay (?replay=URL or a dropped file), the
// settings (?speed=X, ?pause-on-blur=0; the sound and the pause on blur kept), what the page says while it loads or when something
// fails, and what the page's tests read. The game itself is skyward.js; its live host handles the
// keys.
"use strict";
(() => {
  const canvas = document.getElementById("canvas");
  const play = document.getElementById("play");
  const status = document.getElementById("status");
  const notice = document.getElementById("notice");
  const message = document.getElementById("message");
  const againButton = document.getElementById("again");
  const retryButton = document.getElementById("retry");
  const muteButton = document.getElementById("mute");
  const fullButton = document.getElementById("fullscreen");
  const hint = document.getElementById("hint");
  const self = document.currentScript;
  const params = new URLSearchParams(location.search);

  // The player's own choices, kept by the browser from one visit to the next: the volume, the
  // mute and the pause on blur (nothing of a game). A kept value that is not one of theirs is
  // taken for none; where the browser keeps nothing (a private window whose storage throws), the
  // page plays without.
  const kept = {
    get(key) {
      try {
        return window.localStorage.getItem("skyward-" + key);
      } catch {
        return null;
      }
    },
    set(key, value) {
      try {
        window.localStorage.setItem("skyward-" + key, String(value));
      } catch {
        // kept nowhere
      }
    },
  };
  const keptVolume = kept.get("volume");
  // The address's ?pause-on-blur= is the page's way to choose it, and so is kept.
  const blurAsked = params.get("pause-on-blur");
  if (blurAsked === "0" || blurAsked === "1") kept.set("pause-on-blur", blurAsked);

  // A message over the picture, with the one button that helps: play again, or load again.
  const say = (text, button = null) => {
    status.hidden = true;
    message.textContent = text;
    message.hidden = !text;
    againButton.hidden = button !== againButton;
    retryButton.hidden = button !== retryButton;
    notice.hidden = !text;
    if (button) button.focus();
  };
  // A message about the page's own doings while the game goes on, beside the button shown (if
  // any); without one, gone at the next key or touch.
  const passing = (text) => {
    const button = [againButton, retryButton].find((b) => !b.hidden) || null;
    say(text, button);
    if (button) return;
    const gone = () => {
      if (message.textContent === text) say("");
    };
    for (const type of ["keydown", "pointerdown"]) {
      window.addEventListener(type, gone, { capture: true, once: true });
    }
  };
  retryButton.addEventListener("click", () => location.reload());

  // Keys go to the game while the play area has the focus: it has it from the start, and again
  // after a button of the page is clicked; Tab and Shift+Tab reach the buttons and the links.
  requestAnimationFrame(() => play.focus({ preventScroll: true }));
  for (const button of document.querySelectorAll("#bar button")) {
    button.addEventListener("click", (e) => {
      if (e.detail > 0) play.focus({ preventScroll: true });  // a click, not a key
    });
  }

  // When the page loaded and drew its first picture, and when the last 600 pictures were shown.
  const timing = { load: null, firstPicture: null, pictures: [] };
  let firstShown;
  const shownFirst = new Promise((resolve) => (firstShown = resolve));
  window.addEventListener("load", () => (timing.load = performance.now()));

  // Outside text (an address, a file's name, a browser's reason) as a message shows it, as the
  // program shows it: control characters, the marks that turn the text around or hide what
  // follows, the line and paragraph separators and halves of broken characters are shown as the
  // bytes of their UTF-8 (\xNN), a backslash as \\, and past `limit` characters the text is cut
  // short with "...".
  function escaped(text, limit = 80) {
    let out = "", n = 0;
    for (const ch of String(text)) {  // by characters; a broken half comes alone
      if (n++ === limit) return out + "...";
      const c = ch.codePointAt(0);
      const hides = c === 0x61c || c === 0x180e || (c >= 0x200b && c <= 0x200f) ||
                    (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c === 0xfeff ||
                    (c >= 0xfff9 && c <= 0xfffb) || (c >= 0xd800 && c <= 0xdfff);
      if (c === 0x5c) {
        out += "\\\\";
        continue;
      }
      if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && !hides)) {
        out += ch;
        continue;
      }
      const bytes = c < 0x80 ? [c] : c < 0x800 ? [0xc0 | (c >> 6), 0x80 | (c & 63)]
                                    : [0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63)];
      for (const b of bytes) out += "\\x" + b.toString(16).toUpperCase().padStart(2, "0");
    }
    return out;
  }

  // A recording to replay: from an address of the page's own site (?replay=URL) or a file dropped
  // on the page. It is at most 16 MiB, as a script the program reads from a file (an hour of play
  // is well under 1 MiB), which is told before the file is read; fetching one waits at most 30 s
  // for each part of the answer (the tests' site takes another wait from ?replay-wait=MS). What
  // went wrong is the program's to tell: a failure's `shown` is what it says after "replay: ".
  const kMaxReplayBytes = 16 << 20;
  const replayWaitMs = (self.dataset.tests !== undefined && Number(params.get("replay-wait"))) || 30000;
  const replayFailure = (text) => Object.assign(new Error(text), { shown: text });
  const tooLong = (name) => `${escaped(name)}: the file is longer than 16 MiB, more than any recording`;
  function fetchReplay(given) {
    let url = null;
    try {
      url = new URL(given, location.href);
    } catch {}
    if (!url || !/^https?:$/.test(url.protocol) || url.origin !== location.origin) {
      return Promise.reject(replayFailure(`${escaped(given)} is not an address on this page's site ` +
                                          "(a recording is replayed from there only)"));
    }
    const stop = new AbortController();
    let timer = 0, late = false;
    const wait = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        late = true;
        stop.abort();
      }, replayWaitMs);
    };
    return (async () => {
      try {
        wait();
        const r = await fetch(url, { mode: "same-origin", signal: stop.signal });
        if (!r.ok) throw replayFailure(`could not be fetched from ${escaped(given)} (HTTP ${r.status})`);
        // (A compressed answer's length is not the file's.)
        const length = Number(r.headers.get("Content-Length"));
        const coded = (r.headers.get("Content-Encoding") || "identity") !== "identity";
        if (!coded && length > kMaxReplayBytes) throw replayFailure(tooLong(given));
        const parts = [];
        let size = 0;
        if (r.body) {
          const reader = r.body.getReader();
          for (;;) {
            wait();
            const { done, value } = await reader.read();
            if (done) break;
            size += value.length;
            if (size > kMaxReplayBytes) throw replayFailure(tooLong(given));
            parts.push(value);
          }
        }
        const bytes = new Uint8Array(size);
        parts.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
        return bytes.buffer;
      } catch (e) {
        if (late) throw replayFailure(`no answer from ${escaped(given)} in ${replayWaitMs / 1000} s`);
        if (e.shown) throw e;
        throw replayFailure(`could not be fetched from ${escaped(given)} (${escaped(e.message)})`);
      } finally {
        clearTimeout(timer);
        stop.abort();  // the rest of an answer refused
      }
    })();
  }

  // A dropped recording is replayed after a reload, which starts the program afresh as ?replay=
  // does. Its bytes wait in the site's IndexedDB (whose quota is a share of the disk, not the few
  // megabytes of the tab's sessionStorage), and a mark in the tab's sessionStorage says that there
  // is one. (The tab's storage is opened only after a reload: opening it holds the page up a
  // while.)
  function droppedStore(how, work) {
    return new Promise((resolve, reject) => {
      const open = indexedDB.open("skyward", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("dropped");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const db = open.result;
        const done = db.transaction("dropped", how);
        const store = done.objectStore("dropped");
        let value;
        work(store, (v) => (value = v));
        done.oncomplete = () => {
          db.close();
          resolve(value);
        };
        done.onerror = done.onabort = () => {
          db.close();
          reject(done.error);
        };
      };
    });
  }
  const navigation = performance.getEntriesByType ? performance.getEntriesByType("navigation")[0] : null;
  let dropped = null;
  try {
    if ((!navigation || navigation.type === "reload") && sessionStorage.getItem("skyward-dropped")) {
      sessionStorage.removeItem("skyward-dropped");
      dropped = droppedStore("readwrite", (store, give) => {
        store.get("file").onsuccess = (e) => give(e.target.result);
        store.delete("file");
      }).then((file) => {
        if (!file) throw new Error("it is no longer kept");
        return file.bytes;
      }).catch((e) => {
        if (e.shown) throw e;
        throw replayFailure(`the file dropped could not be had back (${escaped(e.message)})`);
      });
    }
  } catch {}  // a tab without storage: nothing was dropped
  const replayUrl = params.get("replay");
  const replayBytes = dropped || (replayUrl !== null ? fetchReplay(replayUrl) : null);
  if (replayBytes) replayBytes.catch(() => {});  // the program reads the failure itself
  window.addEventListener("dragover", (e) => e.preventDefault());
  window.addEventListener("drop", (e) => {
    e.preventDefault();
    const file = e.dataTransfer.files[0];
    if (!file) return;
    const name = file.name;
    if (file.size > kMaxReplayBytes) return passing(`Not replayed: ${tooLong(name)}.`);
    (async () => {
      let bytes;
      try {
        bytes = await file.arrayBuffer();
      } catch (e) {
        return passing(`Not replayed: ${escaped(name)} could not be read (${escaped(e.message)}).`);
      }
      try {
        await droppedStore("readwrite", (store) => store.put({ name, bytes }, "file"));
        sessionStorage.setItem("skyward-dropped", "1");
      } catch (e) {
        return passing(`Not replayed: ${escaped(name)} could not be kept for its replay ` +
                       `(${escaped(e.message)}).`);
      }
      location.reload();
    })();
  });

  const downloads = [];  // what the page offered to save: names, for the tests
  function download(blob, name) {
    downloads.push({ name, blob });
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // The picture: the program draws each screen into `source`, at its own size (320 or 640 by 200).
  // Once per display frame the newest is shown on the page's canvas, in the 4:3 shape of the
  // monitor and placed on whole device pixels: the canvas holds the screen enlarged by a whole
  // number of pixels along each axis (the smallest that reaches the place's size), which the
  // browser brings down smoothly to the place, as the window does; where the place is a whole
  // multiple of the screen, nothing is mixed.
  const source = document.createElement("canvas");
  source.width = 320;
  source.height = 200;
  const screenBox = document.getElementById("screen");
  const view = canvas.getContext("2d");
  let fresh = false;
  let shape = "";
  // A picture of fewer than 240 by 180 device pixels (three quarters of the screen's own: its
  // letters under 6 pixels high) or under 160 by 120 CSS pixels (4 cm across) cannot be read: the
  // page says so instead, and shows it again once the window is large enough. (240 by 180 CSS
  // pixels on a desktop's screen; a phone's denser screen shows 160 by 120 clearly.)
  const kSmallestDevice = 240, kSmallestCss = 160;
  const small = document.getElementById("small");
  function fit() {
    const box = screenBox.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    // The place's whole device pixels, and the picture's within them.
    const x0 = Math.ceil(box.left * ratio - 0.01), x1 = Math.floor(box.right * ratio + 0.01);
    const y0 = Math.ceil(box.top * ratio - 0.01), y1 = Math.floor(box.bottom * ratio + 0.01);
    const w = Math.max(1, Math.min(x1 - x0, Math.floor(((y1 - y0) * 4) / 3)));
    const h = Math.max(1, Math.round((w * 3) / 4));
    const left = (x0 + Math.floor((x1 - x0 - w) / 2)) / ratio - box.left;
    const top = (y0 + Math.floor((y1 - y0 - h) / 2)) / ratio - box.top;
    const cssW = w / ratio;
    const need = Math.max(kSmallestCss, Math.ceil(kSmallestDevice / ratio / 4) * 4);
    canvas.hidden = cssW < need;
    small.hidden = !canvas.hidden;
    small.textContent = small.hidden ? "" : "This window is too small for the game's picture (" +
      `${Math.floor(cssW)} by ${Math.floor((cssW * 3) / 4)} pixels): make it larger, or zoom out, ` +
      `to give it at least ${need} by ${(need * 3) / 4}.`;
    const now = [w, h, left, top, ratio, source.width, source.height].join(" ");
    if (now === shape) return false;
    shape = now;
    const kx = Math.ceil(w / source.width), ky = Math.ceil(h / source.height);
    canvas.width = source.width * kx;
    canvas.height = source.height * ky;
    Object.assign(canvas.style, {
      position: "absolute", left: left + "px", top: top + "px",
      width: w / ratio + "px", height: h / ratio + "px",
      imageRendering: canvas.width === w && canvas.height === h ? "pixelated" : "auto",
    });
    return true;
  }
  // A display frame is asked for only when there is something new to show: a picture, or a
  // new place (the tab's size, the zoom, fullscreen), so that the tab is idle while the game is.
  let asked = false;
  let stale = true;  // the place is to be measured again
  function present() {
    asked = false;
    const [, , , , ratio, width, height] = shape.split(" ").map(Number);
    const moved = (stale || ratio !== window.devicePixelRatio || width !== source.width ||
                   height !== source.height) && fit();
    stale = false;
    if (!moved && !fresh) return;
    fresh = false;
    view.imageSmoothingEnabled = false;
    view.drawImage(source, 0, 0, canvas.width, canvas.height);
    timing.pictures.push(performance.now());
    if (timing.pictures.length > 600) timing.pictures.shift();
  }
  const askFrame = () => {
    if (!asked) requestAnimationFrame(present);
    asked = true;
  };
  const moved = () => {
    stale = true;
    askFrame();
  };
  new ResizeObserver(moved).observe(screenBox);
  window.addEventListener("resize", moved);
  // A new ratio of device pixels (a zoom, another screen) changes no size the page sees.
  const watchRatio = () => {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener("change", () => {
      moved();
      watchRatio();
    }, { once: true });
  };
  watchRatio();

  // Every file of the game is named with the site's version, so that a host may keep them.
  const version = new URL(self.src).search;
  let running = false;
  let failed = false;
  const fail = (text) => {
    if (failed) return;
    failed = true;
    running = false;
    say("The game could not be loaded: " + text + ". Check the connection, then try again.",
        retryButton);
  };
  const Module = (window.Module = {
    canvas: source,
    fontBytes: null,  // fetched with the game's script
    replayBytes,
    locateFile: (name) => name + version,
    speed: Number(params.get("speed")) || 0,
    // A hidden tab or a page without the focus pauses the game: "0" says not, "1" asks for it
    // also in the tests' run (the program decides).
    pauseOnBlur: blurAsked !== null ? blurAsked : kept.get("pause-on-blur"),
    // The sound as it was left (the next run of this page starts so too).
    volume: /^(100|[1-9]?[0-9])$/.test(keptVolume || "") ? Number(keptVolume) : 100,
    muted: kept.get("muted") === "true",
    download,
    onSound(volume, off) {
      muteButton.textContent = off ? "Sound off" : `Sound on (${volume}%)`;
      muteButton.setAttribute("aria-pressed", String(off));
      Module.volume = volume;
      Module.muted = off;
      kept.set("volume", volume);
      kept.set("muted", off);
    },
    onPicture() {
      fresh = true;
      askFrame();
      if (timing.firstPicture !== null) return;
      timing.firstPicture = performance.now();
      status.hidden = true;
      firstShown();
    },
    onFailure: (text) => {
      failed = true;
      say("The game could not start: " + text + ".", retryButton);
    },
    onEnd: (code, text) => {
      say(code ? "The program stopped: " + text + "." : "The program has ended.", againButton);
    },
    // The runtime's reason, or which file, when it is one the page could not fetch.
    onAbort: (what) => {
      const reason = String(what);
      fail(/fetch|load/i.test(reason) && /wasm/.test(reason) ? "skyward.wasm could not be fetched"
                                                              : reason);
    },
    toggleFullscreen,
    onRuntimeInitialized: () => {
      running = true;
      startAudio();
      setTimeout(findPads, 0);
    },
  });
  againButton.addEventListener("click", () => {
    if (!running) return;
    say("");
    play.focus();
    Module._skyward_play_again();
  });

  // The game's script, once the page has been shown (it is most of what the page fetches); a
  // script that cannot be had says so on the page.
  let loading = false;
  function loadGame() {
    if (loading) return;
    loading = true;
    Module.fontBytes = fetch("font" + version).then((r) => {
      if (!r.ok) throw new Error("font: " + r.status);
      return r.arrayBuffer();
    });
    Module.fontBytes.catch(() => {});  // the program reads the failure itself
    const game = document.createElement("script");
    game.src = self.dataset.game;
    game.async = true;
    game.onerror = () => fail("skyward.js could not be fetched");
    document.body.appendChild(game);
  }
  requestAnimationFrame(() => setTimeout(loadGame, 0));
  setTimeout(loadGame, 1000);  // a tab opened hidden shows no frame

  // Sound: an audio worklet (audio.js) plays from a ring the samples the game renders here from
  // its tones (a script processor where the page may have no worklet), at the device's own rate (a run that starts before the device is there takes its
  // rate as it comes); the game's volume keys and the sound button set how loud. The context runs
  // from the first key or touch (browsers let a page sound only then); while it cannot, the page
  // says so.
  const soundOff = document.getElementById("soundoff");
  // What the page says of its sound: "Sound is off: tap here" only while the browser holds it
  // back until a key or a touch (its policy); where it cannot sound at all (no Web Audio, or a
  // context that does not start once the browser lets it: no sound device), one line that says
  // so, once, for a while.
  const noSound = document.getElementById("nosound");
  let saidNoSound = false;
  function sayNoSound(why) {
    soundOff.hidden = true;
    if (saidNoSound) return;
    saidNoSound = true;
    noSound.textContent = "This page has no sound: " + why;
    noSound.hidden = false;
    setTimeout(() => (noSound.hidden = true), 10000);
  }
  // The browser may still hold the sound back: as it tells where it tells (Firefox), elsewhere
  // until a key or a touch that lets a page sound (not Esc, say) has asked for it.
  let soundAsked = false;
  for (const type of ["keydown", "pointerdown"]) {
    window.addEventListener(type, (e) => {
      if (soundAsked || !e.isTrusted) return;
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      soundAsked = true;
      if (audio) audio.shown();
    }, true);
  }
  const heldBack = () => (navigator.getAutoplayPolicy
    ? navigator.getAutoplayPolicy("audiocontext") !== "allowed" : !soundAsked);
  // A context the browser lets run starts within a moment (a small loaded machine's moment).
  const kSoundStartsMs = 5000;
  const sound = { blocks: 0, peak: 0 };  // what the audio has played, for the tests
  const Context = window.AudioContext || window.webkitAudioContext;
  let audio = null;
  // Made once the page has shown its first picture, or at the first key or touch before then. The
  // browser's sound service is opened first, in the background, by asking for the devices: a
  // context made without it waits for that on the page's thread (a tenth of a second).
  function makeAudio() {
    if (audio) return;
    let context;
    try {
      context = new Context({ latencyHint: "interactive" });
    } catch {
      return sayNoSound(Context ? "the browser could not open its sound"
                                : "this browser has no Web Audio");
    }
    audio = { context, node: null };
    let starting = 0, ran = false;
    const shown = () => {
      if (context.state === "running") {
        ran = true;
        noSound.hidden = true;
      }
      if (saidNoSound || !audio.node) return (soundOff.hidden = true);
      // (Held again once it has run: a tap helps then.)
      if (ran) return (soundOff.hidden = context.state === "running");
      soundOff.hidden = !heldBack();
      if (!soundOff.hidden || starting) return;
      starting = setTimeout(() => {
        if (!ran) sayNoSound("the browser found no sound device");
      }, kSoundStartsMs);
    };
    context.addEventListener("statechange", shown);
    audio.shown = shown;
    // n samples from the game's tones (silence before the program runs).
    const samples = (n) => {
      const out = new Float32Array(n);
      if (running) {
        const at = Module._skyward_audio(n) >> 2;
        out.set(Module.HEAPF32.subarray(at, at + n));
      }
      sound.blocks++;
      for (const v of out) sound.peak = Math.max(sound.peak, Math.abs(v));
      return out;
    };
    const attach = (node) => {
      node.connect(context.destination);
      audio.node = node;
      if (running) Module._skyward_audio_start(context.sampleRate);
      shown();
    };
    (context.audioWorklet ? context.audioWorklet.addModule("audio.js" + version) : Promise.reject())
      .then(() => {
        const node = new AudioWorkletNode(context, "skyward-sound", {
          numberOfInputs: 0, outputChannelCount: [1],
          processorOptions: { target: Math.round(context.sampleRate * 0.06) },
        });
        node.port.onmessage = (e) => {
          const out = samples(Math.min(e.data, 16384));
          node.port.postMessage(out, [out.buffer]);
        };
        attach(node);
      }, () => {
        // A page that is not secure (plain http from another host than this one) has no
        // worklets: the samples then go through a script processor on this thread.
        if (!context.createScriptProcessor) return sayNoSound("this browser cannot play it here");
        const node = context.createScriptProcessor(2048, 0, 1);
        node.onaudioprocess = (e) => {
          e.outputBuffer.getChannelData(0).set(samples(e.outputBuffer.length));
        };
        attach(node);
      });
    const resume = () => {
      if (context.state !== "running") context.resume().then(shown, shown);
    };
    for (const type of ["keydown", "pointerdown"]) window.addEventListener(type, resume, true);
    soundOff.addEventListener("click", resume);
  }
  const devices = navigator.mediaDevices && navigator.mediaDevices.enumerateDevices
    ? navigator.mediaDevices.enumerateDevices().catch(() => {}) : Promise.resolve();
  Promise.all([devices, shownFirst]).then(() => setTimeout(makeAudio, 0));
  for (const type of ["keydown", "pointerdown"]) window.addEventListener(type, makeAudio, true);

  Module.audioRate = () => (audio ? audio.context.sampleRate : 0);
  const startAudio = () => {
    if (audio && audio.node) Module._skyward_audio_start(audio.context.sampleRate);
  };

  const doing = { pause: 0, mute: 1, louder: 2, quieter: 3, screenshot: 4 };
  muteButton.addEventListener("click", () => running && Module._skyward_do(doing.mute));
  document.getElementById("pause").addEventListener("click", () => {
    if (running) Module._skyward_do(doing.pause);
  });
  document.getElementById("save").addEventListener("click", () => {
    if (!running) return;
    const text = Module.UTF8ToString(Module._skyward_recording());
    const stamp = new Date().toISOString().replace(/[-:]/g, "").replace("T", "-").slice(0, 15);
    download(new Blob([text], { type: "text/plain" }), `skyward-${stamp}.txt`);
  });

  // Gamepads (the standard layout): buttons as they are pressed and let go, the left stick as it
  // moves; the game maps them as the window does.
  const pads = new Map();  // index: the buttons' state and the stick's last place
  function pollPads() {
    if (!running || !navigator.getGamepads) return;
    for (const pad of navigator.getGamepads()) {
      if (!pad || pad.mapping !== "standard") continue;
      const last = pads.get(pad.index) || { buttons: [], x: 0, y: 0 };
      pad.buttons.forEach((b, i) => {
        if (b.pressed !== !!last.buttons[i]) Module._skyward_pad_button(i, b.pressed ? 1 : 0);
        last.buttons[i] = b.pressed;
      });
      const [x = 0, y = 0] = pad.axes;
      if (x !== last.x || y !== last.y) Module._skyward_pad_stick(x, y);
      last.x = x;
      last.y = y;
      pads.set(pad.index, last);
    }
  }
  // Polled only while a gamepad is there (the browser says so once a button is pressed).
  let padTimer = 0;
  window.addEventListener("gamepadconnected", () => {
    if (!padTimer) padTimer = setInterval(pollPads, 16);
  });
  // A gamepad there before the page, once the program runs (asking holds the page up a while).
  function findPads() {
    if (!padTimer && navigator.getGamepads && [...navigator.getGamepads()].some((p) => p)) {
      padTimer = setInterval(pollPads, 16);
    }
  }

  // Touch screens get keys of their own, and help and hints of their own.
  const isTouch = () => document.documentElement.classList.contains("touch");
  window.addEventListener("touchstart", () => document.documentElement.classList.add("touch"), {
    once: true,
    passive: true,
  });

  // Fullscreen takes the whole play area: the picture and, on a touch screen, its keys. Esc
  // still reaches the game where the browser can lock it; holding Esc then leaves fullscreen.
  // Where the browser has no fullscreen for the page (an iPhone's) the button is Full view, and
  // the play area fills the tab instead; so too when a request is refused, which the hint tells.
  const request = play.requestFullscreen || play.webkitRequestFullscreen;
  const canFullscreen = Boolean(request) && document.fullscreenEnabled !== false &&
                        document.webkitFullscreenEnabled !== false;
  const fullName = canFullscreen ? "Fullscreen" : "Full view";
  fullButton.firstChild.textContent = fullName;
  if (!canFullscreen) {
    fullButton.title = "This browser has no fullscreen for a page: the game fills the tab";
  }
  let refused = false;
  const fullView = (on) => {
    document.documentElement.classList.toggle("fullview", on);
    fullscreenChanged();
  };
  const refuse = () => {
    refused = true;
    fullView(true);
  };
  function toggleFullscreen() {
    if (document.documentElement.classList.contains("fullview")) return fullView(false);
    if (document.fullscreenElement || document.webkitFullscreenElement) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    refused = false;
    if (!canFullscreen) return fullView(true);
    try {
      Promise.resolve(request.call(play, { navigationUI: "hide" })).then(() => {
        if (!isTouch() && navigator.keyboard && navigator.keyboard.lock) {
          navigator.keyboard.lock(["Escape"]).catch(() => {});
        }
      }, refuse);
    } catch (e) {
      refuse();
    }
  }
  fullButton.addEventListener("click", toggleFullscreen);
  let hintTimer = 0;
  const fullscreenChanged = () => {
    const view = document.documentElement.classList.contains("fullview");
    const full = view || Boolean(document.fullscreenElement || document.webkitFullscreenElement);
    const name = view ? "full view" : "fullscreen";
    fullButton.firstChild.textContent = full ? "Exit " + name : fullName;
    const leave = isTouch() ? `Tap Exit ${name} to leave it`
      : view ? "Press F11, or Exit full view, to leave it"
      : "Hold Esc, or press F11, to leave fullscreen";
    hint.textContent = (view && refused ? "Fullscreen was refused: the game fills the tab. " : "") +
                       leave;
    hint.hidden = !full;
    clearTimeout(hintTimer);
    if (full) hintTimer = setTimeout(() => (hint.hidden = true), 4000);
    if (!full && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  };
  document.addEventListener("fullscreenchange", fullscreenChanged);
  document.addEventListener("webkitfullscreenchange", fullscreenChanged);
  document.addEventListener("webkitfullscreenerror", refuse);  // a request without a promise

  // A touch key types its key when pressed; an arrow held types it again, as a held key does in
  // the window: after 300 ms, then every 60 ms, until the finger lifts or slides off.
  const kRepeatDelayMs = 300, kRepeatMs = 60;
  for (const button of document.querySelectorAll("#touch button")) {
    const [ch, scan] = button.dataset.key.split(" ").map(Number);
    let timer = 0;
    const type = () => {
      if (running) Module._skyward_key(ch, scan);
    };
    const release = () => {
      clearTimeout(timer);
      clearInterval(timer);
      timer = 0;
      button.classList.remove("on");
    };
    button.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      release();
      button.classList.add("on");
      type();
      if (ch === 0) timer = setTimeout(() => (timer = setInterval(type, kRepeatMs)), kRepeatDelayMs);
    });
    for (const end of ["pointerup", "pointercancel", "pointerleave"]) {
      button.addEventListener(end, release);
    }
    button.addEventListener("contextmenu", (e) => e.preventDefault());
  }

  // A second visit, and one without the network, starts from the copy the browser keeps.
  if ("serviceWorker" in navigator && location.protocol !== "file:") {
    window.addEventListener("load", () => {
      navigator.serviceWorker.register("sw.js").catch(() => {});
    });
  }

  // For the tests and measurements: virtual time, the keys typed as an input script, the
  // downloads, the tones and their samples (only the tests' build holds its time and reports its
  // tones; the published one runs freely).
  window.skywardTest = {
    timing,
    sound,
    // The screen as the program drew it last: its size and RGBA pixels.
    picture() {
      const image = source.getContext("2d").getImageData(0, 0, source.width, source.height);
      return { width: source.width, height: source.height, rgba: Array.from(image.data) };
    },
    audioState: () => (audio ? audio.context.state : "none"),
    // -1 until the program has started.
    now: () => (running ? Module._skyward_now() : -1),
    heldAt: () => (running ? Module._skyward_test_held_at() : -1),
    paused: () => running && Module._skyward_test_paused() === 1,
    runTo: (ms) => Module._skyward_test_run_to(ms),
    script: () => Module.UTF8ToString(Module._skyward_recording()),
    events: () => Module.UTF8ToString(Module._skyward_events()),
    downloads: () => downloads.map((d) => d.name),
    // The last download's bytes, as base64.
    async lastDownload() {
      const bytes = new Uint8Array(await downloads[downloads.length - 1].blob.arrayBuffer());
      let text = "";
      for (let i = 0; i < bytes.length; i += 32768) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
      }
      return btoa(text);
    },
    tones: () => Module.UTF8ToString(Module._skyward_test_tones()),
    // Samples [0, count) as base64 of 16-bit little-endian values.
    samples(count) {
      const at = Module._skyward_test_samples(count) >> 1;
      const bytes = new Uint8Array(Module.HEAP16.buffer, at * 2, count * 2);
      let text = "";
      for (let i = 0; i < bytes.length; i += 32768) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
      }
      return btoa(text);
    },
  };
})();
