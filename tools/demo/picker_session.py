"""Drives the chart's layer and date pickers in the real Kelvara window (under X) by pointer
input, the way a user does: finds the picker triggers by their colour at the right edge of the
screen and taps rows and slots where the pickers lay them out at the default scale.

Shared by the pickers' end-to-end test and their benchmark. The layout mirrors the pickers'
sizes: a unit is 0.85 logical pixels at the default text size; the triggers stand at the right
edge, row n's bottom 72 px + n × 42 units above the bottom edge.
"""

import time

import chart_session

UNIT = 0.85


def u(v):
    return v * UNIT


def is_brand_blue(r, g, b):
    # #043484 at 90 % over any map colour.
    return r <= 45 and 35 <= g <= 85 and 110 <= b <= 175 and b - r > 80


def trigger_boxes(grab):
    """The active picker triggers in the lower half of the screen's right edge, top to bottom, as
    (top, bottom) rows of the screen."""
    left = grab.width - 40
    counts = {}
    for _, y in grab.find(is_brand_blue, (left, grab.height // 2, grab.width, grab.height)):
        counts[y] = counts.get(y, 0) + 1
    # A trigger's face fills most of the strip on its rows; the sea of a flat map shows only
    # scattered pixels of a similar blue there.
    rows = sorted(y for y, count in counts.items() if count >= 10)
    boxes = []
    for y in rows:
        if boxes and y == boxes[-1][1] + 1:
            boxes[-1][1] = y
        else:
            boxes.append([y, y])
    # A trigger's bottom stands 72 px + n × 42 units above the screen's bottom edge (row n); a
    # run of blue elsewhere is the sea of a flat map behind the strip.
    def in_a_row(box):
        return any(abs(grab.height - 1 - box[1] - (72 + n * u(42))) <= 4 for n in range(1, 4))
    return [tuple(b) for b in boxes if b[1] - b[0] >= 20 and in_a_row(b)]


class Pickers:
    """Where the pickers put things on a screen of `width` × `height`, from the triggers found."""

    def __init__(self, grab):
        boxes = trigger_boxes(grab)
        if len(boxes) < 2:
            raise RuntimeError("the layer and date triggers are not on screen: %r" % (boxes,))
        self.width = grab.width
        self.height = grab.height
        self.layer_trigger = boxes[-2]
        self.date_trigger = boxes[-1]

    def trigger_point(self, box):
        return self.width - int(u(25)), (box[0] + box[1]) // 2

    def layer_trigger_point(self):
        return self.trigger_point(self.layer_trigger)

    def date_trigger_point(self):
        return self.trigger_point(self.date_trigger)

    def panel_box(self):
        """The part of the screen where the layer panel and the date strip stand."""
        return (self.width - 600, self.height // 3, self.width, self.date_trigger[1] + 40)

    def _list_right(self):
        # The panel stands 10 px from the right edge; the close column takes 40 + 2 units.
        return self.width - 10 - u(42)

    def data_type_point(self, rows_above_footer):
        """A row of the data-type list, counted up from the one above the bathymetry button (SST is
        1, Chl 2)."""
        bottom = self.layer_trigger[1]
        centre_y = bottom - u(40) - rows_above_footer * u(42) + u(20)
        return int(self._list_right() - u(145)), int(centre_y)

    def instrument_point(self, rows_above_footer, overlay_toggle=True):
        """A row of an instrument list, counted up from the one above the back header (1)."""
        bottom = self.layer_trigger[1]
        centre_y = bottom - u(40) - rows_above_footer * u(32) + u(15)
        width = 290 - (34 if overlay_toggle else 0)
        return int(self._list_right() - u(290) + u(width) / 2), int(centre_y)

    def date_slot_point(self, slots_left_of_newest):
        """A slot of the date strip counted from the newest (0), with the newest slot selected: it
        then stands against the close button's place."""
        reserve = u(42) + 10
        centre_x = self.width - reserve - u(25) - slots_left_of_newest * u(52)
        return int(centre_x), (self.date_trigger[0] + self.date_trigger[1]) // 2


def region_bytes(grab, box):
    left, top, right, bottom = box
    rows = []
    for y in range(max(0, top), min(grab.height, bottom)):
        at = 3 * (y * grab.width + max(0, left))
        rows.append(grab.rgb[at:at + 3 * (min(grab.width, right) - max(0, left))])
    return b"".join(rows)


def wait_until_still(box, timeout=10):
    """Grabs until the screen inside `box` (left, top, right, bottom) looks the same in two grabs in
    a row: the pickers' slides have ended (the machine may be slow). Answers the last grab."""
    deadline = time.monotonic() + timeout
    grab = chart_session.ScreenGrab.take()
    while time.monotonic() < deadline:
        time.sleep(0.1)
        later = chart_session.ScreenGrab.take()
        if region_bytes(later, box) == region_bytes(grab, box):
            return later
        grab = later
    return grab


def tap(point):
    chart_session.xdotool("mousemove", point[0], point[1], "click", 1)


def park_pointer(grab):
    # Over the map, away from the centre where the data is judged, so the crosshair lines do not
    # cross it.
    chart_session.xdotool("mousemove", 60, grab.height - 60)


def accept_disclaimer(test, app):
    """Waits for the first-launch card and accepts it; answers the chart's grab."""
    def card_shown(grab):
        return len(grab.find(lambda r, g, b: r <= 20 and 110 <= g <= 135 and b >= 240)) >= 200
    grab = test.grab_until(card_shown, 60, "the disclaimer")
    button = grab.find(lambda r, g, b: r <= 20 and 110 <= g <= 135 and b >= 240)
    bx = sum(x for x, _ in button) // len(button)
    by = sum(y for _, y in button) // len(button)
    chart_session.xdotool("mousemove", bx, by, "click", 1)
    park_pointer(grab)
    return test.grab_until(chart_session.shows_chart, 60, "the chart")


def wait_for(condition, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()
