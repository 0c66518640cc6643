// The page's sound output, on the audio rendering thread: plays the blocks
// of the show's mixer (interleaved stereo 16-bit samples) in the order they
// are posted, silence when none is left, and reports to the page how many
// frames it has played, so that the show's clock and syncs follow what is
// heard. Messages in: {type: 'reset', epoch} drops every block and starts
// counting from 0; {type: 'block', epoch, samples} queues a block (blocks of
// an older epoch are dropped). Messages out: {epoch, played, queued, time,
// peak, starved} after every 1024 frames and whenever the queue runs dry.
'use strict';

const report_every = 1024;

class VestrelOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.epoch = 0;
    this.blocks = [];
    this.offset = 0;       // frames of blocks[0] already played
    this.queued = 0;       // frames waiting
    this.played = 0;       // frames played since the last reset
    this.starved = 0;      // frames of silence played for want of a block
    this.peak = 0;         // the loudest sample played, 0..1
    this.unreported = 0;
    this.dry = false;
    this.port.onmessage = event => {
      const m = event.data;
      if (m.type === 'reset') {
        this.epoch = m.epoch;
        this.blocks = [];
        this.offset = 0;
        this.queued = 0;
        this.played = 0;
        this.report();
      } else if (m.type === 'block' && m.epoch === this.epoch) {
        this.blocks.push(m.samples);
        this.queued += m.samples.length / 2;
        this.dry = false;
      }
    };
  }

  report() {
    this.unreported = 0;
    this.port.postMessage({ epoch: this.epoch, played: this.played, queued: this.queued,
                            time: currentTime + 128 / sampleRate, peak: this.peak,
                            starved: this.starved });
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const n = left.length;
    let done = 0;
    let peak = this.peak;
    while (done < n && this.blocks.length) {
      const block = this.blocks[0];
      const frames = block.length / 2;
      const take = Math.min(n - done, frames - this.offset);
      for (let k = 0; k < take; ++k) {
        const l = block[2 * (this.offset + k)] / 32768;
        const r = block[2 * (this.offset + k) + 1] / 32768;
        left[done + k] = l;
        right[done + k] = r;
        peak = Math.max(peak, Math.abs(l), Math.abs(r));
      }
      done += take;
      this.offset += take;
      if (this.offset === frames) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    left.fill(0, done);
    if (right !== left) right.fill(0, done);
    this.peak = peak;
    this.played += done;
    this.queued -= done;
    this.unreported += n;
    if (done < n && this.played > 0) this.starved += n - done;
    const ranDry = done < n && !this.dry;
    if (ranDry) this.dry = true;
    if (this.unreported >= report_every || ranDry) this.report();
    return true;
  }
}

registerProcessor('vestrel-output', VestrelOutput);
