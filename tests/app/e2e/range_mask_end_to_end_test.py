#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run): on the sea
temperature chart, the range-mask trigger at the right edge opens the range panel; dragging its
start thumb towards the middle masks the colder water, so the share of the chart that shows the
bare sea (the masked pixels, which the tile proxy leaves transparent) grows, while the warm data
stays. Judged by the pixels of screen grabs."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

# The demo style's sea (#0b2a4a) where no data is drawn: as the globe shows it under the map's
# light and fog, and as the flat map of software GL shows it.
SEA_RGBS = ((45, 88, 151), (11, 42, 74))
SEA_TOLERANCE = 14
# The trigger: a dark face (black at 90 % over the map) at the right edge; its top lies
# 3 × (34 + 1.7) + 72 px plus its height above the bottom of the map (body text 14: units × 0.85).
TRIGGER_BOTTOM = 3 * (34 + 1.7) + 72
TRIGGER_SIZE = (42.5, 34)
# The panel at 1280 px: 344 wide, its close column (1.7 + 34 + 10) at the right edge; inside,
# 6.8 padding, a 40-wide text box and 6.8 padding, then the slider whose thumbs have radius 7.
PANEL_WIDTH = 344
CLOSE_COLUMN = 1.7 + 34 + 10
SLIDER_INSET = 6.8 + 40 + 6.8
THUMB_RADIUS = 7
# After the drag, the bare sea covers at least this much more of the chart.
MIN_SEA_GROWTH = 1.5


def is_sea(r, g, b):
    # The base map's sea: the bathymetry's muted blues on the flat map of software GL (green some
    # 25-60 above red, blue 50-115 above it), and the globe's fogged sea; the temperature ramp's
    # blues are brighter or far more saturated.
    if any(abs(r - sr) <= SEA_TOLERANCE and abs(g - sg) <= SEA_TOLERANCE and abs(b - sb) <= SEA_TOLERANCE
           for sr, sg, sb in SEA_RGBS):
        return True
    return 5 <= r <= 100 and r + 25 <= g <= r + 60 and 50 <= b - r <= 115 and b <= 200


def is_dark(r, g, b):
    return r <= 40 and g <= 40 and b <= 40


def is_warm(r, g, b):
    return r > 170 and b < 90 and r - b > 120


def is_white(r, g, b):
    return r >= 235 and g >= 235 and b >= 235


class RangeMaskEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-e2e-range-"

    def seed_preferences(self):
        """The disclaimer was accepted on an earlier launch."""
        folder = os.path.join(self.work.name, "xdg_config_home", "Kelvara")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(os.path.join(folder, "preferences.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nalreadyLaunched=true\n")

    def sea_count(self, grab, box):
        return len(grab.find(is_sea, box, every=2))

    def test_dragging_the_range_start_masks_more_of_the_chart(self):
        self.seed_preferences()
        with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
            self.binary, demo.config_path, self.work.name
        ) as app:
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())
            grab = self.grab_until(chart_session.shows_chart, 90, "the chart", "e2e_range_failed_%s.png")
            width, height = grab.width, grab.height
            # The part of the chart judged: left of the controls' column, above the panel.
            # The band of the world where the demo has data, clear of the controls.
            chart_box = (0, int(height * 0.35), width - 120, height - 100)
            # Let the first tiles settle, then count the bare sea.
            time.sleep(2)
            grab = chart_session.ScreenGrab.take()
            self.save(grab, "e2e_range_before.png")
            sea_before = self.sea_count(grab, chart_box)
            warm_before = len(grab.find(is_warm, chart_box, every=2))

            # The trigger: dark at its expected place at the right edge.
            trigger_y = int(height - TRIGGER_BOTTOM - TRIGGER_SIZE[1] / 2)
            trigger_x = int(width - TRIGGER_SIZE[0] / 2)
            face = (width - 40, trigger_y - 12, width - 4, trigger_y + 12)
            dark = grab.find(is_dark, face)
            self.assertGreater(len(dark), 0.6 * 36 * 24, "no trigger face at (%d, %d)" % (trigger_x, trigger_y))
            chart_session.xdotool("mousemove", trigger_x, trigger_y, "click", 1)

            # The panel slides in: its start thumb (white) at the left end of the slider.
            panel_left = width - CLOSE_COLUMN - PANEL_WIDTH
            start_x = int(round(panel_left + SLIDER_INSET + THUMB_RADIUS))
            slider_right = width - CLOSE_COLUMN - SLIDER_INSET - THUMB_RADIUS
            thumb_box = (start_x - 8, trigger_y - 8, start_x + 9, trigger_y + 9)

            def panel_open(g):
                return len(g.find(is_white, thumb_box)) >= 40
            grab = self.grab_until(panel_open, 20, "the range panel", "e2e_range_failed_%s.png")
            self.save(grab, "e2e_range_panel.png")

            # Drag the start thumb to 45 % of the track: about 58 °F, so the colder water goes.
            target_x = int(round(start_x + 0.45 * (slider_right - start_x)))
            chart_session.xdotool("mousemove", start_x, trigger_y, "mousedown", 1)
            for step in range(1, 11):
                chart_session.xdotool("mousemove", start_x + (target_x - start_x) * step // 10, trigger_y)
                time.sleep(0.03)
            chart_session.xdotool("mouseup", 1)
            # Park the pointer over the panel so the crosshair readout stays out of the chart box.
            chart_session.xdotool("mousemove", width - 60, height - 60)

            def masked_more(g):
                return self.sea_count(g, chart_box) >= MIN_SEA_GROWTH * max(sea_before, 50)
            grab = self.grab_until(masked_more, 60, "more masked sea", "e2e_range_failed_%s.png")
            self.save(grab, "e2e_range_masked.png")
            sea_after = self.sea_count(grab, chart_box)
            warm_after = len(grab.find(is_warm, chart_box, every=2))
            self.assertGreater(sea_after, sea_before)
            # The warm water lies inside the band: still drawn.
            self.assertGreater(warm_after, 0.5 * warm_before, (warm_before, warm_after))
            self.assertIn("range_mask", self.preferences_text())
            self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
