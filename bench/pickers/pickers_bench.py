#!/usr/bin/env python3
"""From a tap on an instrument in the layer picker to the first tiles of the new layer on screen,
in the real kelvara window against the local demo environment (under X).

Each run starts a fresh demo server and kelvara (empty tile cache: the new layer's tiles come from
the upstream through the tile proxy), accepts the first-launch card, opens the layer picker and the
chlorophyll instruments, and then taps the composite row. Measured from just before the tap:
- the first chlorophyll tile the tile proxy asks the demo upstream for (the demo server's log),
- the first chlorophyll colours in the middle of the screen, polled with XGetImage on a 320 × 240
  region (under a millisecond a look, so the resolution is about 2 ms).
Prints each run and the medians, and whether the median on screen meets the 300 ms goal.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
import chart_session  # noqa: E402
import picker_session  # noqa: E402

GOAL_S = 0.300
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
        with chart_session.DemoServer(work) as demo, chart_session.KelvaraProcess(binary, demo.config_path, work) as app:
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
            asked = sorted(r["at"] for r in demo.requests() if r["path"].startswith("/chl/") and "/data/" in r["path"])
            first_request = (asked[0] - tapped_wall_ms) / 1000 if asked else float("nan")
            # The tiles asked before the colours showed: how many, and when the last of them was.
            before = [a for a in asked if a - tapped_wall_ms <= on_screen * 1000]
            last_request = (before[-1] - tapped_wall_ms) / 1000 if before else float("nan")
            return first_request, on_screen, last_request, len(before)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    grabber = FastRegionGrab()
    results = []
    print("run  first upstream tile asked  last asked before on screen (tiles)  first tiles on screen")
    try:
        for i in range(args.runs):
            asked, shown, last, count = one_run(args.binary, grabber)
            results.append((asked, shown))
            print("%3d  %22.0f ms  %26.0f ms (%2d)  %18.0f ms" % (i + 1, asked * 1000, last * 1000, count, shown * 1000))
    finally:
        grabber.close()
    asked = statistics.median(r[0] for r in results)
    shown = statistics.median(r[1] for r in results)
    print("median of %d: first upstream tile asked %.0f ms, first tiles on screen %.0f ms (goal <= %.0f ms): %s"
          % (args.runs, asked * 1000, shown * 1000, GOAL_S * 1000, "within" if shown <= GOAL_S else "over"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
