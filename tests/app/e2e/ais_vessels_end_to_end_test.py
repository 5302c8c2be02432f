#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run), with one
stored TCP instrument source: socat serves a short AIS log on loopback, and the vessels it
reports are drawn on the chart (light grey arrows on the sea), judged by the screen's pixels."""

import json
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402


# Vessels in the Gulf of Mexico and the western Atlantic, on the side of the globe the first
# view shows: (MMSI, latitude, longitude, course), class A (type 1) and class B (type 18).
VESSELS = [
    (366000001, 26.0, -90.0, 0),
    (366000002, 25.0, -86.0, 90),
    (366000003, 27.5, -93.0, 180),
    (366000004, 33.0, -72.0, 45),
    (366000005, 36.0, -68.0, 270),
    (366000006, 30.0, -76.0, 135),
]
CLASS_B = {366000002, 366000005}
# Pixels of the vessel icon's fill (#dedede) that must appear: each icon at the first view's
# zoom is about 9 pixels tall, its fill some 25 pixels.
MIN_NEW_ICON_PIXELS = 40


def armour(bits):
    """AIS six-bit armouring of a bit string (length a multiple of 6)."""
    text = ""
    for at in range(0, len(bits), 6):
        value = int(bits[at:at + 6], 2)
        value += 48
        if value > 87:
            value += 8
        text += chr(value)
    return text


def field(value, width):
    if value < 0:
        value += 1 << width
    return format(value, "0%db" % width)


def position_report(mmsi, lat, lon, course, class_b):
    lon_units = round(lon * 600000)
    lat_units = round(lat * 600000)
    if class_b:
        bits = (field(18, 6) + field(0, 2) + field(mmsi, 30) + field(0, 8) + field(85, 10) + field(1, 1)
                + field(lon_units, 28) + field(lat_units, 27) + field(course * 10, 12) + field(course, 9)
                + field(30, 6) + field(0, 2) + "1" + "0" + "0" + "0" + "0" + "0" + "0" + field(0, 20))
    else:
        bits = (field(1, 6) + field(0, 2) + field(mmsi, 30) + field(0, 4) + field(-128, 8) + field(120, 10)
                + field(1, 1) + field(lon_units, 28) + field(lat_units, 27) + field(course * 10, 12)
                + field(course, 9) + field(30, 6) + field(0, 2) + field(0, 3) + "0" + field(0, 19))
    assert len(bits) == 168, len(bits)
    body = "AIVDM,1,1,,A,%s,0" % armour(bits)
    checksum = 0
    for char in body:
        checksum ^= ord(char)
    return "!%s*%02X\r\n" % (body, checksum)


def ais_log():
    return "".join(position_report(mmsi, lat, lon, course, mmsi in CLASS_B) for mmsi, lat, lon, course in VESSELS)


def is_icon_fill(r, g, b):
    # #dedede, blended at the icon's edges with its dark outline; neither the data ramp nor the
    # land nor the dark sea has a light neutral grey.
    return 195 <= r <= 235 and max(r, g, b) - min(r, g, b) <= 10


def ini_text(value):
    return '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class AisFeed:
    """socat listening on a loopback port; once Kelvara connects it serves what the test writes
    into a named pipe, and keeps the connection open while the test holds the pipe."""

    def __init__(self, workdir):
        self.port = free_loopback_port()
        self.pipe = os.path.join(workdir, "ais.fifo")
        os.mkfifo(self.pipe)
        self._log = open(os.path.join(workdir, "socat.log"), "w")
        self._process = subprocess.Popen(
            ["socat", "-U", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % self.port, "OPEN:%s,rdonly" % self.pipe],
            stdout=self._log, stderr=subprocess.STDOUT)
        self._writer = None

    def serve(self, text):
        # Opening blocks until socat, which opens the pipe once Kelvara has connected, reads it.
        self._writer = open(self.pipe, "w")
        self._writer.write(text)
        self._writer.flush()

    def stop(self):
        chart_session.stop_process(self._process)
        if self._writer:
            try:
                self._writer.close()
            except BrokenPipeError:
                pass
        self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class AisVesselsEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-ais-e2e-"

    def store_preferences(self, port):
        source = {"id": "src_e2e", "name": "AIS", "transport": "tcp", "enabled": True, "host": "127.0.0.1",
                  "port": port, "serialPort": "", "baudRate": 38400, "provides": ["ais"]}
        folder = os.path.join(self.work.name, "xdg_config_home", "Kelvara")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        # The INI file of an earlier version: imported into the preference database at start.
        with open(os.path.join(folder, "preferences.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nalreadyLaunched=true\ninstruments_enabled=true\n")
            f.write("instruments_sources=%s\n" % ini_text(json.dumps([source], separators=(",", ":"))))

    def test_vessels_from_a_tcp_feed_are_drawn_on_the_chart(self):
        with AisFeed(self.work.name) as feed:
            self.store_preferences(feed.port)
            with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
                self.binary, demo.config_path, self.work.name
            ) as app:
                self.assertIsNotNone(app.wait_for_line("Window open", 60), app.log_text())
                self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())

                before = self.grab_until(chart_session.shows_chart, 60, "the chart", "e2e_ais_failed_%s.png")
                # The first view's flight and the globe's glow settle for a moment after the first
                # data shows; the baseline is taken once two grabs a second apart agree.
                baseline = len(before.find(is_icon_fill))
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline:
                    time.sleep(1)
                    before = chart_session.ScreenGrab.take()
                    settled = len(before.find(is_icon_fill))
                    if settled == baseline:
                        break
                    baseline = settled
                self.save(before, "e2e_ais_before.png")

                # Kelvara connected at start; the log goes out now, and the connection stays.
                feed.serve(ais_log())

                def vessels_drawn(grab):
                    return len(grab.find(is_icon_fill)) >= baseline + MIN_NEW_ICON_PIXELS
                after = self.grab_until(vessels_drawn, 60, "the vessels", "e2e_ais_failed_%s.png")
                self.save(after, "e2e_ais_vessels.png")
                self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
