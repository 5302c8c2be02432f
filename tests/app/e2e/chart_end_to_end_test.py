#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run): the window
opens on a first launch with the disclaimer over the chart; accepting it reveals the map, whose
temperature layer's tiles come through the tile proxy, and the screen shows the data colours and
the land; a long press (right click) on the sea marks a point, stored and drawn on the map."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

# Share of the screen (1280 × 800) that must show each kind: the globe at the first view
# covers about a tenth of it, half of that sea with data.
# The disclaimer card: white, at least this share of the screen, with the blue button.
MIN_CARD_SHARE = 0.02
# The page's log line once every tile is drawn at the zoom of a flight to a marked point.
IDLE_AT_GESTURE_ZOOM = "Map page: idle at zoom 6.00"
# How far from the middle of the window the flown-to point's dot may be drawn (pixels).
MARKER_RADIUS = 40
MIN_BUTTON_PIXELS = 200


def is_card_white(r, g, b):
    return r >= 250 and g >= 250 and b >= 250


def is_button_blue(r, g, b):
    # The primary button's blue #007AFF. Behind the half-black layer no map pixel has a channel
    # above 128, so only the button has this colour while the card shows.
    return r <= 20 and 110 <= g <= 135 and b >= 240


def is_warm(r, g, b):
    return r > 170 and b < 90 and r - b > 120


def marker_near(grab, centre, radius):
    """A marked point as the map draws it at the flight's zoom: a white dot (its dark ring is a
    pixel wide, blended with the sea) around `centre`, where neither the data, the land nor the
    controls draw white; the position of one of its pixels, or None."""
    cx, cy = centre
    box = (cx - radius, cy - radius, cx + radius + 1, cy + radius + 1)
    whites = grab.find(lambda r, g, b: r >= 235 and g >= 235 and b >= 235, box)
    return whites[0] if whites else None


class ChartEndToEnd(chart_session.ChartTestCase):
    def test_first_launch_disclaimer_then_chart_then_a_marked_point(self):
        with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
            self.binary, demo.config_path, self.work.name
        ) as app:
            self.assertIsNotNone(app.wait_for_line("Window open", 60), app.log_text())
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())

            # First launch: the card with its button over the dimmed chart.
            def disclaimer_shown(grab):
                white = len(grab.find(is_card_white, every=2)) * 4
                return white >= MIN_CARD_SHARE * grab.width * grab.height and \
                    len(grab.find(is_button_blue)) >= MIN_BUTTON_PIXELS
            grab = self.grab_until(disclaimer_shown, 60, "the disclaimer")
            self.save(grab, "e2e_disclaimer.png")
            button = grab.find(is_button_blue)
            bx = sum(x for x, _ in button) // len(button)
            by = sum(y for _, y in button) // len(button)
            self.assertNotIn("alreadyLaunched", self.preferences_text())
            chart_session.xdotool("mousemove", bx, by, "click", 1)

            # Accepted: stored, the card is gone and the chart shows the data and the land.
            def chart_shown(grab):
                return len(grab.find(is_button_blue)) < MIN_BUTTON_PIXELS // 4 and chart_session.shows_chart(grab)
            grab = self.grab_until(chart_shown, 60, "the chart")
            self.save(grab, "e2e_screen.png")
            self.assertIn("alreadyLaunched=true", self.preferences_text())

            # Value tiles of the temperature layer, fetched by the tile proxy (not the browser,
            # which only ever sees proxy URLs); the browser itself fetched the style.
            tiles = chart_session.data_tile_requests(demo, "sst")
            self.assertTrue(tiles, "no temperature tile was requested from the demo upstream")
            self.assertFalse([t for t in tiles if chart_session.is_browser(t["agent"])], tiles[:3])
            style_agents = [r["agent"] for r in demo.requests() if r["path"] == "/style.json"]
            self.assertTrue(style_agents and all(chart_session.is_browser(a) for a in style_agents), style_agents)

            # A long press (the right button) on warm sea marks a point there; the map flies to
            # it, so the new point is drawn at the middle of the window.
            warm = grab.find(is_warm, every=3)
            warm.sort()
            px, py = warm[len(warm) // 2]
            centre = (grab.width // 2, grab.height // 2)
            self.assertIsNone(marker_near(grab, centre, MARKER_RADIUS), "a marker before any point was marked")
            self.assertNotIn("Point #1", self.preferences_text())
            pressed = time.monotonic() - app.started
            chart_session.xdotool("mousemove", px, py, "click", 3)
            # The pointer's crosshair follows it: park it over the map, far from both places
            # where the new point may be drawn.
            chart_session.xdotool("mousemove", 100, grab.height - 100)
            deadline = time.monotonic() + 30
            while "Point #1" not in self.preferences_text() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertIn("Point #1", self.preferences_text())
            # The flight to the point ends at the gesture zoom; once the page is idle there (every
            # tile drawn), the point is drawn at the middle of the window.
            self.assertIsNotNone(app.wait_for_line_after(IDLE_AT_GESTURE_ZOOM, pressed, 60), app.log_text())
            grab = self.grab_until(lambda g: marker_near(g, centre, MARKER_RADIUS) is not None, 10,
                                   "the marked point", failed_name="e2e_marked_point_missing.png")
            self.save(grab, "e2e_marked_point.png")
            self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
