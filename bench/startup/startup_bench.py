#!/usr/bin/env python3
"""Start-up of the real kelvara program against the local demo environment (under X), beside a
plain headless Chromium showing the same map page from the same demo server in the same run.

Each kelvara run starts a fresh demo server (on the same port throughout the run, so that the map
library, the style and the tiles keep their URLs from launch to launch as a deployment's do, and a
warm start finds them in its caches) and kelvara, and takes, from the moment the process was
started, the time of each step of the start-up (from its log lines):
- window: the window is open (process start, the start-up steps, the widgets);
- web view: of that, the web engine's profile is set up;
- page load: from the tile proxy's port being known (the page is given to the web view) to the
  page's load;
- style: from the page's load to the page's "styleLoaded" (the style is set up; the base map's
  sources may still load);
- first tiles: from "styleLoaded" to the first data raster drawn with every tile of the view, faded
  in (the page logs "data drawn");
- on screen: the first screen grab that shows the temperature layer's colours (an upper bound: the
  data appeared at the latest when that grab finished; the grabs follow each other back to back);
and the resident memory then, of the main process and of all its processes (the web engine's).

Three kinds of kelvara start:
- first launch: empty per-user folders; the disclaimer lies over the dimmed chart, whose colours
  are looked for at half brightness;
- cold: empty per-user folders but for the accepted disclaimer (no tile cache, no web cache, no
  compiled shaders);
- warm: the per-user folders of an earlier launch, as every later launch of a user finds them.

The peer: headless Chromium (its own software GL) loads the page the program would load, written
with a tile proxy of its own by startup_peer_page, from a file, and asks for the same data raster the
program asked for when the page posts "styleLoaded", as the program does; its time runs from the browser's start to the page's "data drawn". Cold is a
fresh browser profile and proxy cache, warm those of an earlier peer run. Runs of the program and
of the peer alternate, so both see the same load on the machine.

A figure that a run could not take (no data within the time-out) is reported as missing and the
medians are of the runs that took it; the benchmark fails only when a program could not run.
"""

import argparse
import os
import re
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

MIN_WARM_SHARE = 0.01
TIMEOUT_S = 60
GOALS = {"warm": 1.5, "cold": 2.5}
# Data drawn against headless Chromium's in the same run, and a first launch against a cold start.
PEER_RATIO_GOALS = {"warm": 1.3, "cold": 1.5}
FIRST_LAUNCH_OVER_COLD_GOAL_S = 0.5
DATA_DRAWN = "Map page: data drawn"
RASTER_LINE = re.compile(r"Map page: data raster (\S+)")

# (name, log text) of the steps, in order.
STEPS = (
    ("web view", "Web view environment set up"),
    ("window", "Window open"),
    ("page given", "Map page: loading for"),
    ("page loaded", "Map page: loaded for"),
    ("style", "Map page: ready for"),
    ("data drawn", DATA_DRAWN),
)


def line_time(app, text):
    with app._lock:
        for at, line in app.lines:
            if text in line:
                return at
    return None


def warm_share(grab, dimmed):
    """Share of the (every third) pixels showing the warm half of the temperature ramp; behind the
    disclaimer's half-black layer at half brightness."""
    warm = 0
    rgb = grab.rgb
    scale = 0.5 if dimmed else 1.0
    r_min, b_max, diff = 170 * scale, 90 * scale, 120 * scale
    count = 0
    for i in range(0, len(rgb) - 2, 9):
        count += 1
        r, b = rgb[i], rgb[i + 2]
        if r > r_min and b < b_max and r - b > diff:
            warm += 1
    return warm / max(1, count)


def accept_disclaimer(home):
    """Stores the accepted disclaimer in the per-user preferences under `home` (program stopped):
    in the preferences database once the program has made it, else in the settings file that the
    program's first start takes its preferences from."""
    folder = os.path.join(home, "xdg_config_home", "Kelvara")
    os.makedirs(folder, exist_ok=True)
    database = os.path.join(folder, "preferences.db")
    if os.path.exists(database):
        db = sqlite3.connect(database, timeout=10)
        try:
            with db:
                db.execute("INSERT INTO preferences(key, type, value) VALUES('alreadyLaunched', 'bool', 1) "
                           "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value")
        finally:
            db.close()
        return
    path = os.path.join(folder, "preferences.ini")
    text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    if "alreadyLaunched=true" in text:
        return
    if "[General]\n" in text:
        text = text.replace("[General]\n", "[General]\nalreadyLaunched=true\n", 1)
    else:
        text = "[General]\nalreadyLaunched=true\n\n" + text
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def free_port():
    """A loopback port free at the moment: every demo server of the run listens on it, so that the
    library, style and tiles keep their URLs from run to run, as a user's deployment does."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program_run(binary, home, dimmed, port):
    """One start of the program; a dict of figures (missing ones absent) and the data raster URL."""
    with tempfile.TemporaryDirectory(prefix="kelvara-bench-") as work:
        with chart_session.DemoServer(work, port=port) as demo, chart_session.KelvaraProcess(
            binary, demo.config_path, home or work, logging_rules=("kelvara.startup.debug=true",)
        ) as app:
            figures = {}
            deadline = time.monotonic() + TIMEOUT_S
            if app.wait_for_line("Map page: ready", TIMEOUT_S) is not None:
                while time.monotonic() < deadline and app.running():
                    grab = chart_session.ScreenGrab.take()
                    grabbed = time.monotonic() - app.started
                    if warm_share(grab, dimmed) >= MIN_WARM_SHARE:
                        figures["on screen"] = grabbed
                        figures["RSS main"], figures["RSS all"] = app.resident_kib()
                        break
            # The page's own mark may follow the grab by a little.
            app.wait_for_line(DATA_DRAWN, max(0.0, min(10.0, deadline - time.monotonic())))
            for name, text in STEPS:
                at = line_time(app, text)
                if at is not None:
                    figures[name] = at
            match = RASTER_LINE.search(app.log_text())
            # The first start of the proxy logs one restart; more are health-check restarts (each
            # reloads the map page), which explain a slow run.
            figures["restarts"] = max(0, app.log_text().count("Restarting Tile Proxy Server") - 1)
            if "window" not in figures and not app.running():
                raise RuntimeError("the program ended before its window opened:\n" + app.log_text())
            return figures, (match.group(1) if match else None)


class PeerPage:
    """startup_peer_page: the tile proxy and the page file, with per-user folders under `home`."""

    def __init__(self, helper, config, home, page):
        env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            path = os.path.join(home, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env["QT_QPA_PLATFORM"] = "offscreen"
        self._process = subprocess.Popen([helper, "--config", config, "--out", page], env=env,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self._process.stdout.readline()
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("the peer page's proxy did not start")
        self.proxy_base = "http://127.0.0.1:%d/tiles" % int(line.split()[1])

    def stop(self):
        chart_session.stop_process(self._process)
        self._process.stdout.close()


def peer_run(chromium, helper, home, raster, port):
    """One start of headless Chromium on the page; seconds from its start to the page's "data
    drawn", or None."""
    with tempfile.TemporaryDirectory(prefix="kelvara-bench-peer-") as work:
        with chart_session.DemoServer(work, port=port) as demo:
            page = os.path.join(work, "page.html")
            proxy = PeerPage(helper, demo.config_path, home, page)
            try:
                url = re.sub(r"^http://127\.0\.0\.1:\d+/tiles", proxy.proxy_base, raster)
                with open(page, "a", encoding="utf-8") as f:
                    # As the program does once the page says its style has loaded.
                    f.write("<script>window.kelvara = { postMessage: function (text) {"
                            " if (JSON.parse(text).type === 'styleLoaded') window.setDataRaster(%s, 7, true); } };"
                            "</script>\n" % ('"' + url.replace("\\", "\\\\").replace('"', '\\"') + '"'))
                args = [chromium, "--headless=new", "--user-data-dir=" + os.path.join(home, "chromium"),
                        "--disable-web-security", "--window-size=1280,800", "--enable-logging=stderr", "--v=0",
                        "--no-first-run", "--no-default-browser-check", "file://" + page]
                if os.geteuid() == 0:
                    args.insert(1, "--no-sandbox")
                started = time.monotonic()
                browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                           errors="replace")
                found = [None]

                def read():
                    for line in browser.stderr:
                        if found[0] is None and DATA_DRAWN in line:
                            found[0] = time.monotonic() - started

                reader = threading.Thread(target=read, daemon=True)
                reader.start()
                deadline = time.monotonic() + TIMEOUT_S
                while found[0] is None and time.monotonic() < deadline and browser.poll() is None:
                    time.sleep(0.01)
                chart_session.stop_process(browser)
                reader.join(timeout=5)
                return found[0]
            finally:
                proxy.stop()


def median_text(values, unit="s", scale=1.0, digits=3):
    taken = [v for v in values if v is not None]
    if not taken:
        return None, "n/a"
    median = statistics.median(taken) * scale
    text = "%.*f %s" % (digits, median, unit)
    if len(taken) < len(values):
        text += " (%d of %d runs)" % (len(taken), len(values))
    return median, text


def cell(value):
    return "%7.3f" % value if value is not None else "    n/a"


def print_program_runs(kind, runs):
    print("%s start (s from the process start)" % kind)
    print("run  web view   window  page given  page loaded    style  data drawn  on screen  RSS main  RSS all  restarts")
    for i, f in enumerate(runs):
        rss = ("%5.0f MiB %5.0f MiB" % (f["RSS main"] / 1024, f["RSS all"] / 1024)) if "RSS main" in f else "      n/a       n/a"
        print("%3d  %s  %s     %s      %s  %s     %s    %s  %s  %8d" % (
            i + 1, cell(f.get("web view")), cell(f.get("window")), cell(f.get("page given")),
            cell(f.get("page loaded")), cell(f.get("style")), cell(f.get("data drawn")), cell(f.get("on screen")),
            rss, f.get("restarts", 0)))


def split_text(runs):
    """Median time spent in each step, from the step before."""
    order = ("window", "page given", "page loaded", "style", "data drawn", "on screen")
    parts = []
    for i, name in enumerate(order):
        before = order[i - 1] if i else None
        spans = [f[name] - (f[before] if before else 0.0) for f in runs
                 if name in f and (before is None or before in f)]
        label = {"window": "process start to window (web view profile at %s)",
                 "page given": "to proxy ready and page given", "page loaded": "page load", "style": "style",
                 "data drawn": "first tiles drawn", "on screen": "to the screen grab"}[name]
        if name == "window":
            label = label % median_text([f.get("web view") for f in runs])[1]
        parts.append("%s %s" % (label, median_text(spans)[1] if spans else "n/a"))
    return "; ".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--peer-page", help="the startup_peer_page program (no peer without it)")
    parser.add_argument("--chromium", default=shutil.which("chromium") or shutil.which("chromium-browser"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    peer = bool(args.chromium and args.peer_page and os.path.exists(args.peer_page))
    if not peer:
        print("no peer: needs chromium and the startup_peer_page program")

    print("machine load at the start (1, 5, 15 min): %.1f %.1f %.1f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    program = {"first launch": [], "cold": [], "warm": []}
    peers = {"cold": [], "warm": []}
    with tempfile.TemporaryDirectory(prefix="kelvara-bench-home-") as home, \
            tempfile.TemporaryDirectory(prefix="kelvara-bench-peer-home-") as peer_home:
        # The launch that fills the per-user folders for the warm runs (a first launch itself).
        port = free_port()
        first, raster = program_run(args.binary, home, dimmed=True, port=port)
        program["first launch"].append(first)
        accept_disclaimer(home)
        if peer and raster is None:
            print("no peer: the program asked for no data raster in its first run")
            peer = False
        if peer:
            peer_run(args.chromium, args.peer_page, peer_home, raster, port)  # fills the warm peer's folders
        for i in range(args.runs):
            for kind in ("cold", "warm"):
                with tempfile.TemporaryDirectory(prefix="kelvara-bench-cold-") as cold_home:
                    if kind == "cold":
                        accept_disclaimer(cold_home)
                    figures, seen = program_run(args.binary, home if kind == "warm" else cold_home, dimmed=False,
                                                port=port)
                    program[kind].append(figures)
                    raster = raster or seen
                if peer:
                    with tempfile.TemporaryDirectory(prefix="kelvara-bench-peer-cold-") as peer_cold:
                        peers[kind].append(peer_run(args.chromium, args.peer_page,
                                                    peer_home if kind == "warm" else peer_cold, raster, port))
            if i + 1 < args.runs:
                figures, _ = program_run(args.binary, None, dimmed=True, port=port)
                program["first launch"].append(figures)

    summary = []
    cold_drawn = median_text([f.get("data drawn") for f in program["cold"]])[0]
    for kind, runs in program.items():
        print_program_runs(kind, runs)
        drawn, drawn_text = median_text([f.get("data drawn") for f in runs])
        _, screen_text = median_text([f.get("on screen") for f in runs])
        _, style_text = median_text([f.get("style") for f in runs])
        print("%s, median of %d: styleLoaded %s, data drawn %s, data on screen %s" % (
            kind, len(runs), style_text, drawn_text, screen_text))
        print("%s, where the time goes (medians): %s" % (kind, split_text(runs)))
        line = "%s start: data drawn %s" % (kind, drawn_text)
        if kind in GOALS:
            goal = GOALS[kind]
            line += " (goal <= %.1f s: %s)" % (goal, "n/a" if drawn is None else "met" if drawn <= goal else "NOT MET")
            if peer:
                peer_median, peer_text = median_text(peers[kind])
                line += ", headless Chromium %s" % peer_text
                if drawn is not None and peer_median:
                    ratio = drawn / peer_median
                    goal = PEER_RATIO_GOALS[kind]
                    line += ", ratio %.2f (goal <= %.1f: %s)" % (ratio, goal, "met" if ratio <= goal else "NOT MET")
        else:
            line += ", data on screen under the disclaimer %s" % screen_text
            if drawn is not None and cold_drawn is not None:
                over = drawn - cold_drawn
                line += ", %+.3f s against a cold start (goal <= %+.1f s: %s)" % (
                    over, FIRST_LAUNCH_OVER_COLD_GOAL_S, "met" if over <= FIRST_LAUNCH_OVER_COLD_GOAL_S else "NOT MET")
        summary.append(line)
    for line in summary:
        print(line)
    print("machine load at the end (1, 5, 15 min): %.1f %.1f %.1f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
