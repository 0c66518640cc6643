// The page around the show: fetches the data, waits for the first click or
// key (browsers start sound only after one), creates the AudioContext with
// the sound's AudioWorklet and starts the program; draws its frames on the
// canvas, posts its sound to the worklet and passes keys on. Without an
// AudioWorklet the show plays silently and says so. ?scale=sharp|integer|smooth
// chooses how the frame fills the page (scale.js). Query options for tests:
//   ?stepped            the capture's clock: one frame per tick, no sound
//   &shots=T1,T2,...     keep the frames shown at these ticks
//   &until=T            end the show after the frame of tick T
//   &cpu=plain|sse2|avx2|wasm the kernels' form, as VESTREL_CPU chooses it on
//                       Linux (wasm, the widest and the default: each kernel's
//                       own WebAssembly form or its fastest x86 form here)
// Module.vestrelStats holds each phase's frame times (and the share of them
// spent putting the frame on the canvas) for measuring the page's speed.
'use strict';

(function () {
  // The index of ?cpu= in the kernel forms; -1 without it (the widest form).
  function cpuForm(asked) {
    const forms = ['plain', 'sse2', 'avx2', 'avx512', 'wasm'];
    if (asked === null) return -1;
    if (!forms.includes(asked))
      console.warn('vestrel: cpu=' + asked + ' is not one of ' + forms.join(', ') + '; using the widest');
    return forms.indexOf(asked);
  }
  const query = new URLSearchParams(location.search);
  const options = {
    stepped: query.has('stepped'),
    shots: new Set((query.get('shots') || '').split(',').filter(s => s !== '').map(Number)),
    until: query.has('until') ? Number(query.get('until')) : -1,
    cpu: cpuForm(query.get('cpu')),
  };
  const canvas = document.getElementById('screen');
  const overlay = document.getElementById('start');
  const statusLine = document.getElementById('status');
  const logBox = document.getElementById('log');
  let context2d = null;
  let image = null;
  let audio = null;
  let worklet = null;  // the AudioWorkletNode the sound is posted to
  // What the worklet reported last, in frames since the output opened (see
  // audio_worklet.js); reports of an earlier opening are ignored.
  const played = { epoch: 0, frames: 0, queued: 0, time: 0 };
  let ready = false;
  let started = false;
  let logLines = [];
  let presentMs = 0;  // spent presenting since the last frame time

  function log(text) {
    console.log(text);
    logLines.push(text);
    logLines = logLines.slice(-6);
    logBox.textContent = logLines.join('\n');
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }
  document.getElementById('fullscreen').addEventListener('click', event => {
    event.stopPropagation();
    toggleFullscreen();
  });

  // Character codes as the show reads them, as on Linux: Escape 27, Enter
  // 13, Backspace 8, Tab 9 and the printable ASCII characters.
  function keyCode(event) {
    switch (event.key) {
      case 'Escape': return 27;
      case 'Enter': return 13;
      case 'Backspace': return 8;
      case 'Tab': return 9;
    }
    const c = event.key.length === 1 ? event.key.charCodeAt(0) : 0;
    return c >= 32 && c < 127 ? c : 0;
  }

  window.addEventListener('keydown', event => {
    if (event.key === 'F11' || (event.key === 'Enter' && event.altKey)) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (!started) {
      start();
      return;
    }
    if (event.key === 'Escape') Module._vestrel_escape(1);
    const code = keyCode(event);
    if (code) {
      Module._vestrel_key(code);
      event.preventDefault();
    }
  });
  window.addEventListener('keyup', event => {
    if (started && event.key === 'Escape') Module._vestrel_escape(0);
  });
  // A key let go outside the page never sends its key-up.
  window.addEventListener('blur', () => {
    if (started) Module._vestrel_escape(0);
  });
  overlay.addEventListener('click', () => start());

  const Module = window.Module = {
    vestrelOptions: options,
    vestrelShots: {},
    vestrelShotPhases: {},
    vestrelFrameHashes: [],
    vestrelStats: {},
    vestrelDone: null,
    vestrelPhase: -1,
    vestrelAudioPeak: 0,
    print: log,
    printErr: text => console.warn(text),
    onRuntimeInitialized: () => fetchData(),
    onAbort: what => {
      statusLine.textContent = 'The show stopped: ' + what;
      overlay.classList.remove('gone');
    },

    vestrelOpenCanvas(width, height) {
      canvas.width = width;
      canvas.height = height;
      context2d = canvas.getContext('2d', { alpha: false });
      image = null;
      window.vestrelScale.layout();
      return context2d !== null;
    },
    vestrelCloseCanvas() {},
    // Puts `rows` rows from `first` of the RGBA frame at `pointer` on the
    // canvas, read in place from the program's memory (the view is made
    // again when the memory has grown, which replaces its buffer).
    vestrelPutFrame(pointer, width, height, first, rows) {
      if (!image || image.width !== width || image.height !== height ||
          image.data.buffer !== Module.HEAPU8.buffer || image.data.byteOffset !== pointer)
        image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, width * height * 4),
                              width, height);
      context2d.putImageData(image, 0, 0, 0, first, width, rows);
      window.vestrelScale.draw();
    },
    vestrelWantsShot: tick => options.shots.has(tick),
    vestrelShot(tick) {
      // What the canvas holds, read back: the pixels the page shows.
      const data = context2d.getImageData(0, 0, canvas.width, canvas.height).data;
      Module.vestrelShots[tick] = new Uint8Array(data);
      Module.vestrelShotPhases[tick] = Math.max(0, Module.vestrelPhase);
    },
    // The time each frame took to draw, by phase (the count of phase cues
    // heard so far), every frame's time, and when each phase was first and
    // last seen; `present` is the part of it spent putting frames on the canvas.
    vestrelFrameTime(phase, ms) {
      const now = performance.now();
      const s = Module.vestrelStats[phase] ||
                (Module.vestrelStats[phase] = { frames: 0, total: 0, worst: 0, first: now, last: now,
                                                present: 0, times: [] });
      s.frames += 1;
      s.total += ms;
      s.worst = Math.max(s.worst, ms);
      s.last = now;
      s.times.push(ms);
      s.present += presentMs;
      presentMs = 0;
      Module.vestrelPhase = phase;
    },
    vestrelPresented(ms) { presentMs += ms; },
    // The sound path in use ('audio-worklet' or 'none'), and what the
    // worklet reported: the loudest sample and the frames played and starved.
    vestrelAudioPath: 'none',
    vestrelAudioPlayed: 0,
    vestrelAudioStarved: 0,
    vestrelStartAudio() {
      played.epoch += 1;
      played.frames = 0;
      played.queued = 0;
      played.time = audio.currentTime;
      worklet.port.postMessage({ type: 'reset', epoch: played.epoch });
    },
    vestrelStopAudio() {
      played.epoch += 1;
      worklet.port.postMessage({ type: 'reset', epoch: played.epoch });
    },
    // Posts `frames` stereo frames of 16-bit samples at `pointer` to the worklet.
    vestrelQueueAudio(pointer, frames) {
      const samples = Module.HEAP16.slice(pointer >> 1, (pointer >> 1) + 2 * frames);
      worklet.port.postMessage({ type: 'block', epoch: played.epoch, samples }, [samples.buffer]);
    },
    // The frames played by now: the last report, moved on by the time since
    // (never past what the worklet held then).
    vestrelAudioFrames() {
      const since = Math.max(0, audio.currentTime - played.time) * audio.sampleRate;
      return played.frames + Math.min(since, played.queued);
    },
    vestrelAudioLatency: () => audio.outputLatency || audio.baseLatency || 0,
    vestrelEnded(code) {
      Module.vestrelDone = code;
      statusLine.textContent = code === 0 ? 'The show has ended. Reload to play it again.'
                                          : 'The show stopped with exit code ' + code + '.';
      document.getElementById('hint').textContent = '';
      overlay.classList.remove('gone');
      overlay.style.cursor = 'default';
    },
  };

  async function fetchData() {
    try {
      for (const name of ['vestrel.y2k', 'tune2000.xm']) {
        const response = await fetch(name);
        if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
        Module.FS.writeFile(name, new Uint8Array(await response.arrayBuffer()));
      }
    } catch (error) {
      statusLine.textContent = 'Could not load the show\'s data (' + error.message + ').';
      return;
    }
    ready = true;
    statusLine.textContent = 'Ready.';
    if (options.stepped) start();
  }

  // The AudioContext with the sound's worklet connected, or null and a line
  // saying why the show plays silently. Called in the click or key handler:
  // the context is created and resumed there, as browsers ask.
  async function openSound() {
    const Context = window.AudioContext || window.webkitAudioContext;
    let context = null;
    try {
      context = Context ? new Context() : null;
    } catch (error) {
      context = null;
    }
    if (!context) return { note: 'This browser has no Web Audio: the show plays without sound.' };
    if (!context.audioWorklet || typeof AudioWorkletNode === 'undefined') {
      context.close();
      return { note: window.isSecureContext
        ? 'This browser has no AudioWorklet: the show plays without sound.'
        : 'The page is not in a secure context (https://, or http://127.0.0.1 or localhost), ' +
          'so the browser gives it no AudioWorklet: the show plays without sound.' };
    }
    const resumed = context.state === 'running' ? Promise.resolve() : context.resume();
    try {
      await context.audioWorklet.addModule('audio_worklet.js');
      const node = new AudioWorkletNode(context, 'vestrel-output',
                                        { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.onmessage = event => {
        const m = event.data;
        if (m.epoch !== played.epoch) return;
        played.frames = m.played;
        played.queued = m.queued;
        played.time = m.time;
        Module.vestrelAudioPeak = m.peak;
        Module.vestrelAudioPlayed = m.played;
        Module.vestrelAudioStarved = m.starved;
      };
      node.connect(context.destination);
      await resumed;
      return { context, node };
    } catch (error) {
      context.close();
      return { note: 'The sound\'s AudioWorklet could not start (' + error.message +
                     '): the show plays without sound.' };
    }
  }

  function start() {
    if (started || !ready) return;
    started = true;
    overlay.classList.add('gone');
    // Without a running context the program plays silently.
    const run = () => Module.callMain([]);
    if (options.stepped) {
      run();
      return;
    }
    openSound().then(sound => {
      if (sound.context) {
        audio = sound.context;
        worklet = sound.node;
        Module.vestrelAudio = audio;
        Module.vestrelAudioPath = 'audio-worklet';
      } else {
        log(sound.note);
      }
      run();
    });
  }
})();
