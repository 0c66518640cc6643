"""The page's frame times per phase: plays the whole show in headless
Chromium with the capture's stepped clock (no sound, one frame per tick)
and prints, per phase, the frames' median, p99, worst and mean time in ms
(draw, present and advance; the present alone beside them), once for each
kernel form asked for. Forms are interleaved over the runs and each phase's
figures are its best run's, as the shared machine swings between runs.
With --realtime the page plays that many seconds in real time instead,
with its music (started by a click as a viewer starts it).

Usage: frame_times.py --site DIR [--site DIR2 ...] [--cpu plain,sse2,avx2,wasm] [--runs N]
                      [--until T] [--profile N] [--worst N] [--realtime SECONDS]
                      [--flag CHROMIUM_FLAG]
Several sites (say the page before and after a change) are played in turn.
Pin it for steadier figures: taskset -c 10-12 python3 tests/web/frame_times.py ..."""

import argparse
import functools
import http.server
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def play(url, form, until, profile=None, flags=(), realtime=0):
    """Module.vestrelStats of one stepped run of the page with ?cpu=form
    (with `realtime` seconds, of that long a run in real time with its
    music, started by a click); with `profile` (a dict), the sampled time
    in ms of each function is added to it (a build linked with
    --profiling-funcs names them)."""
    browser = cdp.Browser(width=800, height=600, flags=flags)
    try:
        options = [f"cpu={form}"] if form else []
        if not realtime:
            options = ["stepped"] + options + ([f"until={until}"] if until >= 0 else [])
        query = "?" + "&".join(options) if options else ""
        if profile is not None:
            browser.call("Profiler.enable")
            browser.call("Profiler.setSamplingInterval", interval=200)
            browser.call("Profiler.start")
        browser.navigate(url + query)
        if realtime:
            browser.wait_for("window.Module && document.getElementById('status').textContent === 'Ready.'", 60)
            browser.click(400, 300)
            browser.wait_for("Module.vestrelPhase >= 0", 60)
            time.sleep(realtime)
        else:
            code = browser.wait_for("window.Module && Module.vestrelDone !== null && String(Module.vestrelDone)",
                                    900, poll=1)
            if code != "0":
                raise RuntimeError(f"the show ended with exit code {code}")
        if profile is not None:
            add_self_times(browser.call("Profiler.stop")["profile"], profile)
        return browser.evaluate("Module.vestrelStats")
    finally:
        browser.close()


def add_self_times(cpu_profile, totals):
    names = {node["id"]: node["callFrame"]["functionName"] or "(anonymous)"
             for node in cpu_profile["nodes"]}
    for node, delta in zip(cpu_profile["samples"], cpu_profile["timeDeltas"]):
        totals[names[node]] = totals.get(names[node], 0) + delta / 1000


def summary(stats):
    """Per phase: frames, median, p99, worst, mean, present mean (ms)."""
    rows = {}
    for phase, s in stats.items():
        times = s.get("times")
        if not times:  # a page of before the frame times were kept: means only
            nan = float("nan")
            rows[int(phase)] = (s["frames"], nan, nan, s["worst"], s["total"] / s["frames"], nan)
            continue
        rows[int(phase)] = (len(times), percentile(times, 0.5), percentile(times, 0.99), max(times),
                            sum(times) / len(times), s["present"] / len(times))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", action="append", required=True)
    parser.add_argument("--cpu", default="", help="comma-separated forms; default: the page's own choice")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--until", type=int, default=-1, help="end after this tick")
    parser.add_argument("--flag", action="append", default=[], help="a Chromium command-line flag")
    parser.add_argument("--profile", type=int, default=0, metavar="N",
                        help="print the N functions that took most time (sampled)")
    parser.add_argument("--realtime", type=float, default=0, metavar="SECONDS",
                        help="play that long in real time with the music instead of stepped")
    parser.add_argument("--worst", type=int, default=0, metavar="N",
                        help="print each phase's N slowest frames (frame number in the phase: ms) of the last run")
    args = parser.parse_args()
    servers, runs = [], []
    for site in args.site:
        handler = functools.partial(QuietHandler, directory=os.path.abspath(site))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
        url = f"http://127.0.0.1:{server.server_address[1]}/"
        for form in (args.cpu.split(",") if args.cpu else [""]):
            label = (site + " " if len(args.site) > 1 else "") + f"cpu={form or '(widest)'}"
            runs.append((label, url, form))
    best = {label: {} for label, _, _ in runs}
    slowest = {label: {} for label, _, _ in runs}
    profiles = {label: {} if args.profile else None for label, _, _ in runs}
    try:
        for _ in range(args.runs):
            for label, url, form in runs:
                stats = play(url, form, args.until, profiles[label], args.flag, args.realtime)
                for phase, st in stats.items():
                    times = st.get("times") or []
                    order = sorted(range(len(times)), key=lambda i: -times[i])[:args.worst]
                    slowest[label][int(phase)] = [(i, times[i]) for i in order]
                for phase, row in summary(stats).items():
                    # the best run by median (by mean on a page without medians)
                    key = row[1] if row[1] == row[1] else row[4]
                    kept = best[label].get(phase)
                    if kept is None or key < (kept[1] if kept[1] == kept[1] else kept[4]):
                        best[label][phase] = row
    finally:
        for server in servers:
            server.shutdown()
            server.server_close()
    for label, _, _ in runs:
        print(f"{label}: ms a frame, best of {args.runs} run(s)")
        print("  phase  frames  median     p99   worst    mean  present")
        for phase in sorted(best[label]):
            frames, median, p99, worst, mean, present = best[label][phase]
            print(f"  {phase:5d}  {frames:6d}  {median:6.2f}  {p99:6.2f}  {worst:6.2f}  {mean:6.2f}   {present:6.2f}"
                  + "".join(f"  {i}: {ms:.1f}" for i, ms in slowest[label].get(phase, [])))
        if profiles[label]:
            total = sum(profiles[label].values())
            print(f"  most time ({total / 1000:.1f} s sampled):")
            for name, ms in sorted(profiles[label].items(), key=lambda item: -item[1])[:args.profile]:
                print(f"    {ms / total * 100:5.1f}%  {name}")


if __name__ == "__main__":
    main()
