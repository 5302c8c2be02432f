#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run): a long press
(a right click) on the sea opens the point sheet with the point's title and the demo's marine
forecast; its measure action starts a route, and two more long presses make the route builder
bar show the distance. Judged by the sheet's pixels on a screen grab and by the texts the
program reports in its marks log (the test hook: "Point sheet: ..." and "Route builder bar: ...")."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

# The sheets' paper (#F9F7EF): the data ramp, the land and the sea have none of it.
PAPER = (0xF9, 0xF7, 0xEF)
MIN_PAPER_PIXELS = 4000


def is_paper(r, g, b):
    return abs(r - PAPER[0]) <= 3 and abs(g - PAPER[1]) <= 3 and abs(b - PAPER[2]) <= 3


class PointSheetEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-points-e2e-"

    def store_preferences(self):
        folder = os.path.join(self.work.name, "xdg_config_home", "Kelvara")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(os.path.join(folder, "preferences.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nalreadyLaunched=true\n")

    def wait_for_log(self, app, pattern, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            match = re.search(pattern, app.log_text())
            if match:
                return match
            time.sleep(0.1)
        self.fail("the program never reported %s; log:\n%s" % (what, app.log_text()[-4000:]))

    def paper_in_corner(self, grab):
        # The sheets stand at the bottom-right corner of the map.
        box = (grab.width // 2, grab.height // 2, grab.width, grab.height)
        return len(grab.find(is_paper, box=box, every=2))

    def long_press(self, x, y):
        chart_session.xdotool("mousemove", x, y)
        time.sleep(0.2)
        chart_session.xdotool("click", "3")

    def test_long_press_opens_the_point_sheet_and_a_route_shows_its_distance(self):
        self.store_preferences()
        with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
            self.binary, demo.config_path, self.work.name, logging_rules=("kelvara.marks.debug=true",)
        ) as app:
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())
            first = self.grab_until(chart_session.shows_chart, 60, "the chart", "e2e_points_failed_%s.png")
            self.assertLess(self.paper_in_corner(first), MIN_PAPER_PIXELS)
            time.sleep(2)  # the first view's flight settles

            # A long press on the sea: the point sheet with the new point's title.
            # The warm sea pixel nearest to a little left of the middle (the first view's projection
            # differs between the globe and the flat map of software GL).
            tx, ty = first.width * 9 // 20, first.height // 2
            warm = first.find(lambda r, g, b: r > 170 and b < 90 and r - b > 120, every=4)
            self.assertTrue(warm, "no warm sea on the chart")
            cx, cy = min(warm, key=lambda p: (p[0] - tx) ** 2 + (p[1] - ty) ** 2)
            self.long_press(cx, cy)
            self.wait_for_log(app, r"Point sheet: shows Point #1", 30, "the point sheet")
            opened = self.wait_for_log(app, r"Point sheet: opened; measure at (\d+),(\d+), (\d+) below the top", 30,
                                       "the opened sheet")
            measure_x, below_top = int(opened.group(1)), int(opened.group(3))
            # Its forecast comes from the demo's services.
            self.wait_for_log(app, r"Point sheet: forecast for [-\d.]+, [-\d.]+ : NOAA Marine Forecast / Tonight",
                              60, "the demo forecast")
            # With the forecast the sheet rises (400 ms): the measure action moves up with its top.
            # Found on a fresh grab each try, while the map may still be settling (3 tries).
            for attempt in range(3):
                time.sleep(1.5)
                grab = self.grab_until(lambda g: self.paper_in_corner(g) >= MIN_PAPER_PIXELS, 30, "the point sheet",
                                       "e2e_points_failed_%s.png")
                if attempt == 0:
                    self.save(grab, "e2e_point_sheet.png")
                column = grab.find(is_paper, box=(measure_x - 2, 0, measure_x + 2, grab.height))
                self.assertTrue(column, "no sheet under the measure action")
                top = min(y for _, y in column)
                # Measure from the point: the route builder bar appears.
                chart_session.xdotool("mousemove", measure_x, top + below_top)
                time.sleep(0.2)
                chart_session.xdotool("click", "1")
                # The sheet goes as the builder bar comes; under load its report may take a while.
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and "Route builder bar:" not in app.log_text():
                    if self.paper_in_corner(chart_session.ScreenGrab.take()) < MIN_PAPER_PIXELS:
                        break  # the sheet has gone: the measure action was taken
                    time.sleep(0.3)
                if "Route builder bar:" in app.log_text() or \
                        self.paper_in_corner(chart_session.ScreenGrab.take()) < MIN_PAPER_PIXELS:
                    break
            # The builder bar may stay without text until the route has a second point.
            self.assertNotIn("Point sheet: shows Point #2", app.log_text())
            self.long_press(cx + 60, cy - 50)
            self.long_press(cx + 110, cy + 30)
            chart_session.xdotool("mousemove", cx + 150, cy + 60)
            bar = self.wait_for_log(app, r"(?m)Route builder bar: (\d+(?:\.\d)? (?:nm|km|mi))(?:  \+  \d+(?:\.\d)? (?:nm|km|mi))?$",
                                    30, "a route distance in the builder bar")
            self.assertNotEqual(bar.group(1).split()[0], "0")
            grab = self.grab_until(lambda g: self.paper_in_corner(g) > 0, 30, "the route builder bar",
                                   "e2e_points_failed_%s.png")
            self.save(grab, "e2e_route_builder_bar.png")


if __name__ == "__main__":
    unittest.main()
