"""The show in a real browser: headless Chromium loads the page from a local
server. Stepped mode draws the same frames as the native capture, bit for
bit, every frame of every phase, from the same tables; in real time the page plays with
its music, moves on through the phases on the music's cues and ends on
Escape; the exact sine family gives the same bits as WebAssembly and
natively.

Usage: browser_test.py --site DIR --capture EXE --table-dump EXE --frame-hashes EXE
                       --math-native EXE --math-js FILE --rgba-rows-js FILE [--full] [unittest args]
--full plays the whole show in real time (about four minutes) instead of
ending it with Escape once three phases have been seen."""

import argparse
import base64
import functools
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

config = None
PHASES = 7
SHOT_EVERY = 400


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    """An HTTP server for `folder` on 127.0.0.1 and a free port."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


def shot_rgb(browser, tick):
    """The canvas pixels kept at `tick`, as RGB bytes."""
    text = browser.evaluate(f"""(() => {{
        const d = Module.vestrelShots[{tick}];
        const rgb = new Uint8Array(d.length / 4 * 3);
        for (let i = 0, j = 0; i < d.length; i += 4) {{
            rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2];
        }}
        let s = '';
        for (let i = 0; i < rgb.length; i += 32768)
            s += String.fromCharCode.apply(null, rgb.subarray(i, i + 32768));
        return btoa(s);
    }})()""")
    return base64.b64decode(text)


def differing_pixels(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3])


def lit_fraction(rgb):
    """The share of pixels, sampled, that are not black."""
    samples = range(0, len(rgb) - 2, 3 * 7)
    return sum(1 for i in samples if rgb[i] | rgb[i + 1] | rgb[i + 2]) / len(samples)


def frame_report(stats):
    lines = []
    for phase in sorted(stats, key=int):
        s = stats[phase]
        seconds = (s["last"] - s["first"]) / 1000
        fps = (s["frames"] - 1) / seconds if seconds > 0 else 0
        median = sorted(s["times"])[len(s["times"]) // 2]
        lines.append(f"  phase {phase}: {s['frames']:5d} frames, {median:5.2f} ms median, "
                     f"{s['total'] / s['frames']:5.2f} ms mean ({s['present'] / s['frames']:4.2f} presenting), "
                     f"{s['worst']:6.2f} ms worst" + (f", {fps:5.1f} fps" if fps else ""))
    return "\n".join(lines)


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = serve(config.site)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def setUp(self):
        self.browser = cdp.Browser(width=800, height=600)

    def tearDown(self):
        self.browser.close()

    def wait_ready(self):
        self.browser.wait_for("window.Module && document.getElementById('status').textContent === 'Ready.'", 60)

    def test_stepped_frames_and_tables_match_the_native_build(self):
        """Every 400th frame of the whole show (a shot in every phase) pixel for pixel,
        every frame by digest, and the tables."""
        work = tempfile.mkdtemp(prefix="vestrel-web-")
        try:
            for name in ("vestrel.y2k", "tune2000.xm"):
                shutil.copy(os.path.join(config.site, name), work)
            # The native capture says how long the show is; its shots are the reference.
            ticks = list(range(0, 8000, SHOT_EVERY))
            subprocess.run([config.capture, "--quiet", "--png", "shots", "--ticks",
                            ",".join(map(str, ticks))], cwd=work, check=True, stdout=subprocess.DEVNULL)
            shots = sorted(int(f[6:11]) for f in os.listdir(os.path.join(work, "shots")))
            self.assertGreater(len(shots), 10)

            self.browser.navigate(self.url + "?stepped&shots=" + ",".join(map(str, shots)))
            code = self.browser.wait_for(
                "window.Module && Module.vestrelDone !== null && String(Module.vestrelDone)", 600, poll=1)
            self.assertEqual(code, "0")
            self.assertIn("   at Tressil 2000", self.browser.console)
            phases = self.browser.evaluate("Module.vestrelShotPhases")
            seen = set()
            for tick in shots:
                web = shot_rgb(self.browser, tick)
                with open(os.path.join(work, "shots", f"frame_{tick:05d}.png"), "rb") as f:
                    width, height, native = cdp.decode_png(f.read())
                self.assertEqual((width, height), (640, 480))
                self.assertEqual(len(web), len(native), tick)
                if web != native:
                    self.fail(f"tick {tick} (phase {phases[str(tick)]}): "
                              f"{differing_pixels(web, native)} pixels differ from the native capture")
                seen.add(phases[str(tick)])
            self.assertEqual(seen, set(range(PHASES)), "a shot in every phase")

            # Every frame of the show, by digest, against the native program.
            subprocess.run([config.frame_hashes, "hashes.txt"], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            with open(os.path.join(work, "hashes.txt")) as f:
                native_hashes = f.read().split()
            web_hashes = self.browser.evaluate("Module.vestrelFrameHashes")
            self.assertEqual(len(web_hashes), len(native_hashes), "frames in the whole show")
            differing = [t for t, (a, b) in enumerate(zip(web_hashes, native_hashes)) if a != b]
            self.assertEqual(differing[:10], [], f"{len(differing)} frames differ")

            # The tables, as the page's program built them.
            size = "Module._malloc(4)"
            text = self.browser.evaluate(f"""(() => {{
                const at = {size};
                const p = Module._vestrel_table_bytes(at);
                const bytes = Module.HEAPU8.subarray(p, p + Module.HEAP32[at >> 2]);
                let s = '';
                for (let i = 0; i < bytes.length; i += 32768)
                    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
                return btoa(s);
            }})()""")
            web_tables = base64.b64decode(text)
            subprocess.run([config.table_dump, os.path.join(work, "tables.bin")], check=True,
                           stdout=subprocess.DEVNULL)
            with open(os.path.join(work, "tables.bin"), "rb") as f:
                native_tables = f.read()
            self.assertEqual(len(web_tables), len(native_tables))
            self.assertEqual(hashlib.sha256(web_tables).hexdigest(), hashlib.sha256(native_tables).hexdigest())
            print("\nstepped frame times in the browser (draw and advance, one frame per tick):\n" +
                  frame_report(self.browser.evaluate("Module.vestrelStats")), file=sys.stderr)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_real_time_show_plays_with_music_and_ends_on_escape(self):
        b = self.browser
        b.navigate(self.url)
        self.wait_ready()
        self.assertEqual(b.evaluate("Module.vestrelPhase"), -1, "nothing runs before the first click")
        b.click(400, 300)
        b.wait_for("Module.vestrelPhase >= 0", 60)
        self.assertEqual(b.evaluate("Module.vestrelAudio && Module.vestrelAudio.state"), "running")
        self.assertEqual(b.evaluate("Module.vestrelAudioPath"), "audio-worklet")
        # The worklet's count of frames played, against the page's clock.
        played = "[Module.vestrelAudioPlayed, performance.now(), Module.vestrelAudio.sampleRate]"
        b.wait_for("Module.vestrelAudioPlayed > 0", 10)
        first = b.evaluate(played)
        shots = {}
        deadline = time.time() + (330 if config.full else 150)
        while time.time() < deadline:
            phase = b.evaluate("Module.vestrelPhase")
            if b.evaluate("Module.vestrelDone") is not None:
                break
            if not config.full and len([p for p in shots if len(shots[p]) >= 2]) >= 3 and phase >= 3:
                break
            width, height, rgb = b.screenshot()
            shots.setdefault(phase, []).append(rgb)
            time.sleep(1.0)
        stats = b.evaluate("Module.vestrelStats")
        print("\nreal-time frame times in the browser:\n" + frame_report(stats), file=sys.stderr)
        # Heard: the loudest sample the worklet has played, and the music
        # played as fast as time passes (the blocks reach it in time).
        self.assertGreater(b.evaluate("Module.vestrelAudioPeak"), 0.05, "the music is heard")
        last = b.evaluate(played)
        pace = (last[0] - first[0]) / last[2] / ((last[1] - first[1]) / 1000)
        starved = b.evaluate("Module.vestrelAudioStarved")
        print(f"  the worklet played {pace:.3f} s of music a second; "
              f"{starved / last[2] * 1000:.0f} ms of it silence for want of a block", file=sys.stderr)
        self.assertGreater(pace, 0.95, "the worklet plays all the time")
        self.assertLess(pace, 1.05)

        pictured = [p for p in shots if len(shots[p]) >= 2]
        self.assertGreaterEqual(len(pictured), 3, f"screenshots in three phases: {sorted(shots)}")
        for phase in pictured:
            frames = shots[phase]
            self.assertTrue(any(lit_fraction(f) > 0.05 for f in frames), f"phase {phase} is black")
            self.assertTrue(any(a != b_ for a, b_ in zip(frames, frames[1:])), f"phase {phase} stands still")
        if config.full:
            self.assertEqual(b.evaluate("Module.vestrelDone"), 0, "the show ended on its last cue")
            self.assertEqual(sorted(map(int, stats)), list(range(PHASES)))
        else:
            # Escape held for a few frames ends the show like its last cue.
            b.key("Escape", "Escape", 27, up=False)
            time.sleep(0.5)
            b.key("Escape", "Escape", 27, down=False)
            b.wait_for("Module.vestrelDone !== null", 20)
            self.assertEqual(b.evaluate("Module.vestrelDone"), 0)
        self.assertIn("   at Tressil 2000", b.console)
        # Each phase after the first began on a cue of the music heard.
        self.assertEqual(sorted(map(int, stats)), list(range(len(stats))))

    def test_without_an_audio_worklet_the_show_plays_silently_and_says_why(self):
        cases = [
            ("no AudioWorklet", "delete BaseAudioContext.prototype.audioWorklet; delete window.AudioWorkletNode;",
             "This browser has no AudioWorklet"),
            ("not a secure context", "delete BaseAudioContext.prototype.audioWorklet; delete window.AudioWorkletNode;"
             " Object.defineProperty(window, 'isSecureContext', { value: false });",
             "The page is not in a secure context"),
            ("no Web Audio", "delete window.AudioContext; delete window.webkitAudioContext;",
             "This browser has no Web Audio"),
        ]
        for name, script, note in cases:
            with self.subTest(name):
                b = cdp.Browser(width=800, height=600)
                try:
                    b.before_load(script)
                    b.navigate(self.url)
                    b.wait_for("window.Module && document.getElementById('status').textContent === 'Ready.'", 60)
                    b.click(400, 300)
                    b.wait_for("Module.vestrelPhase >= 0", 60)
                    self.assertEqual(b.evaluate("Module.vestrelAudioPath"), "none")
                    self.assertTrue(any(note in line for line in b.console), b.console)
                    self.assertIn(note, b.evaluate("document.getElementById('log').textContent"))
                    # The silent output keeps the clock: the frames move on.
                    frames = "Object.values(Module.vestrelStats).reduce((n, s) => n + s.frames, 0)"
                    seen = b.evaluate(frames)
                    b.wait_for(f"{frames} > {seen} + 30", 20)
                    b.key("Escape", "Escape", 27, up=False)
                    time.sleep(0.5)
                    b.key("Escape", "Escape", 27, down=False)
                    b.wait_for("Module.vestrelDone !== null", 20)
                    self.assertEqual(b.evaluate("Module.vestrelDone"), 0)
                finally:
                    b.close()

    def test_fullscreen_on_f11_and_the_button(self):
        b = self.browser
        b.navigate(self.url)
        self.wait_ready()
        b.key("F11", "F11", 122)
        b.wait_for("!!document.fullscreenElement", 10)
        b.key("F11", "F11", 122)
        b.wait_for("!document.fullscreenElement", 10)
        self.assertEqual(b.evaluate("Module.vestrelPhase"), -1, "F11 does not start the show")
        box = b.evaluate("(() => { const r = document.getElementById('fullscreen').getBoundingClientRect();"
                         " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        b.click(*box)
        b.wait_for("!!document.fullscreenElement", 10)

    def test_scale_option_sizes_the_picture_as_on_linux(self):
        # The 800x600 page: 4:3 fills it at 1.25x, so sharp scales smoothly
        # from 1x; at twice the device pixels (1600x1200, 2.5x) sharp takes
        # a 2x nearest step first. Integer takes the whole factor alone.
        b = self.browser
        cases = [("", 1, "sharp", (0, 0, 800, 600), 1), ("sharp", 1, "sharp", (0, 0, 800, 600), 1),
                 ("integer", 1, "integer", (80, 60, 640, 480), 1),
                 ("smooth", 1, "smooth", (0, 0, 800, 600), 1), ("crisp", 1, "sharp", (0, 0, 800, 600), 1),
                 ("sharp", 2, "sharp", (0, 0, 1600, 1200), 2),
                 ("integer", 2, "integer", (160, 120, 1280, 960), 1),
                 ("smooth", 2, "smooth", (0, 0, 1600, 1200), 1)]
        # (scale=, device pixel ratio, the way taken, the picture's rectangle
        # in device pixels, the whole factor of the canvas shown)
        for asked, ratio, way, rect, factor in cases:
            with self.subTest(scale=asked, ratio=ratio):
                b.call("Emulation.setDeviceMetricsOverride", width=800, height=600,
                       deviceScaleFactor=ratio, mobile=False)
                b.console.clear()
                b.navigate(self.url + "?stepped&until=60" + (f"&scale={asked}" if asked else ""))
                b.wait_for("window.Module && Module.vestrelDone !== null", 60)
                shown = b.evaluate("""(() => {
                    const s = window.vestrelScale, r = s.rect();
                    const frame = document.getElementById('screen');
                    const up = document.getElementById('upscaled');
                    const visible = getComputedStyle(up).display !== 'none' ? up : frame;
                    const box = visible.getBoundingClientRect();
                    return [s.way, r.x, r.y, r.width, r.height, visible.id, visible.width,
                            Math.round(box.width * devicePixelRatio), Math.round(box.height * devicePixelRatio),
                            getComputedStyle(frame).imageRendering];
                })()""")
                self.assertEqual(shown[0], way)
                self.assertEqual(tuple(shown[1:5]), rect)
                self.assertEqual(shown[5], "upscaled" if factor > 1 else "screen")
                self.assertEqual(shown[6], 640 * factor)
                self.assertEqual(tuple(shown[7:9]), rect[2:4], "the picture's size on the screen")
                self.assertEqual(shown[9] == "pixelated", way == "integer")
                warned = any("scale=crisp is not one of sharp, integer, smooth" in line for line in b.console)
                self.assertEqual(warned, asked == "crisp")
        b.call("Emulation.clearDeviceMetricsOverride")

    def test_exact_math_gives_the_same_bits_in_webassembly(self):
        native = subprocess.run([config.math_native], check=True, capture_output=True, text=True).stdout
        web = subprocess.run(["node", config.math_js], check=True, capture_output=True, text=True).stdout
        digests = lambda out: [line.split(";")[0] for line in out.splitlines()]
        self.assertEqual(digests(web), digests(native))
        print("\nexact sine family against each C library:\n  native (glibc): " +
              "\n  native (glibc): ".join(native.splitlines()) + "\n  web (emscripten): " +
              "\n  web (emscripten): ".join(web.splitlines()), file=sys.stderr)


    def test_present_forms_give_the_same_canvas_bytes(self):
        result = subprocess.run(["node", config.rgba_rows_js], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("rgba rows: ok", result.stdout)


def main():
    global config
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--table-dump", required=True)
    parser.add_argument("--frame-hashes", required=True)
    parser.add_argument("--math-native", required=True)
    parser.add_argument("--math-js", required=True)
    parser.add_argument("--rgba-rows-js", required=True)
    parser.add_argument("--full", action="store_true")
    config, rest = parser.parse_known_args()
    for name in ("site", "capture", "table_dump", "frame_hashes", "math_native", "math_js",
                 "rgba_rows_js"):
        setattr(config, name, os.path.abspath(getattr(config, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
