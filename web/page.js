// The page around the game: the screen canvas, sound through Web Audio, fullscreen, the buttons
// (pause, sound, the recording), the touch buttons, a replay (?replay=URL or a dropped file),
// the settings (?speed=X, ?pause-on-blur=0), and the hook the page's tests drive it by. The game
// itself is skyward.js; its live host handles the keys.
"use strict";
(() => {
  const canvas = document.getElementById("canvas");
  const screenBox = document.getElementById("screen");
  const message = document.getElementById("message");
  const muteButton = document.getElementById("mute");
  const params = new URLSearchParams(location.search);

  const say = (text) => {
    message.textContent = text;
    message.hidden = !text;
  };

  // ?test=HH:MM:SS.hh: the tests' run, with virtual time held by them and this time of day.
  const parseClock = (text) => {
    const m = /^(\d{1,2}):(\d\d):(\d\d)\.(\d\d)$/.exec(text || "");
    return m ? m.slice(1).map(Number) : null;
  };

  // A recording dropped on the page is replayed after a reload, which starts the program afresh.
  const dropped = sessionStorage.getItem("skyward-replay");
  sessionStorage.removeItem("skyward-replay");
  const replayUrl = params.get("replay");
  const replayBytes = dropped !== null
    ? Promise.resolve(new TextEncoder().encode(dropped).buffer)
    : replayUrl
    ? fetch(replayUrl).then((r) => {
        if (!r.ok) throw new Error(r.status);
        return r.arrayBuffer();
      })
    : null;
  if (replayBytes) replayBytes.catch(() => {});  // the program reads the failure itself
  window.addEventListener("dragover", (e) => e.preventDefault());
  window.addEventListener("drop", (e) => {
    e.preventDefault();
    const file = e.dataTransfer.files[0];
    if (!file) return;
    file.text().then((text) => {
      sessionStorage.setItem("skyward-replay", text);
      location.reload();
    });
  });

  const timing = { load: null, firstPicture: null };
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
  window.addEventListener("load", () => (timing.load = performance.now()));

  const Module = (window.Module = {
    canvas,
    fontBytes: fetch("font").then((r) => {
      if (!r.ok) throw new Error("font: " + r.status);
      return r.arrayBuffer();
    }),
    replayBytes,
    testClock: parseClock(params.get("test")),
    speed: Number(params.get("speed")) || 0,
    // A hidden tab or a page without the focus pauses the game (in the tests' run only when asked).
    pauseOnBlur: params.has("test")
      ? params.get("pause-on-blur") === "1"
      : params.get("pause-on-blur") !== "0",
    download,
    onSound(volume, off) {
      muteButton.textContent = off ? "Sound off" : `Sound on (${volume}%)`;
      muteButton.setAttribute("aria-pressed", String(off));
    },
    onPicture() {
      if (timing.firstPicture === null) timing.firstPicture = performance.now();
    },
    onFailure: (text) => say("The game could not start: " + text),
    onEnd: (code, text) =>
      say((code ? "The program stopped: " + text + ". " : "The program has ended. ") +
          "Reload the page to play again."),
    toggleFullscreen,
    onRuntimeInitialized: () => (running = true),
  });
  let running = false;
  Module.fontBytes.catch(() => {});  // the program reads the failure itself

  // Sound: a script processor asks the game for each block of samples, rendered from its tones;
  // the game's volume keys and the sound button set how loud.
  let audio = null;
  const sound = { blocks: 0, peak: 0 };  // what the audio has played, for the tests
  function startAudio() {
    if (audio || !running) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    let context;
    try {
      context = new Context({ sampleRate: 48000 });
    } catch (e) {
      context = new Context();
    }
    const node = context.createScriptProcessor(1024, 0, 1);
    node.onaudioprocess = (e) => {
      const out = e.outputBuffer.getChannelData(0);
      const at = Module._skyward_audio(out.length) >> 2;
      out.set(Module.HEAPF32.subarray(at, at + out.length));
      sound.blocks++;
      for (const v of out) sound.peak = Math.max(sound.peak, Math.abs(v));
    };
    node.connect(context.destination);
    audio = { context, node };
    context.resume();
    if (!Module._skyward_audio_start(context.sampleRate)) {
      console.warn(`skyward: no sound at ${context.sampleRate} Hz (48000 Hz is needed)`);
    }
  }
  // Browsers let a page sound only after a key or a touch.
  for (const type of ["keydown", "pointerdown"]) window.addEventListener(type, startAudio, true);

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

  // Fullscreen shows the picture alone. Esc still reaches the game where the browser can lock
  // it; holding Esc then leaves fullscreen.
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
      return;
    }
    if (!screenBox.requestFullscreen) return;
    screenBox.requestFullscreen().then(() => {
      if (navigator.keyboard && navigator.keyboard.lock) {
        navigator.keyboard.lock(["Escape"]).catch(() => {});
      }
    }, () => {});
  }
  document.getElementById("fullscreen").addEventListener("click", toggleFullscreen);
  const hint = document.getElementById("hint");
  let hintTimer = 0;
  document.addEventListener("fullscreenchange", () => {
    const full = document.fullscreenElement !== null;
    hint.hidden = !full;
    clearTimeout(hintTimer);
    if (full) hintTimer = setTimeout(() => (hint.hidden = true), 4000);
    if (!full && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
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
  setInterval(pollPads, 16);

  // Touch screens get buttons for the keys the game asks for.
  if (window.matchMedia("(pointer: coarse)").matches) document.body.classList.add("touch");
  window.addEventListener("touchstart", () => document.body.classList.add("touch"), {
    once: true,
  });
  for (const button of document.querySelectorAll("#touch button")) {
    const [ch, scan] = button.dataset.key.split(" ").map(Number);
    button.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      if (running) Module._skyward_key(ch, scan);
    });
  }

  // For the tests: virtual time, the keys typed as an input script, the tones and their samples.
  window.skywardTest = {
    timing,
    sound,
    audioState: () => (audio ? audio.context.state : "none"),
    // -1 until the program has started.
    now: () => (running ? Module._skyward_test_now() : -1),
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
