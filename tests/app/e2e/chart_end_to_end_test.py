#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run): the window
opens, the map page reports "styleLoaded", the temperature layer's tiles come through the tile
proxy, and the screen shows the data colours and the land."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

BINARY = os.environ.get("KELVARA_BINARY", "")
# Share of the screen (1280 × 800) that must show each kind: the globe at the first view
# covers about a tenth of it, half of that sea with data.
MIN_WARM_SHARE = 0.01
MIN_LAND_SHARE = 0.005


class ChartEndToEnd(unittest.TestCase):
    def setUp(self):
        if not BINARY or not os.path.exists(BINARY):
            self.fail("KELVARA_BINARY must name the built kelvara program")
        if not os.environ.get("DISPLAY"):
            self.fail("needs an X display: run under xvfb-run -a")
        self.work = tempfile.TemporaryDirectory(prefix="kelvara-e2e-")

    def tearDown(self):
        self.work.cleanup()

    def test_the_chart_shows_the_temperature_layer_over_the_sea(self):
        with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
            BINARY, demo.config_path, self.work.name
        ) as app:
            self.assertIsNotNone(app.wait_for_line("Window open", 60), app.log_text())
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())

            # Value tiles of the temperature layer, fetched by the tile proxy (not the browser,
            # which only ever sees proxy URLs); the browser itself fetched the style.
            tiles = []
            deadline = time.monotonic() + 60
            while not tiles and time.monotonic() < deadline:
                tiles = chart_session.data_tile_requests(demo, "sst")
                time.sleep(0.1)
            self.assertTrue(tiles, "no temperature tile was requested from the demo upstream")
            self.assertFalse([t for t in tiles if chart_session.is_browser(t["agent"])], tiles[:3])
            style_agents = [r["agent"] for r in demo.requests() if r["path"] == "/style.json"]
            self.assertTrue(style_agents and all(chart_session.is_browser(a) for a in style_agents), style_agents)

            # The pixels: the warm data colours and the land, within a bounded wait.
            counts = None
            grab = None
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                grab = chart_session.ScreenGrab.take()
                counts = grab.classify()
                if (counts["warm"] >= MIN_WARM_SHARE * counts["all"]
                        and counts["land"] >= MIN_LAND_SHARE * counts["all"]):
                    break
                time.sleep(0.25)
            if grab is not None:
                grab.save_png(os.path.join(os.environ.get("KELVARA_E2E_SHOT_DIR", self.work.name), "e2e_screen.png"))
            self.assertGreaterEqual(counts["warm"], MIN_WARM_SHARE * counts["all"], counts)
            self.assertGreaterEqual(counts["land"], MIN_LAND_SHARE * counts["all"], counts)
            self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
