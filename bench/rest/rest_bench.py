#!/usr/bin/env python3
"""The chart at rest: what the real kelvara program costs while nothing but the boat and fleet
changes (software GL under Xvfb, the local demo environment with its boat and fleet).

One run starts the demo server with the boat and fleet and kelvara (disclaimer accepted) with the
web engine's DevTools on a loopback port, waits until the chart has flown to the boat and has
settled, and then takes two windows of `--seconds` each:
- moving: the boat and fleet move, each reporting once a second;
- still: the demo holds them where they are (their lines keep coming each second, nothing moves).
For each window it takes:
- CPU: the CPU time (user + system, /proc/<pid>/stat) of kelvara and every process it started
  (the web engine's GPU, renderer and utility processes) over the window, as a share of one core,
  with the split by process kind; CPU time, not wall time, so that the other work on the machine
  only adds noise, not cost;
- the map's frames (its "render" events) and the updates it was given: GeoJSON setData per source
  and moves of the own-position marker; frames per vessel update is frames / vessel updates;
- the tiles the map loaded, by source, and the threads the time went to (llvmpipe-N are Mesa's
  rasteriser threads; the web engine's GPU work runs in the kelvara process).

Goals: moving <= 50 % of one core, still <= 5 %, one frame per vessel update (within 10 %), and
while moving the own position once a second and the vessels at least every other second (the AIS
view model passes a burst on 1 s after its first event). Prints the figures, the machine's load,
whether each goal is met and, for a goal not met, the floor found and why; fails only when the
program could not run. There is no GPU on the machines this was written on: with one, the frames
are the same and each costs the GPU instead of llvmpipe's threads, so the CPU shares fall.
"""

import argparse
import json
import os
import re
import socket
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "demo"))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "frames"))
import chart_session  # noqa: E402
from devtools_client import DevToolsClient  # noqa: E402
from startup_bench import accept_disclaimer  # noqa: E402

GOAL_MOVING = 0.50
GOAL_STILL = 0.05
GOAL_FRAMES_PER_UPDATE = 1.0
FRAMES_TOLERANCE = 0.10
READY_TIMEOUT_S = 90
# Until the chart has flown to the boat and its tiles are in.
AT_BOAT_TIMEOUT_S = 90
SETTLE_S = 10
TICKS = os.sysconf("SC_CLK_TCK")
AIS_SOURCE = "ais-source"

# Whether the chart shows the boat: the own-position marker is on the map, the camera is near it
# and every tile of the view is drawn.
AT_BOAT = r"""
(function () {
  const marker = window.__userLocationMarker;
  if (!marker || !map.loaded() || !map.areTilesLoaded() || map.isMoving()) return false;
  const at = marker.getLngLat(), center = map.getCenter();
  return map.getZoom() > 6 && Math.abs(at.lng - center.lng) < 1 && Math.abs(at.lat - center.lat) < 1;
})()
"""

# Counts from now on: the map's frames, setData calls per GeoJSON source, moves of the
# own-position marker. Installed on the prototypes, whichever page function calls them.
COUNT = r"""
(function () {
  if (window.__restCounts) return true;
  const counts = { frames: 0, setData: {}, puck: 0, tiles: {} };
  window.__restCounts = counts;
  map.on('render', () => { counts.frames += 1; });
  map.on('data', (event) => {
    if (event.tile && event.sourceId) counts.tiles[event.sourceId] = (counts.tiles[event.sourceId] || 0) + 1;
  });
  const source = map.getSource('%s');
  const proto = Object.getPrototypeOf(source);
  const setData = proto.setData;
  proto.setData = function (data) {
    counts.setData[this.id] = (counts.setData[this.id] || 0) + 1;
    return setData.call(this, data);
  };
  const markerProto = mapboxgl.Marker.prototype;
  const setLngLat = markerProto.setLngLat;
  markerProto.setLngLat = function (lngLat) {
    counts.puck += 1;
    return setLngLat.call(this, lngLat);
  };
  return true;
})()
""" % AIS_SOURCE

COUNTS = "JSON.stringify(window.__restCounts)"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _stat_fields(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()


def process_tree(root):
    """The pid `root` and every process under it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            children.setdefault(int(_stat_fields(int(entry))[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def process_kind(pid, root):
    if pid == root:
        return "kelvara"
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return "gone"
    for arg in args:
        if arg.startswith(b"--type="):
            kind = arg[len(b"--type="):].decode()
            for extra in args:
                if extra.startswith(b"--utility-sub-type="):
                    return "utility " + extra.split(b"=", 1)[1].decode().rsplit(".", 1)[-1]
            return kind
    return os.path.basename(args[0].decode(errors="replace")) if args and args[0] else "?"


def cpu_snapshot(root):
    """{pid: (kind, clock ticks of user + system time)} of the tree under `root`."""
    out = {}
    for pid in process_tree(root):
        try:
            fields = _stat_fields(pid)
            out[pid] = (process_kind(pid, root), int(fields[11]) + int(fields[12]))
        except (OSError, IndexError, ValueError):
            continue
    return out


def thread_snapshot(root):
    """{(pid, thread name without its number): clock ticks} of the tree under `root`: where the
    time goes (Mesa's llvmpipe-N rasteriser threads, the web engine's threads, the GUI thread)."""
    out = {}
    for pid in process_tree(root):
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            try:
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                    text = stat.read()
            except OSError:
                continue
            name = re.sub(r"[-_ ]?\d+$", "", text[text.index("(") + 1:text.rindex(")")])
            fields = text.rsplit(")", 1)[1].split()
            key = (pid, name)
            out[key] = out.get(key, 0) + int(fields[11]) + int(fields[12])
    return out


def machine_busy():
    """(busy, total) jiffies of the whole machine."""
    with open("/proc/stat") as stat:
        values = [int(v) for v in stat.readline().split()[1:]]
    idle = values[3] + values[4]
    return sum(values) - idle, sum(values)


def measure(app, page, seconds):
    """The figures of one window of `seconds`."""
    before_counts = json.loads(page.evaluate(COUNTS))
    before_cpu = cpu_snapshot(app.pid)
    before_threads = thread_snapshot(app.pid)
    before_busy = machine_busy()
    started = time.monotonic()
    time.sleep(seconds)
    after_cpu = cpu_snapshot(app.pid)
    after_threads = thread_snapshot(app.pid)
    wall = time.monotonic() - started
    after_busy = machine_busy()
    after_counts = json.loads(page.evaluate(COUNTS))

    by_kind = {}
    for pid, (kind, ticks) in after_cpu.items():
        spent = ticks - before_cpu.get(pid, (kind, 0))[1]
        by_kind[kind] = by_kind.get(kind, 0.0) + spent / TICKS / wall
    set_data = {source: after_counts["setData"].get(source, 0) - before_counts["setData"].get(source, 0)
                for source in after_counts["setData"]}
    busy = (after_busy[0] - before_busy[0]) / max(1, after_busy[1] - before_busy[1])
    threads = {}
    for (pid, name), ticks in after_threads.items():
        label = ("kelvara " if pid == app.pid else "") + name
        threads[label] = threads.get(label, 0.0) + (ticks - before_threads.get((pid, name), 0)) / TICKS / wall
    return {
        "threads": threads,
        "wall": wall,
        "cpu": sum(by_kind.values()),
        "by_kind": by_kind,
        "frames": after_counts["frames"] - before_counts["frames"],
        "set_data": {k: v for k, v in set_data.items() if v},
        "puck": after_counts["puck"] - before_counts["puck"],
        "tiles": {k: v - before_counts["tiles"].get(k, 0) for k, v in after_counts["tiles"].items()
                  if v - before_counts["tiles"].get(k, 0)},
        "machine": busy * os.cpu_count(),
        "load": os.getloadavg()[0],
    }


def describe(name, figures):
    wall = figures["wall"]
    split = ", ".join("%s %.1f %%" % (k, 100 * v) for k, v in
                      sorted(figures["by_kind"].items(), key=lambda item: -item[1]) if v >= 0.0005)
    updates = ", ".join("%s %.2f/s" % (k, v / wall) for k, v in sorted(figures["set_data"].items())) or "none"
    vessel_updates = figures["set_data"].get(AIS_SOURCE, 0)
    per_update = (figures["frames"] / vessel_updates) if vessel_updates else float("nan")
    print("%s: CPU %.1f %% of one core over %.0f s (%s); map frames %.2f/s, %s per vessel update; "
          "setData %s; own-position marker %.2f/s; machine busy %.1f of %d cores, load average %.1f" % (
              name, 100 * figures["cpu"], wall, split, figures["frames"] / wall,
              "%.2f" % per_update if vessel_updates else "-", updates, figures["puck"] / wall,
              figures["machine"], os.cpu_count(), figures["load"]), flush=True)
    top = sorted(figures["threads"].items(), key=lambda item: -item[1])[:5]
    print("  %s threads: %s" % (name, ", ".join("%s %.1f %%" % (k, 100 * v) for k, v in top)), flush=True)
    print("  %s tiles loaded: %s" % (name, ", ".join("%s %d" % item for item in sorted(figures["tiles"].items()))
                                     or "none"), flush=True)
    return per_update


def hold_fleet(demo, held):
    with urllib.request.urlopen(demo.origin + "/_demo/fleet?hold=%d" % (1 if held else 0), timeout=10) as answer:
        return json.loads(answer.read())["held"]


def wait_at_boat(page):
    deadline = time.monotonic() + AT_BOAT_TIMEOUT_S
    while time.monotonic() < deadline:
        if page.evaluate(AT_BOAT):
            return True
        time.sleep(1)
    return False


def one_run(binary, seconds):
    port = free_port()
    os.environ["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:%d" % port
    with tempfile.TemporaryDirectory(prefix="kelvara-bench-rest-") as work:
        accept_disclaimer(work)
        with chart_session.DemoServer(work, fleet=True) as demo, \
                chart_session.KelvaraProcess(binary, demo.config_path, work) as app:
            if app.wait_for_line("Map page: ready", READY_TIMEOUT_S) is None:
                raise RuntimeError("the map page was not ready within %d s:\n%s" % (READY_TIMEOUT_S, app.log_text()))
            page = DevToolsClient(port)
            try:
                if not wait_at_boat(page):
                    raise RuntimeError("the chart did not settle at the boat within %d s" % AT_BOAT_TIMEOUT_S)
                renderer = page.evaluate(
                    "(function () { try { const gl = map.painter.context.gl;"
                    " const info = gl.getExtension('WEBGL_debug_renderer_info');"
                    " return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER)); }"
                    " catch (e) { return '?'; } })() + ', zoom ' + map.getZoom().toFixed(2)")
                print("renderer %s" % renderer, flush=True)
                page.evaluate(COUNT)
                time.sleep(SETTLE_S)
                moving = measure(app, page, seconds)
                if not hold_fleet(demo, True):
                    raise RuntimeError("the demo did not hold the fleet")
                time.sleep(SETTLE_S)
                still = measure(app, page, seconds)
                return moving, still
            finally:
                page.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seconds", type=float, default=45)
    args = parser.parse_args()

    moving, still = one_run(args.binary, args.seconds)
    per_update = describe("moving", moving)
    describe("still", still)

    wall = moving["wall"]
    vessels_rate = moving["set_data"].get(AIS_SOURCE, 0) / wall
    puck_rate = moving["puck"] / wall
    frames_met = per_update == per_update and per_update <= GOAL_FRAMES_PER_UPDATE * (1 + FRAMES_TOLERANCE)
    goals = [
        ("moving <= %.0f %% of a core" % (100 * GOAL_MOVING), moving["cpu"] <= GOAL_MOVING,
         "%.1f %%" % (100 * moving["cpu"])),
        ("still <= %.0f %%" % (100 * GOAL_STILL), still["cpu"] <= GOAL_STILL, "%.1f %%" % (100 * still["cpu"])),
        ("one frame per vessel update", frames_met, "%.2f" % per_update),
        ("own position once a second, vessels at least every other", 0.9 <= puck_rate <= 1.1
         and 0.45 <= vessels_rate <= 1.1, "%.2f/s and %.2f/s" % (puck_rate, vessels_rate)),
    ]
    print("rest: " + "; ".join("%s: %s (%s)" % (name, "met" if ok else "NOT MET", figure)
                               for name, ok, figure in goals), flush=True)
    # The floors found, said where they stop a goal.
    notes = []
    if not frames_met and per_update == per_update and per_update <= 2 * (1 + FRAMES_TOLERANCE):
        notes.append("floor of 2 frames per vessel update: the map library draws the new symbol tiles and "
                     "then once more, because any change of symbol tiles marks its symbol placement stale "
                     "and it places them again in the next frame (same picture)")
    reloads = {k: v for k, v in still["tiles"].items() if k not in still["set_data"]}
    if still["cpu"] > GOAL_STILL and reloads:
        notes.append("still: the page asked again for %d tiles of the view (%s) and drew each: the tile proxy "
                     "answers with max-age=60, and the map library re-requests every tile of the view when it "
                     "ends, so the chart at rest redraws about once per visible tile a minute" % (
                         sum(reloads.values()), ", ".join(sorted(reloads))))
    if vessels_rate < 0.9:
        notes.append("vessels %.2f/s: the AIS view model passes a burst on 1 s after its first event and absorbs "
                     "what comes meanwhile; against a feed of exactly 1 s a burst often lands inside the "
                     "window, so the vessels move every one or two seconds" % vessels_rate)
    for note in notes:
        print("note: " + note, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
