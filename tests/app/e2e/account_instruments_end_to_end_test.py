#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run) with a private
keyring, driven as a new user would from the settings tab: signing in with the code the demo
prints to its log (the account card then shows the sign-out row and the team switcher), and
adding a TCP instrument source that points at the demo boat's NMEA feed (the own-position marker
then appears on the chart). The demo's deployment file is used without its instrument source, so
the only way to the boat is the one the test adds. Judged by the demo's log, the stored
preferences and the pixels of screen grabs."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import chart_session  # noqa: E402

# Where the views are at the window's 1280 x 800 with the default sizing rule (a body text of 14:
# of(v) = 0.85 v), the window at the screen's origin: the drawer and its entries, the wide
# settings page's list on the left and the selected entry's cards on the right.
MENU_BUTTON = (26, 26)
DRAWER_CHART = (84, 33)
DRAWER_SETTINGS = (93, 195)
LIST_ACCOUNT = (124, 139)
LIST_INSTRUMENTS = (124, 203)
# The first card's button at the right end of its first row: "Sign in", or the "Add" menu.
FIRST_ROW_BUTTON = (1215, 121)
ADD_MENU_TCP = (1207, 163)
# The open source card's port field.
PORT_FIELD = (1080, 315)
# The account card's rows (the sign-out row, then the team switcher's card), each sampled at the
# row's label.
SIGN_OUT_LABEL = (372, 108, 560, 136)
TEAM_SWITCHER_LABEL = (372, 160, 560, 200)
PAPER = (0xF9, 0xF7, 0xEF)
EMAIL = "new.skipper@example.com"


def is_paper(r, g, b):
    return abs(r - PAPER[0]) <= 3 and abs(g - PAPER[1]) <= 3 and abs(b - PAPER[2]) <= 3


def inked(grab, box):
    left, top, right, bottom = box
    return sum(1 for y in range(top, bottom) for x in range(left, right) if sum(grab.pixel(x, y)) < 3 * 120)


def without_instrument_sources(config_path):
    """Drops the [instruments] section the demo writes for its boat from the deployment file."""
    with open(config_path) as f:
        text = f.read()
    text = re.sub(r"^\[instruments\]\n(?:(?!\[).*\n?)*", "", text, flags=re.M)
    with open(config_path, "w") as f:
        f.write(text)
    return text


def fleet_port(demo_log, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(demo_log, encoding="utf-8", errors="replace") as f:
            found = re.search(r"demo fleet feed on tcp://127\.0\.0\.1:(\d+)", f.read())
        if found:
            return int(found.group(1))
        time.sleep(0.1)
    return None


def puck_pixels(grab):
    """Black pixels of the own-position marker (black, outlined in white) around the chart's centre,
    where the chart centres the first own position."""
    cx, cy = grab.width // 2, grab.height // 2
    box = (cx - 80, cy - 80, cx + 80, cy + 80)
    black = grab.find(lambda r, g, b: r < 30 and g < 30 and b < 30, box)
    white = grab.find(lambda r, g, b: r > 225 and g > 225 and b > 225, box)
    return len(black) if len(white) >= 10 else 0


class AccountAndInstrumentsEndToEnd(chart_session.ChartTestCase):
    prefix = "kelvara-account-e2e-"

    def click(self, point, settle=0.8):
        chart_session.xdotool("mousemove", *point, "click", 1)
        time.sleep(settle)

    def open_settings(self):
        self.click(MENU_BUTTON)
        self.click(DRAWER_SETTINGS, 1.2)
        self.grab_until(lambda grab: len(grab.find(is_paper, every=4)) * 16 > 0.5 * grab.width * grab.height,
                        30, "the settings page")

    def wait_for_text(self, path, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(path, encoding="utf-8", errors="replace") as f:
                if text in f.read():
                    return True
            time.sleep(0.1)
        return False

    def wait_for_preference(self, text, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.preferences_text():
                return True
            time.sleep(0.1)
        return False

    def demo_code(self, demo_log, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(demo_log, encoding="utf-8", errors="replace") as f:
                found = re.findall(r"demo sign-in: code for %s: (\d{6})" % re.escape(EMAIL), f.read())
            if found:
                return found[-1]
            time.sleep(0.1)
        self.fail("the demo printed no sign-in code")

    def test_sign_in_and_an_instrument_from_the_settings(self):
        config = os.path.join(self.work.name, "xdg_config_home", "Kelvara")
        os.makedirs(config, exist_ok=True)
        # The INI file of an earlier version: imported into the preference database at start.
        with open(os.path.join(config, "preferences.ini"), "w") as f:
            f.write("[General]\nalreadyLaunched=true\n")
        demo_log = os.path.join(self.work.name, "demo_server.log")
        with chart_session.DemoServer(self.work.name, fleet=True, team=True) as demo:
            port = fleet_port(demo_log)
            self.assertIsNotNone(port, "the demo started no boat feed")
            self.assertNotIn("[instruments]", without_instrument_sources(demo.config_path))
            self.run_app(demo, demo_log, port)

    def run_app(self, demo, demo_log, port):
        with chart_session.KelvaraProcess(self.binary, demo.config_path, self.work.name) as app:
            self.assertIsNotNone(app.wait_for_line("Window open", 60), app.log_text())
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())
            chart = self.grab_until(chart_session.shows_chart, 60, "the chart")
            self.assertLess(puck_pixels(chart), 40, "an own position before any source")
            self.open_settings()

            # Sign in: the account entry, its "Sign in" row, the e-mail, then the code from the log.
            self.click(LIST_ACCOUNT)
            signed_out = chart_session.ScreenGrab.take()
            self.click(FIRST_ROW_BUTTON, 1.2)
            chart_session.xdotool("type", "--delay", "20", EMAIL)
            chart_session.xdotool("key", "Return")
            code = self.demo_code(demo_log)
            self.save(chart_session.ScreenGrab.take(), "e2e_account_code.png")
            chart_session.xdotool("type", "--delay", "20", code)
            chart_session.xdotool("key", "Return")

            def signed_in(grab):
                dialog_closed = all(is_paper(*grab.pixel(x, 650)) for x in range(420, 1200, 40))
                return (dialog_closed and inked(grab, TEAM_SWITCHER_LABEL) > 20
                        and inked(grab, SIGN_OUT_LABEL) != inked(signed_out, SIGN_OUT_LABEL))
            grab = self.grab_until(signed_in, 40, "the sign-out row and the team switcher")
            self.save(grab, "e2e_account_signed_in.png")
            self.assertIn(EMAIL, self.preferences_text(), "the signed-in address is not stored")
            # With the "ws" package the demo runs the team event channel, and the signed-in window
            # listens to its active team there.
            if "no realtime team events" not in open(demo_log, encoding="utf-8", errors="replace").read():
                self.assertTrue(self.wait_for_text(demo_log, "demo team events: subscribed to /teams/demo-crew"),
                                "the window did not subscribe to its team's events")

            # An instrument: a TCP source from the "Add" menu, its port set to the boat feed's.
            self.click(LIST_INSTRUMENTS)
            self.click(FIRST_ROW_BUTTON)
            self.click(ADD_MENU_TCP, 1.2)
            # The port typed into its field is stored (a click that lands while the card still
            # opens is tried again, three times at most).
            for _ in range(3):
                self.click(PORT_FIELD, 0.4)
                chart_session.xdotool("key", "ctrl+a")
                chart_session.xdotool("type", "--delay", "20", str(port))
                chart_session.xdotool("key", "Return")
                if self.wait_for_preference(str(port), 5):
                    break
            self.assertTrue(self.wait_for_preference(str(port), 1), "the feed's port was not stored")
            self.save(chart_session.ScreenGrab.take(), "e2e_instruments_source.png")

            # Back on the chart, the own position is drawn where the chart centres it.
            self.click(MENU_BUTTON)
            self.click(DRAWER_CHART, 1.2)
            grab = self.grab_until(lambda g: puck_pixels(g) >= 40, 40, "the own-position marker")
            self.save(grab, "e2e_own_position.png")
            self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
