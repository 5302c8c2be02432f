#!/usr/bin/env python3
"""Start-up of the real kelvara program against the local demo environment (under X).

Each run starts a fresh demo server and kelvara and measures, from the moment the process was
started:
- the first "styleLoaded" of the map page (the container logs "Map page: ready"),
- the first screen grab that shows the temperature layer's colours (an upper bound: the data
  appeared at the latest when that grab finished; the grabs follow each other back to back),
- the resident memory then, of the main process and of all its processes (the web engine's).
Prints each run and the median of all runs, for two kinds of start:
- cold: empty per-user folders (no tile cache, no web cache, no compiled shaders), a first launch;
- warm: the per-user folders of an earlier launch (as every later launch of a user finds them).
The grab resolution is about 0.13 s (one grab and its look take that long here).
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

MIN_WARM_SHARE = 0.01


def one_run(binary, home):
    with tempfile.TemporaryDirectory(prefix="kelvara-bench-") as work:
        with chart_session.DemoServer(work) as demo, chart_session.KelvaraProcess(binary, demo.config_path, home or work) as app:
            ready = app.wait_for_line("Map page: ready", 60)
            if ready is None:
                raise RuntimeError("no styleLoaded within 60 s:\n" + app.log_text())
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                grab = chart_session.ScreenGrab.take()
                grabbed = time.monotonic() - app.started
                counts = grab.classify(every=3)
                if counts["warm"] >= MIN_WARM_SHARE * counts["all"]:
                    main_kib, total_kib = app.resident_kib()
                    # The first start of the proxy logs one restart; more are health-check restarts
                    # (each reloads the map page), which explain a slow run.
                    restarts = app.log_text().count("Restarting Tile Proxy Server") - 1
                    return ready, grabbed, main_kib, total_kib, restarts
            raise RuntimeError("no data on screen within 60 s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    medians = {}
    with tempfile.TemporaryDirectory(prefix="kelvara-bench-home-") as home:
        one_run(args.binary, home)  # the launch that fills the per-user folders for the warm runs
        for kind in ("cold", "warm"):
            results = []
            print("%s start\nrun  styleLoaded  data on screen  RSS main  RSS all processes  proxy restarts" % kind)
            for i in range(args.runs):
                ready, data, main_kib, total_kib, restarts = one_run(args.binary, home if kind == "warm" else None)
                results.append((ready, data, main_kib, total_kib))
                print("%3d  %9.3f s  %12.3f s  %6.0f MiB  %6.0f MiB  %16d"
                      % (i + 1, ready, data, main_kib / 1024, total_kib / 1024, restarts))
            median = [statistics.median(r[k] for r in results) for k in range(4)]
            medians[kind] = median
            print("%s, median of %d: styleLoaded %.3f s, first data on screen %.3f s (goal < 2 s), RSS %.0f MiB main, "
                  "%.0f MiB all" % (kind, args.runs, median[0], median[1], median[2] / 1024, median[3] / 1024))
    for kind, median in medians.items():
        print("%s start: first data on screen %s the 2 s goal" % (kind, "within" if median[1] < 2.0 else "over"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
