"""Watches a band of the X screen and keeps the times at which its pixels changed: while the map
moves, every frame the window shows changes them, so the longest time between two changes is the
longest the window went without painting."""

import threading
import time
import zlib

import chart_session


class ScreenWatch:
    """A thread that looks at the band (left, top, width, height) of the screen every `period` s
    until stopped, and keeps the time (time.monotonic()) of each change."""

    def __init__(self, band, period=0.01):
        self._grab = chart_session.RegionGrab()
        self._band = band
        self._period = period
        self._changes = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = None

    def _look(self):
        seen = self._grab.pixels(self._band)
        return zlib.crc32(seen[0]) if seen else None

    def _run(self):
        last = self._look()
        while not self._stop.is_set():
            seen = self._look()
            if seen != last:
                with self._lock:
                    self._changes.append(time.monotonic())
                last = seen
            self._stop.wait(self._period)

    def start(self):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def stop(self):
        """Stops watching (once; later calls do nothing)."""
        if self._stop.is_set():
            return
        self._stop.set()
        if self._thread:
            self._thread.join(timeout=10)
        self._grab.close()

    def longest_still(self, begin, end):
        """The longest time in [begin, end] with no change on screen, in seconds."""
        with self._lock:
            marks = [begin] + [t for t in self._changes if begin < t < end] + [end]
        return max(b - a for a, b in zip(marks, marks[1:]))
