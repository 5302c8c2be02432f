"""Runs the real Kelvara against the local demo environment and looks at what it shows.

Shared by the window's end-to-end test and the start-up benchmark. Needs an X display (run
under `xvfb-run -a`), node, and ImageMagick's `import` for screen grabs.

    with DemoServer(work) as demo, KelvaraProcess(binary, demo.config_path, work) as app:
        app.wait_for_line("Map page: ready", timeout=60)
        grab = ScreenGrab.take()
        counts = grab.classify()
"""

import ctypes
import json
import os
import re
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
DEMO_SERVER = os.path.join(HERE, "demo_server.js")

# Land of the demo style (#d9d2bc), as drawn under the map's light and fog.
LAND_RGB = (217, 210, 188)
LAND_TOLERANCE = 28
# A drawn chart: at least these shares of the screen show warm data and land.
MIN_WARM_SHARE = 0.01
MIN_LAND_SHARE = 0.005


def stop_process(process, timeout=10):
    """Ends a child process this session started: asks it to end, then kills it after `timeout` s."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class DemoServer:
    """The demo server on a loopback port of its choosing (or on `port`: a later server on the same
    port has the same origin, so the library, style and tiles keep their URLs), with its deployment
    file in `workdir`; with `fleet` the demo boat and fleet's feed runs too and the deployment names
    it as an instrument source (the chart then flies to the boat); with `team` it names the demo's
    sign-in and team backend (the application then uses the credential store: run such a test under
    tests/support/with_private_keyring.sh)."""

    def __init__(self, workdir, timeout=30, fleet=False, team=False, port=0):
        self.config_path = os.path.join(workdir, "deployment.ini")
        self._log = open(os.path.join(workdir, "demo_server.log"), "w")
        self._process = subprocess.Popen(
            ["node", DEMO_SERVER, "--write-config", self.config_path, "--port", str(port)]
            + ([] if fleet else ["--no-fleet"]) + ([] if team else ["--no-team"]),
            stdout=self._log, stderr=subprocess.STDOUT
        )
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.config_path):
            if self._process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the demo server did not start (see %s)" % self._log.name)
            time.sleep(0.05)
        with open(self.config_path) as config:
            match = re.search(r"^libraryBaseUrl=(http://127\.0\.0\.1:\d+)/lib$", config.read(), re.M)
        if not match:
            self.stop()
            raise RuntimeError("the demo deployment file names no loopback origin")
        self.origin = match.group(1)

    def requests(self):
        """What the server has served: a list of {"path", "agent"}."""
        with urllib.request.urlopen(self.origin + "/_demo/requests", timeout=10) as answer:
            return json.loads(answer.read())

    def stop(self):
        stop_process(self._process)
        self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class KelvaraProcess:
    """The kelvara binary with `config`, its per-user folders under `workdir`, its log lines kept
    with the time each arrived (seconds since the process was started)."""

    def __init__(self, binary, config, workdir, extra_args=(), logging_rules=()):
        env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(workdir, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env["TMPDIR"] = os.path.join(workdir, "tmp")
        os.makedirs(env["TMPDIR"], exist_ok=True)
        # The page's console (its "idle at zoom" lines among them) is off unless asked for.
        env["QT_LOGGING_RULES"] = ";".join(("kelvara.map.debug=true", "kelvara.map.page.debug=true")
                                           + tuple(logging_rules))
        env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-gpu-blocklist")
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        env.pop("QT_QPA_PLATFORM", None)
        self.lines = []
        self._lock = threading.Lock()
        self.started = time.monotonic()
        self._process = subprocess.Popen(
            [binary, "--config", config, *extra_args],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            errors="replace",
        )
        self.pid = self._process.pid
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._process.stderr:
            with self._lock:
                self.lines.append((time.monotonic() - self.started, line.rstrip("\n")))

    def running(self):
        return self._process.poll() is None

    def wait_for_line(self, text, timeout):
        """Seconds from the start to the first log line holding `text`; None after `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                for at, line in self.lines:
                    if text in line:
                        return at
            if not self.running():
                break
            time.sleep(0.01)
        with self._lock:
            for at, line in self.lines:
                if text in line:
                    return at
        return None

    def wait_for_line_after(self, text, after, timeout):
        """Seconds from the start to the first log line holding `text` that arrived later than
        `after` seconds from the start; None after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            with self._lock:
                for at, line in self.lines:
                    if at > after and text in line:
                        return at
            if time.monotonic() >= deadline or not self.running():
                return None
            time.sleep(0.01)

    def log_text(self):
        with self._lock:
            return "\n".join(line for _, line in self.lines)

    def resident_kib(self):
        """Resident memory of the process and every process it started (the web engine's)."""
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except (OSError, IndexError, ValueError):
                continue
        total, main = 0, 0
        todo = [self.pid]
        while todo:
            pid = todo.pop()
            todo.extend(children.get(pid, []))
            try:
                with open("/proc/%d/status" % pid) as status:
                    for line in status:
                        if line.startswith("VmRSS:"):
                            kib = int(line.split()[1])
                            total += kib
                            if pid == self.pid:
                                main = kib
            except OSError:
                continue
        return main, total

    def stop(self):
        stop_process(self._process, timeout=15)
        self._reader.join(timeout=5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class ScreenGrab:
    """The whole X screen as 8-bit RGB."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    @staticmethod
    def take():
        ppm = subprocess.run(
            ["import", "-window", "root", "-depth", "8", "ppm:-"], check=True, capture_output=True, timeout=30
        ).stdout
        # P6 header: magic, width, height, maximum value, each followed by white space.
        fields = []
        at = 0
        while len(fields) < 4:
            while ppm[at:at + 1].isspace():
                at += 1
            start = at
            while not ppm[at:at + 1].isspace():
                at += 1
            fields.append(ppm[start:at])
        at += 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise RuntimeError("unexpected grab format")
        width, height = int(fields[1]), int(fields[2])
        return ScreenGrab(width, height, ppm[at:at + width * height * 3])

    def save_png(self, path):
        subprocess.run(
            ["convert", "-size", "%dx%d" % (self.width, self.height), "-depth", "8", "rgb:-", path],
            input=self.rgb, check=True, timeout=30,
        )

    def classify(self, every=1):
        """Counts of pixels that only the data layer draws (the warm half of the temperature
        ramp: reds, oranges, yellows), of land, and all pixels; with `every` > 1 only every
        n-th pixel is looked at (the counts are of those)."""
        warm = land = 0
        rgb = self.rgb
        lr, lg, lb = LAND_RGB
        for i in range(0, len(rgb) - 2, 3 * every):
            r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
            if r > 170 and b < 90 and r - b > 120:
                warm += 1
            elif abs(r - lr) <= LAND_TOLERANCE and abs(g - lg) <= LAND_TOLERANCE and abs(b - lb) <= LAND_TOLERANCE:
                land += 1
        return {"warm": warm, "land": land, "all": len(rgb) // (3 * every)}


    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return self.rgb[at], self.rgb[at + 1], self.rgb[at + 2]

    def find(self, predicate, box=None, every=1):
        """Positions (x, y) of the pixels for which predicate(r, g, b) holds, inside `box`
        (left, top, right, bottom; the whole screen when none)."""
        left, top, right, bottom = box or (0, 0, self.width, self.height)
        left, top = max(0, left), max(0, top)
        right, bottom = min(self.width, right), min(self.height, bottom)
        found = []
        rgb = self.rgb
        for y in range(top, bottom, every):
            row = 3 * y * self.width
            for x in range(left, right, every):
                at = row + 3 * x
                if predicate(rgb[at], rgb[at + 1], rgb[at + 2]):
                    found.append((x, y))
        return found


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class RegionGrab:
    """Regions of the X screen read straight through libX11's XGetImage: a millisecond or so a look,
    where a whole-screen ScreenGrab takes a process start."""

    def __init__(self):
        self._x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self._x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self._x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self._x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._x11.XFree.argtypes = [ctypes.c_void_p]
        self._x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._display = self._x11.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("no X display")
        self._root = self._x11.XDefaultRootWindow(self._display)

    def pixels(self, region):
        """The region (x, y, width, height) as rows of 32 bits a pixel (blue, green, red, pad): the
        bytes and the length of a row, or None when the server gave nothing."""
        x, y, w, h = region
        image = self._x11.XGetImage(self._display, self._root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h), image.contents.bytes_per_line
        finally:
            self._x11.XFree(image.contents.data)
            self._x11.XFree(image)

    def close(self):
        self._x11.XCloseDisplay(self._display)


def xdotool(*args):
    """Runs xdotool (pointer input on the X display) with `args`."""
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=30)


def data_tile_requests(demo, product="sst"):
    """The demo's requests for value tiles of `product` (".../<yyyyMMdd>/data/z/x/y.png")."""
    pattern = re.compile(r"^/%s/\d{8}/data/\d+/\d+/\d+\.png$" % re.escape(product))
    return [r for r in demo.requests() if pattern.match(r["path"])]


def is_browser(agent):
    return "QtWebEngine" in agent or "Chrome/" in agent


def shows_chart(grab):
    """The grab shows the chart: warm sea-temperature data and land."""
    counts = grab.classify()
    return counts["warm"] >= MIN_WARM_SHARE * counts["all"] and counts["land"] >= MIN_LAND_SHARE * counts["all"]


class ChartTestCase(unittest.TestCase):
    """A test of the real binary named by KELVARA_BINARY under X: a work folder of its own,
    screen grabs until a condition holds, and pictures saved to KELVARA_E2E_SHOT_DIR."""

    binary = os.environ.get("KELVARA_BINARY", "")
    prefix = "kelvara-e2e-"

    def setUp(self):
        if not self.binary or not os.path.exists(self.binary):
            self.fail("KELVARA_BINARY must name the built kelvara program")
        if not os.environ.get("DISPLAY"):
            self.fail("needs an X display: run under xvfb-run -a")
        self.work = tempfile.TemporaryDirectory(prefix=self.prefix)

    def tearDown(self):
        self.work.cleanup()

    def preferences_text(self):
        """The stored preferences as "key=value" lines, read from the application's database
        (empty before it exists)."""
        path = os.path.join(self.work.name, "xdg_config_home", "Kelvara", "preferences.db")
        if not os.path.exists(path):
            return ""
        try:
            db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
            try:
                rows = db.execute("SELECT key, type, value FROM preferences").fetchall()
            finally:
                db.close()
        except sqlite3.Error:
            return ""

        def text(kind, value):
            if kind == "bool":
                return "true" if value else "false"
            return str(value)
        return "\n".join("%s=%s" % (key, text(kind, value)) for key, kind, value in rows)

    def save(self, grab, name):
        if grab is not None:
            grab.save_png(os.path.join(os.environ.get("KELVARA_E2E_SHOT_DIR", self.work.name), name))

    def grab_until(self, done, timeout, what, failed_name="e2e_failed_%s.png"):
        """Screen grabs until done(grab) holds, within `timeout` seconds; the last grab. On time-out
        the last grab is saved under `failed_name` and the test fails."""
        grab = None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            grab = ScreenGrab.take()
            if done(grab):
                return grab
            time.sleep(0.25)
        self.save(grab, failed_name % what.replace(" ", "_"))
        self.fail("the screen never showed %s" % what)
