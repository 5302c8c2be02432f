#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment under X (xvfb-run), with the demo
boat and fleet the demo deployment names as an instrument source: the chart flies to the boat
once its first position arrives, the fleet is drawn around it, a click on a vessel icon opens the
vessel sheet with that vessel's name, and the heads-up display, switched on with its map button,
shows the speed the feed reports. Judged by the screen's pixels and by the texts the widgets offer
to assistive technology (logged by the KELVARA_ACCESSIBLE_TEXT_LOG hook)."""

import json
import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

# Names the demo fleet sends (tools/demo/demo_fleet.js); a vessel not yet named shows "MMSI n".
FLEET_NAME = re.compile(r"^(MMSI \d{9}|[A-Z][A-Z0-9 ]+)$")
# The app's size rule at the default text size: 1 unit = 0.85 logical pixels.
UNIT = 0.85


def is_icon_fill(r, g, b):
    # The vessel icons' light grey (#dedede), as in the AIS end-to-end test.
    return 195 <= r <= 235 and max(r, g, b) - min(r, g, b) <= 10


def clusters(points, reach=6):
    """Groups of points closer than `reach` to one another, largest first, as (cx, cy, count)."""
    groups = []
    for x, y in points:
        for group in groups:
            if abs(group["x"] / group["n"] - x) <= reach * 2 and abs(group["y"] / group["n"] - y) <= reach * 2:
                group["x"] += x
                group["y"] += y
                group["n"] += 1
                break
        else:
            groups.append({"x": x, "y": y, "n": 1})
    groups.sort(key=lambda g: -g["n"])
    return [(g["x"] / g["n"], g["y"] / g["n"], g["n"]) for g in groups]


def mean_brightness(grab, box):
    left, top, right, bottom = box
    total = count = 0
    for y in range(top, bottom, 2):
        for x in range(left, right, 2):
            r, g, b = grab.pixel(x, y)
            total += (r + g + b) / 3
            count += 1
    return total / count


def feed_speed_knots(port, seconds=3):
    """The newest speed over ground of own ship's RMC sentences, read from the feed itself."""
    deadline = time.monotonic() + seconds
    speed = None
    with socket.create_connection(("127.0.0.1", port), timeout=5) as feed:
        feed.settimeout(1)
        buffer = b""
        while time.monotonic() < deadline:
            try:
                chunk = feed.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            buffer += chunk
            for line in buffer.split(b"\r\n")[:-1]:
                if line.startswith(b"$GPRMC,"):
                    speed = float(line.split(b",")[7])
            buffer = buffer[buffer.rfind(b"\r\n") + 2:]
    return speed


class VesselsAndHudEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-vessels-e2e-"

    def setUp(self):
        super().setUp()
        # Not the first launch: no notice over the chart.
        folder = os.path.join(self.work.name, "xdg_config_home", "Kelvara")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(os.path.join(folder, "preferences.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nalreadyLaunched=true\n")
        os.environ["KELVARA_ACCESSIBLE_TEXT_LOG"] = "1"

    def tearDown(self):
        os.environ.pop("KELVARA_ACCESSIBLE_TEXT_LOG", None)
        super().tearDown()

    def accessible_text(self, app, name, after=0.0):
        """The newest text `name` offers, logged after `after` seconds from the start."""
        found = None
        pattern = re.compile(r"Accessible text: %s = (.*)$" % re.escape(name))
        for at, line in list(app.lines):
            match = pattern.search(line)
            if match and at >= after:
                found = match.group(1)
        return found

    def wait_for_text(self, app, name, timeout, after=0.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.accessible_text(app, name, after)
            if text is not None:
                return text
            time.sleep(0.1)
        self.fail("no accessible text of %s within %d s:\n%s" % (name, timeout, app.log_text()[-3000:]))

    def test_the_fleet_around_the_boat_a_vessel_sheet_and_the_heads_up_display(self):
        with chart_session.DemoServer(self.work.name, fleet=True) as demo:
            with open(demo.config_path) as config:
                match = re.search(r'^sources=(".*")$', config.read(), re.M)
            self.assertIsNotNone(match, "the demo deployment names the boat's feed")
            sources = json.loads(json.loads(match.group(1)))
            fleet_port = sources[0]["port"]

            with chart_session.KelvaraProcess(self.binary, demo.config_path, self.work.name) as app:
                self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())

                # The boat's first position flies the chart to it; the fleet is drawn around it.
                def fleet_drawn(grab):
                    # Own ship's dark marker in the centre of the chart, vessel icons around it.
                    cx, cy = grab.width // 2, grab.height // 2
                    marker = grab.find(lambda r, g, b: max(r, g, b) < 50, (cx - 25, cy - 25, cx + 25, cy + 25))
                    return len(marker) >= 30 and len(clusters(grab.find(is_icon_fill))) >= 10
                grab = self.grab_until(fleet_drawn, 60, "the fleet", "e2e_vessels_failed_%s.png")
                time.sleep(3)  # the flight's end
                grab = chart_session.ScreenGrab.take()
                self.save(grab, "e2e_vessels_fleet.png")
                self.assertTrue(chart_session.shows_chart(grab) or len(grab.find(is_icon_fill)) > 100)
                self.assertNotIn("Unable to zoom to user location", app.log_text())

                # A click on a vessel icon away from the own-ship marker in the centre.
                width, height = grab.width, grab.height
                icons = [c for c in clusters(grab.find(is_icon_fill))
                         if c[2] >= 8 and abs(c[0] - width / 2) + abs(c[1] - height / 2) > 40 and c[0] < width - 450]
                self.assertTrue(icons, "a vessel icon to click")
                clicked_at = time.monotonic() - app.started
                x, y, _ = icons[0]
                chart_session.xdotool("mousemove", int(round(x)), int(round(y)))
                chart_session.xdotool("click", 1)
                title = self.wait_for_text(app, "VesselSheetTitle", 20, clicked_at)
                self.assertRegex(title, FLEET_NAME)
                time.sleep(1)  # the sheet's opening
                sheet = chart_session.ScreenGrab.take()
                self.save(sheet, "e2e_vessels_sheet.png")
                # The white sheet rises at the bottom right.
                sheet_box = (width - 400, height - 150, width - 20, height - 20)
                self.assertGreater(mean_brightness(sheet, sheet_box), 200)

                # The heads-up display's button, below the 3D toggle at the right edge.
                before = chart_session.ScreenGrab.take()
                hud_box = (width // 2 - 60, 15, width // 2 + 60, 70)
                switched_at = time.monotonic() - app.started
                chart_session.xdotool("mousemove", int(width - 30 * UNIT), int((52 + 20) * UNIT))
                chart_session.xdotool("click", 1)
                shown = self.wait_for_text(app, "HeadsUpDisplay", 20, switched_at)
                speed_match = re.match(r"^(\d+\.\d) kn", shown)
                self.assertIsNotNone(speed_match, shown)
                # The speed it shows is the feed's (which changes by < 0.01 kn a second).
                feed_speed = feed_speed_knots(fleet_port)
                self.assertIsNotNone(feed_speed)
                self.assertAlmostEqual(float(speed_match.group(1)), feed_speed, delta=0.15)
                time.sleep(1)
                after = chart_session.ScreenGrab.take()
                self.save(after, "e2e_vessels_hud.png")
                self.assertGreater(mean_brightness(after, hud_box), mean_brightness(before, hud_box) + 30,
                                   "the translucent white panel at the top centre")
                self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    import unittest
    unittest.main()
