#!/usr/bin/env python3
"""Frames of a flight on the real kelvara program under X (software GL under Xvfb).

Each run starts a fresh demo server and kelvara (disclaimer accepted, caches empty) with the web
engine's DevTools on a loopback port, waits for the map at the world view to be idle, then flies (the page's flyToLngLat, as the
program asks for it) from the world view toward zoom 6 off the North American coast in one second,
and takes:
- the page's frames: the time between animation frames of the page from the flight's start until
  the map is idle again at the target (every tile drawn); its longest is the run's longest frame;
- the window's painting: the longest time during the flight in which a band across the screen did
  not change (each frame of the moving map changes it), i.e. the longest the window went without
  painting.

Prints one line per run and a summary line: runs, runs with a frame over 1 s, the worst frame,
the median of the runs' longest frames, the longest the window went without painting, and whether
the goal (no frame over 1 s in 50 runs) is met. A run that could not take its figures (the page
never ready, a time-out) counts against the goal.
"""

import argparse
import os
import socket
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "demo"))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, HERE)
import chart_session  # noqa: E402
from startup_bench import accept_disclaimer  # noqa: E402
from devtools_client import DevToolsClient  # noqa: E402
from screen_watch import ScreenWatch  # noqa: E402

GOAL_RUNS = 50
GOAL_FRAME_S = 1.0
READY_TIMEOUT_S = 90
FLIGHT_TIMEOUT_S = 120
# The flight: to 36 N 72 W at zoom 6 in 1000 ms.
FLIGHT = (-72, 36, 6, 1000)
# A band across the middle of the screen that the moving map covers.
BAND_HEIGHT = 48

# Keeps every animation frame's time of the page from now on.
RECORD_FRAMES = r"""
(function () {
  window.__benchFrameTimes = [];
  function tick(t) {
    window.__benchFrameTimes.push(t);
    if (window.__benchFrameTimes.length < 200000) requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
  return true;
})()
"""

IDLE = r"""
new Promise((resolve) => {
  if (!map.isMoving() && map.loaded() && map.areTilesLoaded()) resolve(true);
  else map.once('idle', () => resolve(true));
})
"""

FLY = r"""
new Promise((resolve) => {
  window.__benchFlightStart = performance.now();
  // Listening after the call: the call's own reset of the padding ends a move at once.
  window.flyToLngLat(%s, %s, %s, %s);
  map.once('moveend', () => resolve(true));
})
""" % FLIGHT

# The frame intervals (ms) that ended after the flight's start.
FRAMES = r"""
(function () {
  const times = window.__benchFrameTimes, start = window.__benchFlightStart, out = [];
  let last = start;
  for (const t of times) if (t > start) { out.push(t - last); last = t; }
  return out;
})()
"""

RENDERER = r"""
(function () {
  try {
    const gl = map.painter.context.gl;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
  } catch (e) { return '?'; }
})() + ', pixel ratio ' + window.devicePixelRatio + ', ' + map.getProjection().name
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def screen_size():
    grab = chart_session.ScreenGrab.take()
    return grab.width, grab.height


def one_run(binary, before, band):
    """{"frames": [s...], "still": s, "renderer": text} of one flight, or {"error": text}."""
    port = free_port()
    os.environ["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:%d" % port
    with tempfile.TemporaryDirectory(prefix="kelvara-bench-frames-") as work:
        # A later launch: the chart without the first launch's disclaimer over it.
        accept_disclaimer(work)
        with chart_session.DemoServer(work) as demo, \
                chart_session.KelvaraProcess(binary, demo.config_path, work) as app:
            if app.wait_for_line("Map page: ready", READY_TIMEOUT_S) is None:
                return {"error": "the map page was not ready within %d s" % READY_TIMEOUT_S}
            page = DevToolsClient(port)
            watch = ScreenWatch(band)
            try:
                page.evaluate(IDLE, FLIGHT_TIMEOUT_S, await_promise=True)
                if before:
                    page.evaluate(before, FLIGHT_TIMEOUT_S, await_promise=True)
                    page.evaluate(IDLE, FLIGHT_TIMEOUT_S, await_promise=True)
                renderer = page.evaluate(RENDERER)
                page.evaluate(RECORD_FRAMES)
                watch.start()
                time.sleep(0.2)
                started = time.monotonic()
                page.evaluate(FLY, FLIGHT_TIMEOUT_S, await_promise=True)
                landed = time.monotonic()
                page.evaluate(IDLE, FLIGHT_TIMEOUT_S, await_promise=True)
                frames = [ms / 1000.0 for ms in page.evaluate(FRAMES)]
                watch.stop()
                if not frames:
                    return {"error": "no frame recorded"}
                return {"frames": frames, "still": watch.longest_still(started, landed), "flight": landed - started,
                        "renderer": renderer}
            except (OSError, RuntimeError, EOFError) as e:
                return {"error": str(e)}
            finally:
                watch.stop()
                page.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=GOAL_RUNS)
    parser.add_argument("--before", default="",
                        help="a script the page runs before the flight (to measure a variant of what is drawn)")
    args = parser.parse_args()

    load_before = os.getloadavg()[0]
    width, height = screen_size()
    band = (0, max(0, height // 2 - BAND_HEIGHT // 2), width, min(BAND_HEIGHT, height))
    longest, stills, errors = [], [], 0
    for run in range(1, args.runs + 1):
        result = one_run(args.binary, args.before, band)
        if "error" in result:
            errors += 1
            print("run %2d: no figures: %s" % (run, result["error"]), flush=True)
            continue
        frames = result["frames"]
        longest.append(max(frames))
        stills.append(result["still"])
        slow = sorted((f for f in frames if f > 0.2), reverse=True)
        print("run %2d: longest frame %.3f s, %d frames, %d over 0.2 s (%s), flight %.2f s, window still "
              "at most %.3f s; %s" % (
                  run, max(frames), len(frames), len(slow), " ".join("%.2f" % f for f in slow[:8]),
                  result["flight"], result["still"], result["renderer"]), flush=True)

    over = sum(1 for f in longest if f > GOAL_FRAME_S)
    met = len(longest) >= GOAL_RUNS and errors == 0 and over == 0
    if longest:
        figures = "worst frame %.3f s, median longest frame %.3f s, window still at most %.3f s" % (
            max(longest), statistics.median(longest), max(stills))
    else:
        figures = "no figures"
    goal = "met" if met else ("NOT MET" if over or errors else "not judged (fewer than %d runs)" % GOAL_RUNS)
    print("frames: %d runs (%d without figures), %d with a frame over %.0f s, %s, load average %.1f to %.1f on %d "
          "cores; goal (0 of %d over %.0f s): %s" % (
              len(longest) + errors, errors, over, GOAL_FRAME_S, figures, load_before, os.getloadavg()[0],
              os.cpu_count(), GOAL_RUNS, GOAL_FRAME_S, goal))
    return 0 if longest else 1


if __name__ == "__main__":
    sys.exit(main())
