#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment with its boat, under X (xvfb-run),
experimental features switched on by a stored point: the fish guide tab shows the first species'
live habitat preview (the productivity ramp's warm colours over the bathymetry), a click on
it brings the chart back with that species' productivity layer; the information tab lists the
questions and the version. Judged by screen pixels and by the texts the program offers to
assistive technology (the KELVARA_ACCESSIBLE_TEXT_LOG hook). Prints the resident memory with the
guide open."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

# Where the views are at the window's 1280 x 800 with the default sizing rule (of(v) = 0.85 v).
MENU_BUTTON = (26, 26)
DRAWER_FISH_GUIDE = (93, 87)
DRAWER_APP_INFO = (93, 141)
PAPER = (0xF9, 0xF7, 0xEF)
# The wide guide's detail pane lies right of the species list (of(400) = 340 wide).
DETAIL_PANE = (360, 60, 1280, 800)
# The productivity ramp's warm end over the dark preview card; the paper, the ink and the
# bathymetry's blues have none of it.
MIN_RAMP_PIXELS = 60


def is_paper(r, g, b):
    return abs(r - PAPER[0]) <= 3 and abs(g - PAPER[1]) <= 3 and abs(b - PAPER[2]) <= 3


def is_land(r, g, b):
    return abs(r - 0xD9) <= 6 and abs(g - 0xD4) <= 6 and abs(b - 0xC0) <= 6


def is_warm(r, g, b):
    return r >= 150 and r - b >= 60 and not is_paper(r, g, b)


class GuideAndInfoEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-guide-e2e-"

    def setUp(self):
        super().setUp()
        os.environ["KELVARA_ACCESSIBLE_TEXT_LOG"] = "1"

    def tearDown(self):
        os.environ.pop("KELVARA_ACCESSIBLE_TEXT_LOG", None)
        super().tearDown()

    def store_preferences(self):
        # A returning user with a point titled to switch experimental features on.
        folder = os.path.join(self.work.name, "xdg_config_home", "Kelvara")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        point = '{\\"title\\":\\"enable experimental features\\",\\"coords\\":[-60.0,10.0]}'
        with open(os.path.join(folder, "preferences.ini"), "w", encoding="utf-8") as f:
            f.write('[General]\nalreadyLaunched=true\n10.000%%2C%%20-60.000="%s"\n' % point)

    def accessible(self, app, name, timeout):
        pattern = re.compile(r"Accessible text: %s = (.*)$" % re.escape(name), re.M)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = pattern.findall(app.log_text())
            if found:
                return found[-1].strip()
            time.sleep(0.2)
        return None

    def open_tab(self, entry):
        chart_session.xdotool("mousemove", *MENU_BUTTON, "click", 1)
        time.sleep(0.6)
        chart_session.xdotool("mousemove", *entry, "click", 1)

    def test_guide_preview_opens_the_species_map_and_info_lists_questions(self):
        self.store_preferences()
        with chart_session.DemoServer(self.work.name, fleet=True) as demo, chart_session.KelvaraProcess(
            self.binary, demo.config_path, self.work.name
        ) as app:
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())
            # The base map's land: the page draws (its data layers are another test's concern).
            self.grab_until(lambda g: len(g.find(is_land, every=8)) > 100, 60, "the map", "e2e_guide_failed_%s.png")

            # The fish guide, wide: the first species with its live preview (experimental on).
            self.open_tab(DRAWER_FISH_GUIDE)
            badge = self.accessible(app, "SpeciesMapBadge", 60)
            self.assertIsNotNone(badge, "no species preview; log:\n" + app.log_text()[-3000:])
            self.assertIn("MAP", badge.upper())

            def preview_drawn(grab):
                return len(grab.find(is_warm, box=DETAIL_PANE, every=3)) >= MIN_RAMP_PIXELS
            grab = self.grab_until(preview_drawn, 90, "the productivity preview", "e2e_guide_failed_%s.png")
            self.save(grab, "e2e_guide_preview.png")
            main_kib, total_kib = app.resident_kib()
            print("resident memory with the guide open: %d MiB (program %d MiB)"
                  % (total_kib // 1024, main_kib // 1024))

            # A click on the preview: the chart again, with the species' productivity layer (the
            # proxy asks the demo for the aggregation tiles of the map's new view).
            def agg_requests():
                return sum(1 for r in demo.requests() if r["path"].startswith("/agg/"))
            before = agg_requests()
            warm = grab.find(is_warm, box=DETAIL_PANE, every=3)
            xs = sorted(x for x, _ in warm)
            ys = sorted(y for _, y in warm)
            chart_session.xdotool("mousemove", xs[len(xs) // 2], ys[len(ys) // 2], "click", 1)
            # The guide's paper gives way to the map (flown to the boat, where this species may
            # have no habitat to draw).
            self.grab_until(lambda g: len(g.find(is_paper, every=8)) * 64 < 0.2 * g.width * g.height, 60,
                            "the species map", "e2e_guide_failed_%s.png")
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and agg_requests() <= before:
                time.sleep(0.5)
            self.assertGreater(agg_requests(), before, "the chart never asked for the species' productivity")
            time.sleep(3)
            self.save(chart_session.ScreenGrab.take(), "e2e_guide_species_map.png")

            # The information tab: the questions in the wide list, then in a narrower window the
            # question cards and the version under them.
            self.open_tab(DRAWER_APP_INFO)
            self.assertEqual(self.accessible(app, "FaqEntry_faqSstQuestion", 30), "What is SST?")
            self.save(chart_session.ScreenGrab.take(), "e2e_info_wide.png")
            chart_session.xdotool("search", "--sync", "--onlyvisible", "--pid", str(app.pid), "--name", "Kelvara",
                                  "windowsize", "%1", "700", "800")
            self.assertEqual(self.accessible(app, "FaqCard_faqSstQuestion", 30), "What is SST?")
            version = self.accessible(app, "AppInfoVersionText", 30)
            self.assertIsNotNone(version)
            self.assertRegex(version, r"^\d+\.\d+\.\d+( \(\d+\))?$")
            info = chart_session.ScreenGrab.take()
            self.save(info, "e2e_info.png")
            self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
