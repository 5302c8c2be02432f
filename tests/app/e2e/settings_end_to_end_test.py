#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run): the settings
tab opened from the drawer, the distance unit changed from kilometres to nautical miles in its
units card (stored, and the track length in the wide list redrawn in the new unit), judged by the
stored preferences and the pixels of screen grabs."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

# Where the views are at the window's 1280 x 800 with the default sizing rule (a body text of 14:
# of(v) = 0.85 v), the window at the screen's origin.
MENU_BUTTON = (26, 26)
DRAWER_SETTINGS = (93, 195)
# The wide settings page: the units entry is selected; its card's distance drop-down at the
# right end of the first row, the drop-down's menu below it (km, nm, mi).
DISTANCE_DROPDOWN = (1207, 121)
MENU_ITEM_STEP = 31
# The location track entry's subtitle (the track's length) in the left-hand list, below the units,
# account and instruments entries.
TRACK_SUBTITLE = (56, 253, 240, 274)
PAPER = (0xF9, 0xF7, 0xEF)


def is_paper(r, g, b):
    return abs(r - PAPER[0]) <= 3 and abs(g - PAPER[1]) <= 3 and abs(b - PAPER[2]) <= 3


def crop(grab, box):
    left, top, right, bottom = box
    return [grab.pixel(x, y) for y in range(top, bottom) for x in range(left, right)]


def inked(pixels):
    return sum(1 for r, g, b in pixels if r + g + b < 3 * 160)


class SettingsEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-settings-e2e-"

    def preferences_path(self):
        """Where an earlier version kept the preferences: imported into the database at start."""
        return os.path.join(self.work.name, "xdg_config_home", "Kelvara", "preferences.ini")

    def wait_for_preference(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.preferences_text() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(text, self.preferences_text())

    def test_distance_unit_changed_in_settings_is_stored_and_shown(self):
        # A returning user (no disclaimer) who chose kilometres.
        os.makedirs(os.path.dirname(self.preferences_path()), exist_ok=True)
        with open(self.preferences_path(), "w") as f:
            f.write("[General]\nalreadyLaunched=true\ndistance_units=km\n")
        with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
            self.binary, demo.config_path, self.work.name
        ) as app:
            self.assertIsNotNone(app.wait_for_line("Window open", 60), app.log_text())
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())
            self.grab_until(chart_session.shows_chart, 60, "the chart")

            # The drawer from the menu button, then its settings entry.
            chart_session.xdotool("mousemove", *MENU_BUTTON, "click", 1)
            time.sleep(0.6)
            chart_session.xdotool("mousemove", *DRAWER_SETTINGS, "click", 1)

            def settings_shown(grab):
                return len(grab.find(is_paper, every=4)) * 16 > 0.5 * grab.width * grab.height
            before = self.grab_until(settings_shown, 30, "the settings page")
            time.sleep(0.5)
            before = chart_session.ScreenGrab.take()
            self.save(before, "e2e_settings_km.png")
            km = crop(before, TRACK_SUBTITLE)
            self.assertGreater(inked(km), 10, "no track length under the location track entry")

            # Nautical miles from the distance drop-down: the second item of its menu.
            chart_session.xdotool("mousemove", *DISTANCE_DROPDOWN, "click", 1)
            time.sleep(0.6)
            menu = chart_session.ScreenGrab.take()
            self.save(menu, "e2e_settings_menu.png")
            x, y = DISTANCE_DROPDOWN
            chart_session.xdotool("mousemove", x, y + 2 * MENU_ITEM_STEP + 4, "click", 1)
            self.wait_for_preference("distance_units=nm")

            # The track length under its entry is drawn again, in the new unit.
            after = self.grab_until(lambda grab: crop(grab, TRACK_SUBTITLE) != km, 20, "the length in nm")
            self.save(after, "e2e_settings_nm.png")
            self.assertGreater(inked(crop(after, TRACK_SUBTITLE)), 10)
            self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
