"""Watches a band of the X screen and keeps the times at which its pixels changed: while the map
moves, every frame the window shows changes them, so the longest time between two changes is the
longest the window went without painting. Reads the screen through libX11 (ctypes), a few
milliseconds a look."""

import ctypes
import ctypes.util
import threading
import time
import zlib

Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)


class _XImage(ctypes.Structure):
    pass


_DESTROY = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_XImage))
_XImage._fields_ = [
    ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
    ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
    ("create_image", ctypes.c_void_p), ("destroy_image", _DESTROY), ("get_pixel", ctypes.c_void_p),
    ("put_pixel", ctypes.c_void_p), ("sub_image", ctypes.c_void_p), ("add_pixel", ctypes.c_void_p),
]


class ScreenWatch:
    """A thread that looks at the band (left, top, width, height) of the screen every `period` s
    until stopped, and keeps the time (time.monotonic()) of each change."""

    def __init__(self, band, period=0.01):
        name = ctypes.util.find_library("X11")
        if not name:
            raise RuntimeError("libX11 is missing")
        self._x = ctypes.CDLL(name)
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x.XDefaultRootWindow.restype = ctypes.c_ulong
        self._x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self._x.XGetImage.restype = ctypes.POINTER(_XImage)
        self._x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._display = self._x.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("no X display")
        self._root = self._x.XDefaultRootWindow(self._display)
        self._band = band
        self._period = period
        self._changes = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = None

    def _look(self):
        left, top, width, height = self._band
        image = self._x.XGetImage(self._display, self._root, left, top, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        try:
            return zlib.crc32(ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height))
        finally:
            image.contents.destroy_image(image)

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
        self._stop.set()
        if self._thread:
            self._thread.join(timeout=10)
        self._x.XCloseDisplay(self._display)

    def longest_still(self, begin, end):
        """The longest time in [begin, end] with no change on screen, in seconds."""
        with self._lock:
            marks = [begin] + [t for t in self._changes if begin < t < end] + [end]
        return max(b - a for a, b in zip(marks, marks[1:]))
