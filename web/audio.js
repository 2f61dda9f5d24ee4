// The page's sound device, in the browser's audio thread: plays the samples the page sends it
// from a ring, asking for more while it holds less than its target, and silence if it runs dry.
"use strict";
class SkywardSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.ring = new Float32Array(32768);
    this.read = 0;   // samples played, and samples received, since the start
    this.write = 0;
    this.target = Math.min(options.processorOptions.target, this.ring.length / 2);
    this.asked = 0;  // samples asked for and not yet received
    this.port.onmessage = (e) => {
      const samples = e.data;
      for (let i = 0; i < samples.length; ++i) this.ring[(this.write + i) % this.ring.length] = samples[i];
      this.write += samples.length;
      this.asked = Math.max(0, this.asked - samples.length);
    };
    this.ask();
  }

  ask() {
    const want = this.target - (this.write - this.read) - this.asked;
    if (want < this.target / 2) return;  // in blocks of half the target: fewer messages
    this.asked += want;
    this.port.postMessage(want);
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const have = Math.min(out.length, this.write - this.read);
    for (let i = 0; i < have; ++i) out[i] = this.ring[(this.read + i) % this.ring.length];
    out.fill(0, have);
    this.read += have;
    this.ask();
    return true;
  }
}
registerProcessor("skyward-sound", SkywardSound);
