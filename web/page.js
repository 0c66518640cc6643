// The page around the show: fetches the data, waits for the first click or
// key (browsers start sound only after one), creates the AudioContext and
// starts the program; draws its frames on the canvas, feeds its sound to a
// ScriptProcessor and passes keys on. ?scale=sharp|integer|smooth chooses
// how the frame fills the page (scale.js). Query options for tests:
//   ?stepped            the capture's clock: one frame per tick, no sound
//   &shots=T1,T2,...     keep the frames shown at these ticks
//   &until=T            end the show after the frame of tick T
'use strict';

(function () {
  const query = new URLSearchParams(location.search);
  const options = {
    stepped: query.has('stepped'),
    shots: new Set((query.get('shots') || '').split(',').filter(s => s !== '').map(Number)),
    until: query.has('until') ? Number(query.get('until')) : -1,
  };
  const canvas = document.getElementById('screen');
  const overlay = document.getElementById('start');
  const statusLine = document.getElementById('status');
  const logBox = document.getElementById('log');
  let context2d = null;
  let image = null;
  let audio = null;
  let processor = null;
  let ready = false;
  let started = false;
  let logLines = [];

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
      image = context2d.createImageData(width, height);
      window.vestrelScale.layout();
      return context2d !== null;
    },
    vestrelCloseCanvas() {},
    vestrelPutFrame(pointer, width, height) {
      if (!image || image.width !== width || image.height !== height)
        image = context2d.createImageData(width, height);
      image.data.set(Module.HEAPU8.subarray(pointer, pointer + width * height * 4));
      context2d.putImageData(image, 0, 0);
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
    // heard so far), and when each phase was first and last seen.
    vestrelFrameTime(phase, ms) {
      const now = performance.now();
      const s = Module.vestrelStats[phase] ||
                (Module.vestrelStats[phase] = { frames: 0, total: 0, worst: 0, first: now, last: now });
      s.frames += 1;
      s.total += ms;
      s.worst = Math.max(s.worst, ms);
      s.last = now;
      Module.vestrelPhase = phase;
    },
    vestrelStartAudio(blockFrames) {
      processor = audio.createScriptProcessor(blockFrames, 0, 2);
      processor.onaudioprocess = event => {
        const out = event.outputBuffer;
        const n = out.length;
        const at = Module._vestrel_audio_block(n, event.playbackTime) >> 2;
        const samples = Module.HEAPF32.subarray(at, at + 2 * n);
        out.getChannelData(0).set(samples.subarray(0, n));
        out.getChannelData(1).set(samples.subarray(n));
        // The loudest sample played so far, for the tests.
        for (let i = 0; i < samples.length; i += 16)
          Module.vestrelAudioPeak = Math.max(Module.vestrelAudioPeak, Math.abs(samples[i]));
      };
      processor.connect(audio.destination);
    },
    vestrelStopAudio() {
      if (processor) processor.disconnect();
      processor = null;
    },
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

  function start() {
    if (started || !ready) return;
    started = true;
    overlay.classList.add('gone');
    if (!options.stepped) {
      const Context = window.AudioContext || window.webkitAudioContext;
      try {
        audio = Context ? new Context() : null;
      } catch (error) {
        audio = null;
      }
      Module.vestrelAudio = audio;
    }
    // The context starts running on this click or key; give it a moment,
    // then start the program (without a running context it plays silently).
    const run = () => Module.callMain([]);
    if (audio && audio.state !== 'running') audio.resume().then(run, run);
    else run();
  }
})();
