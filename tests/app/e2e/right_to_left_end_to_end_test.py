#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run), started with the
system language set to Arabic and, as the control, to English. In Arabic the drawer comes in from
the left edge with its entries mirrored (the icon at the right, the title at its left, the white
ink of the selected entry in its right half), a point sheet shows its coordinates at the right
(aligned right) and the distance at the left, and the layer picker's row stays left to right (its
list, then its close column at the right edge). In English each is the other way round, but the
picker's row, which is the same. Judged by the geometry the program reports in its log (the test
hooks "Drawer: ...", "Point sheet: ..." and "Layer picker: ...") and by the pixels of a screen grab."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402
import picker_session  # noqa: E402

# The menu button's centre at the window's default sizing (a body text of 14), the window at the
# screen's origin; the button stays at the top left in both directions.
MENU_BUTTON = (26, 26)
SPAN = r"(-?\d+)-(-?\d+)"


def is_white(r, g, b):
    return r > 225 and g > 225 and b > 225


class RightToLeftEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-rtl-e2e-"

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
        self.save(chart_session.ScreenGrab.take(), "e2e_rtl_failed_%s.png" % what.replace(" ", "_"))
        self.fail("the program never reported %s; log:\n%s" % (what, app.log_text()[-4000:]))

    def run_in(self, language, locale):
        rtl = language == "ar"
        saved = {name: os.environ.get(name) for name in ("LANGUAGE", "LANG", "LC_ALL", "LC_MESSAGES")}
        os.environ.update({"LANGUAGE": language, "LANG": locale})
        os.environ.pop("LC_ALL", None)
        os.environ.pop("LC_MESSAGES", None)
        self.store_preferences()
        try:
            with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
                self.binary, demo.config_path, self.work.name,
                logging_rules=("kelvara.shell.debug=true", "kelvara.marks.debug=true")
            ) as app:
                self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())
                chart = self.grab_until(chart_session.shows_chart, 60, "the chart", "e2e_rtl_failed_%s.png")
                time.sleep(2)  # the first view's flight settles
                chart = chart_session.ScreenGrab.take()
                self.check_picker_row(app, chart, language)
                self.check_drawer(app, rtl, language)
                self.check_point_sheet(app, chart, rtl, language)
                self.assertTrue(app.running(), app.log_text())
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value

    def check_picker_row(self, app, chart, language):
        # The triggers stand at the right edge; the open panel's list, then its close column at
        # the right: left to right in every language.
        pickers = picker_session.Pickers(chart)
        chart_session.xdotool("mousemove", *pickers.layer_trigger_point(), "click", 1)
        row = self.wait_for_log(app, r"Layer picker: open; list at x %s, close at x %s y (\d+)" % (SPAN, SPAN), 20,
                                "the open layer picker")
        list_left, list_right, close_left, close_right, close_y = (int(v) for v in row.groups())
        self.assertLess(list_left, list_right)
        self.assertGreater(close_left, list_right, row.group(0))
        self.assertGreater(close_right, chart.width - 40, row.group(0))
        self.save(chart_session.ScreenGrab.take(), "e2e_rtl_picker_%s.png" % language)
        chart_session.xdotool("mousemove", (close_left + close_right) // 2, close_y, "click", 1)
        time.sleep(0.6)

    def check_drawer(self, app, rtl, language):
        chart_session.xdotool("mousemove", *MENU_BUTTON, "click", 1)
        opened = self.wait_for_log(app, r"Drawer: open at x %s" % SPAN, 20, "the open drawer")
        self.assertEqual(int(opened.group(1)), 0, "the drawer does not stand at the left edge")
        drawer_right = int(opened.group(2))
        entries = re.findall(r'Drawer: entry "([^"]*)" icon at x %s, title at x %s, y %s' % (SPAN, SPAN, SPAN),
                             app.log_text())
        self.assertEqual(len(entries), 4, app.log_text()[-3000:])
        for title, *numbers in entries:
            icon_left, icon_right, title_left, title_right, _, _ = (int(v) for v in numbers)
            if rtl:
                self.assertGreater(icon_left, title_right, title)
            else:
                self.assertLess(icon_right, title_left, title)
        # The selected entry (the chart's, first) is a blue pill with white icon and title: their
        # ink lies in its right half in Arabic, in its left half in English.
        time.sleep(0.4)
        grab = chart_session.ScreenGrab.take()
        self.save(grab, "e2e_rtl_drawer_%s.png" % language)
        top, bottom = int(entries[0][5]), int(entries[0][6])
        white = grab.find(is_white, box=(0, top, drawer_right, bottom + 1))
        self.assertGreater(len(white), 30, "no white ink in the selected entry")
        middle = sum(x for x, _ in white) / len(white)
        if rtl:
            self.assertGreater(middle, drawer_right / 2)
        else:
            self.assertLess(middle, drawer_right / 2)
        # The scrim closes it.
        chart_session.xdotool("mousemove", grab.width - 60, grab.height // 2, "click", 1)
        time.sleep(0.6)

    def check_point_sheet(self, app, chart, rtl, language):
        tx, ty = chart.width * 9 // 20, chart.height // 2
        warm = chart.find(lambda r, g, b: r > 170 and b < 90 and r - b > 120, every=4)
        self.assertTrue(warm, "no warm sea on the chart")
        cx, cy = min(warm, key=lambda p: (p[0] - tx) ** 2 + (p[1] - ty) ** 2)
        chart_session.xdotool("mousemove", cx, cy)
        time.sleep(0.2)
        chart_session.xdotool("click", "3")
        row = self.wait_for_log(app, r"Point sheet: coordinates at x %s aligned (left|right), distance at x %s"
                                % (SPAN, SPAN), 30, "the point sheet's header")
        coordinates_left, coordinates_right, aligned, distance_left, distance_right = row.groups()
        coordinates = (int(coordinates_left), int(coordinates_right))
        distance = (int(distance_left), int(distance_right))
        if rtl:
            self.assertLess(distance[1], coordinates[0], row.group(0))
            self.assertEqual(aligned, "right")
        else:
            self.assertGreater(distance[0], coordinates[1], row.group(0))
            self.assertEqual(aligned, "left")
        time.sleep(1)
        self.save(chart_session.ScreenGrab.take(), "e2e_rtl_point_sheet_%s.png" % language)

    def test_arabic_mirrors_the_drawer_and_the_sheet_and_keeps_the_pickers_row(self):
        self.run_in("ar", "ar_EG.UTF-8")

    def test_english_keeps_everything_left_to_right(self):
        self.run_in("en", "en_US.UTF-8")


if __name__ == "__main__":
    unittest.main()
