#!/usr/bin/env python3
"""The chart's pickers in the real kelvara window against the local demo environment, under X
(xvfb-run): choosing chlorophyll in the layer picker recolours the chart's data (judged against
the temperature layer's pixels), and tapping a slot two days back in the date picker makes the
tile proxy fetch that day's tiles from the demo upstream."""

import datetime
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402
import picker_session  # noqa: E402


def is_warm(r, g, b):
    # The warm half of the temperature ramp: reds, oranges, yellows.
    return r > 170 and b < 90 and r - b > 120


def is_chlorophyll(r, g, b):
    # The middle and low parts of the chlorophyll ramp: saturated greens, and deep blues and
    # violets. The temperature ramp shows only a thin band of such green, its blues are lighter,
    # and the globe's sea without data is a dim, grey blue.
    green = g > 180 and r < 140 and b < 140
    deep_blue = b > 180 and r < 90 and g < 90
    return green or deep_blue


def palette_counts(grab):
    """Warm and chlorophyll-coloured pixels in the middle of the screen, where the globe's sea
    lies."""
    box = (grab.width // 4, grab.height // 6, grab.width * 3 // 4, grab.height * 5 // 6)
    return len(grab.find(is_warm, box, every=2)), len(grab.find(is_chlorophyll, box, every=2))


def chl_dates(demo):
    dates = set()
    for request in chart_session.data_tile_requests(demo, "chl"):
        match = re.match(r"^/chl/(\d{8})/", request["path"])
        if match:
            dates.add(match.group(1))
    return dates


class PickersEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-e2e-pickers-"

    def test_layer_picker_recolours_the_chart_and_date_picker_fetches_an_earlier_day(self):
        with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
            self.binary, demo.config_path, self.work.name
        ) as app:
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())
            picker_session.accept_disclaimer(self, app)
            # The page is ready before its first data are drawn: the baseline waits for them (the
            # page says so once every tile of the view has faded in) and is a grab that no longer
            # changes.
            self.assertIsNotNone(app.wait_for_line("Map page: data drawn", 60), app.log_text())
            sst = chart_session.ScreenGrab.take()
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                time.sleep(1.0)
                again = chart_session.ScreenGrab.take()
                if abs(palette_counts(again)[0] - palette_counts(sst)[0]) <= 0.03 * max(palette_counts(sst)[0], 1):
                    sst = again
                    break
                sst = again
            self.save(sst, "e2e_pickers_sst.png")
            sst_warm, sst_chlorophyll = palette_counts(sst)
            self.assertGreater(sst_warm, 200, "the temperature layer shows too little of its warm colours")

            # The layer picker: its trigger, then the chlorophyll type, then its composite (the
            # bottom row of its instruments).
            pickers = picker_session.Pickers(sst)
            picker_session.tap(pickers.layer_trigger_point())
            opened = self.grab_until(lambda g: len(g.find(lambda r, gg, b: r < 40 and gg < 40 and b < 40,
                                                         (g.width - 400, 0, g.width - 60, g.height), every=3)) > 800,
                                     10, "the layer picker's panel")
            self.save(opened, "e2e_pickers_layer_panel.png")
            picker_session.wait_until_still(pickers.panel_box())
            picker_session.tap(pickers.data_type_point(2))
            drilled = picker_session.wait_until_still(pickers.panel_box())
            picker_session.tap(pickers.instrument_point(1))
            picker_session.park_pointer(drilled)

            def recoloured(grab):
                warm, chlorophyll = palette_counts(grab)
                # Far fewer warm pixels (the chlorophyll ramp's warm end shows on a flat map's
                # productive latitudes too) and several times the greens and deep blues.
                return warm < sst_warm * 0.6 and chlorophyll > max(2000, 3 * sst_chlorophyll)
            chl = self.grab_until(recoloured, 60, "the chlorophyll colours")
            self.save(chl, "e2e_pickers_chl.png")
            self.assertTrue(chl_dates(demo), "no chlorophyll tile was requested from the demo upstream")

            # The date picker (opening it closes the layer picker): the newest slot is selected,
            # so two slots to the left is two days earlier.
            newest = max(chl_dates(demo))
            earlier = (datetime.datetime.strptime(newest, "%Y%m%d") - datetime.timedelta(days=2)).strftime("%Y%m%d")
            self.assertNotIn(earlier, chl_dates(demo))
            closed = chart_session.ScreenGrab.take()
            pickers = picker_session.Pickers(closed) if len(picker_session.trigger_boxes(closed)) >= 2 else pickers
            picker_session.tap(pickers.date_trigger_point())
            strip = picker_session.wait_until_still(pickers.panel_box())
            self.save(strip, "e2e_pickers_date_strip.png")
            picker_session.tap(pickers.date_slot_point(2))
            picker_session.park_pointer(strip)
            fetched = picker_session.wait_for(lambda: earlier in chl_dates(demo), 30)
            self.save(chart_session.ScreenGrab.take(), "e2e_pickers_earlier_day.png")
            self.assertTrue(fetched, "no tile of %s was fetched; days asked: %s" % (earlier, sorted(chl_dates(demo))))
            self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
