#!/usr/bin/env python3
"""From a tap on an instrument in the layer picker to the first tiles of the new layer on screen,
in the real kelvara window against the local demo environment (under X).

Each run starts a fresh demo server and kelvara (empty tile cache: the new layer's tiles come from
the upstream through the tile proxy), accepts the first-launch card, opens the layer picker and the
chlorophyll instruments, and then taps the composite row. Measured from just before the tap:
- the first chlorophyll tile the tile proxy asks the demo upstream for (the demo server's log),
- the first chlorophyll colours in the middle of the screen, polled with XGetImage on a 320 × 240
  region (under a millisecond a look, so the resolution is about 2 ms).
and where the time goes, one step after the other up to the colours on screen:
- proxy: from the tap to the proxy's first upstream request (the application, the page's new
  source and its tile requests, the proxy);
- upstream: from there to the last upstream answer written before the proxy served the last tile
  the page had before it said it had them all (the demo server's log);
- conversion: from there to that last converted tile served (the proxy's debug log);
- page decode: from there to the page having every tile of the new raster in view ("data raster
  <n> loaded" on the page's console), or to the colours if they showed first;
- fade and frame: from there to the colours on screen (where the tiles fade in, the grab sees them
  once most of the fade is done).
The upstream may be asked for more tiles later (other zoom levels); they are not on this path.
Prints each run and the medians, and whether the median on screen meets the 400 ms goal.
"""

import argparse
import math
import os
import re
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
import chart_session  # noqa: E402
import picker_session  # noqa: E402

GOAL_S = 0.400
RASTER_LOADED = re.compile(r"Map page: data raster (\d+) loaded")
CONVERTED = "Converted tile served: colorize://"
REGION = (480, 280, 320, 240)  # x, y, width, height: the globe's sea at the first view
# Share of the region in chlorophyll colours that counts as the new layer on screen: the
# temperature layer shows a thin green band there (a few per cent), chlorophyll most of the sea.
MIN_SHARE = 0.15


class FastRegionGrab:
    """Shares of a region of the X screen through XGetImage."""

    def __init__(self):
        self._grab = chart_session.RegionGrab()

    def share(self, predicate, region=REGION):
        seen = self._grab.pixels(region)
        if not seen:
            return 0.0
        data, bytes_per_line = seen
        w, h = region[2], region[3]
        hits = total = 0
        for row in range(0, h, 2):
            at = row * bytes_per_line
            for col in range(0, w, 2):
                p = at + 4 * col
                total += 1
                if predicate(data[p + 2], data[p + 1], data[p]):
                    hits += 1
        return hits / total

    def close(self):
        self._grab.close()


def is_chlorophyll(r, g, b):
    return (g > 180 and r < 140 and b < 140) or (b > 180 and r < 90 and g < 90)


class _Case(chart_session.ChartTestCase):
    """Only for its grab_until and save helpers."""

    def runTest(self):
        pass


def one_run(binary, grabber):
    helper = _Case()
    with tempfile.TemporaryDirectory(prefix="kelvara-bench-pickers-") as work:
        helper.work = type("W", (), {"name": work})()
        with chart_session.DemoServer(work) as demo, chart_session.KelvaraProcess(
                binary, demo.config_path, work, logging_rules=("kelvara.tiles.conversion.debug=true",)) as app:
            if app.wait_for_line("Map page: ready", 60) is None:
                raise RuntimeError("no styleLoaded within 60 s:\n" + app.log_text())
            chart = picker_session.accept_disclaimer(helper, app)
            pickers = picker_session.Pickers(chart)
            picker_session.tap(pickers.layer_trigger_point())
            picker_session.wait_until_still(pickers.panel_box())
            picker_session.tap(pickers.data_type_point(2))
            picker_session.wait_until_still(pickers.panel_box())
            before = grabber.share(is_chlorophyll)
            if before >= MIN_SHARE:
                raise RuntimeError("chlorophyll colours before the tap (%.2f of the region)" % before)
            tapped_wall_ms = time.time() * 1000
            tapped = time.monotonic()
            picker_session.tap(pickers.instrument_point(1))
            on_screen = None
            deadline = tapped + 30
            while time.monotonic() < deadline:
                if grabber.share(is_chlorophyll) >= MIN_SHARE:
                    on_screen = time.monotonic() - tapped
                    break
            if on_screen is None:
                raise RuntimeError("no chlorophyll colours within 30 s")
            # The page's marks may follow the grab by a little.
            app.wait_for_line_after(" loaded", tapped - app.started, 5)
            chl = sorted((r for r in demo.requests() if r["path"].startswith("/chl/") and "/data/" in r["path"]),
                         key=lambda r: r["at"])
            asked = [r["at"] for r in chl]
            first_request = (asked[0] - tapped_wall_ms) / 1000 if asked else float("nan")
            # The tiles asked before the colours showed: how many, and when the last of them was.
            before = [r for r in chl if r["at"] - tapped_wall_ms <= on_screen * 1000]
            last_request = (before[-1]["at"] - tapped_wall_ms) / 1000 if before else float("nan")
            after_tap = tapped - app.started
            with app._lock:
                lines = [(at - after_tap, line) for at, line in app.lines if at > after_tap]
            loaded = min(on_screen, next((at for at, line in lines if RASTER_LOADED.search(line)), on_screen))
            served = [at for at, line in lines if CONVERTED in line and at <= loaded]
            converted = served[-1] if served else float("nan")
            answered = [(r["done"] - tapped_wall_ms) / 1000 for r in chl if "done" in r]
            answered = [a for a in answered if a <= converted]
            upstream_done = max(answered) if answered else float("nan")
            split = (first_request, upstream_done - first_request, converted - upstream_done, loaded - converted,
                     on_screen - loaded)
            return first_request, on_screen, last_request, len(before), split


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    print("machine load at the start (1, 5, 15 min): %.1f %.1f %.1f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    grabber = FastRegionGrab()
    results = []
    print("run  first upstream tile asked  last asked before on screen (tiles)  first tiles on screen"
          "  | proxy  upstream  conversion  page decode  fade and frame (ms)")
    try:
        for i in range(args.runs):
            asked, shown, last, count, split = one_run(args.binary, grabber)
            results.append((asked, shown, split))
            print("%3d  %22.0f ms  %26.0f ms (%2d)  %18.0f ms  | %s" % (
                i + 1, asked * 1000, last * 1000, count, shown * 1000,
                "  ".join("%5.0f" % (v * 1000) for v in split)))
    finally:
        grabber.close()
    asked = statistics.median(r[0] for r in results)
    shown = statistics.median(r[1] for r in results)
    names = ("proxy", "upstream", "conversion", "page decode", "fade and frame")
    parts = []
    for i, name in enumerate(names):
        taken = [r[2][i] for r in results if not math.isnan(r[2][i])]
        parts.append("%s %s" % (name, "%.0f ms" % (statistics.median(taken) * 1000) if taken else "n/a"))
    print("where the time goes (medians): " + ", ".join(parts))
    print("median of %d: first upstream tile asked %.0f ms, first tiles on screen %.0f ms (goal <= %.0f ms): %s"
          % (args.runs, asked * 1000, shown * 1000, GOAL_S * 1000, "within" if shown <= GOAL_S else "over"))
    print("machine load at the end (1, 5, 15 min): %.1f %.1f %.1f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
