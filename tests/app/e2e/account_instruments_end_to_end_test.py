#!/usr/bin/env python3
"""The real kelvara binary against the local demo environment, under X (xvfb-run), driven as a new
user would from the settings tab: signing in with the code the demo prints to its log (the
account card then shows the sign-out row and the team switcher), and adding a TCP instrument
source that points at a loopback NMEA feed (the own-position marker then appears on the chart).
Judged by the demo's and the application's logs and by the pixels of screen grabs."""

import datetime
import os
import re
import socket
import sys
import threading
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
# Off the coast of Florida: the own position the feed reports.
LATITUDE, LONGITUDE = 25.5, -79.9


def nmea(body):
    checksum = 0
    for char in body:
        checksum ^= ord(char)
    return "$%s*%02X\r\n" % (body, checksum)


def rmc(now):
    lat = abs(LATITUDE)
    lon = abs(LONGITUDE)
    return nmea(
        "GPRMC,%s,A,%02d%07.4f,%s,%03d%07.4f,%s,5.0,90.0,%s,,,A"
        % (
            now.strftime("%H%M%S.00"),
            int(lat), (lat - int(lat)) * 60, "N" if LATITUDE >= 0 else "S",
            int(lon), (lon - int(lon)) * 60, "E" if LONGITUDE >= 0 else "W",
            now.strftime("%d%m%y"),
        )
    )


class NmeaFeed:
    """A TCP server on loopback that sends every client a position report twice a second."""

    def __init__(self):
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._server.bind(("127.0.0.1", 0))
        self._server.listen(4)
        self._server.settimeout(0.2)
        self.port = self._server.getsockname()[1]
        self.clients = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        clients = []
        while not self._stop.is_set():
            try:
                client, _ = self._server.accept()
                clients.append(client)
                self.clients += 1
            except socket.timeout:
                pass
            line = rmc(datetime.datetime.now(datetime.timezone.utc)).encode()
            for client in list(clients):
                try:
                    client.sendall(line)
                except OSError:
                    clients.remove(client)
            self._stop.wait(0.3)
        for client in clients:
            client.close()

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)
        self._server.close()


def is_paper(r, g, b):
    return abs(r - PAPER[0]) <= 3 and abs(g - PAPER[1]) <= 3 and abs(b - PAPER[2]) <= 3


def inked(grab, box):
    left, top, right, bottom = box
    return sum(1 for y in range(top, bottom) for x in range(left, right) if sum(grab.pixel(x, y)) < 3 * 120)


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
        with open(os.path.join(config, "preferences.ini"), "w") as f:
            f.write("[General]\nalreadyLaunched=true\n")
        feed = NmeaFeed()
        self.addCleanup(feed.stop)
        with chart_session.DemoServer(self.work.name) as demo, chart_session.KelvaraProcess(
            self.binary, demo.config_path, self.work.name
        ) as app:
            self.assertIsNotNone(app.wait_for_line("Window open", 60), app.log_text())
            self.assertIsNotNone(app.wait_for_line("Map page: ready for http://127.0.0.1:", 60), app.log_text())
            self.grab_until(chart_session.shows_chart, 60, "the chart")
            self.open_settings()

            # Sign in: the account entry, its "Sign in" row, the e-mail, then the code from the log.
            self.click(LIST_ACCOUNT)
            signed_out = chart_session.ScreenGrab.take()
            self.click(FIRST_ROW_BUTTON, 1.2)
            chart_session.xdotool("type", "--delay", "20", EMAIL)
            chart_session.xdotool("key", "Return")
            code = self.demo_code(os.path.join(self.work.name, "demo_server.log"))
            self.save(chart_session.ScreenGrab.take(), "e2e_account_code.png")
            chart_session.xdotool("type", "--delay", "20", code)
            chart_session.xdotool("key", "Return")

            def signed_in(grab):
                dialog_closed = all(is_paper(*grab.pixel(x, 650)) for x in range(420, 1200, 40))
                return (dialog_closed and inked(grab, TEAM_SWITCHER_LABEL) > 20
                        and inked(grab, SIGN_OUT_LABEL) != inked(signed_out, SIGN_OUT_LABEL))
            grab = self.grab_until(signed_in, 40, "the sign-out row and the team switcher")
            self.save(grab, "e2e_account_signed_in.png")
            with open(os.path.join(config, "preferences.ini"), encoding="utf-8", errors="replace") as f:
                self.assertIn(EMAIL, f.read(), "the signed-in address is not stored")

            # An instrument: a TCP source from the "Add" menu, its port set to the feed's.
            self.click(LIST_INSTRUMENTS)
            self.click(FIRST_ROW_BUTTON)
            self.click(ADD_MENU_TCP, 1.2)
            self.click(PORT_FIELD, 0.4)
            chart_session.xdotool("key", "ctrl+a")
            chart_session.xdotool("type", "--delay", "20", str(feed.port))
            chart_session.xdotool("key", "Return")
            deadline = time.monotonic() + 20
            while feed.clients == 0 and time.monotonic() < deadline:
                time.sleep(0.1)
            self.save(chart_session.ScreenGrab.take(), "e2e_instruments_source.png")
            self.assertGreater(feed.clients, 0, "the new source never connected to the feed\n" + app.log_text())

            # Back on the chart, the own position is drawn where the chart centres it.
            self.click(MENU_BUTTON)
            self.click(DRAWER_CHART, 1.2)
            grab = self.grab_until(lambda g: puck_pixels(g) >= 40, 40, "the own-position marker")
            self.save(grab, "e2e_own_position.png")
            self.assertTrue(app.running(), app.log_text())


if __name__ == "__main__":
    unittest.main()
