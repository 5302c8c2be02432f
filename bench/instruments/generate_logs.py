#!/usr/bin/env python3
"""Writes the benchmark logs: an AIS log and an NMEA navigation log of N lines each.

AIS: 2,000 vessels moving in a box off New York; class A position reports (types 1-3) with a
static and voyage report (type 5, two sentences) for one vessel in forty, class B reports
(type 18) and class B static data (type 24 A and B). NMEA: RMC, GGA, VTG, HDT, GLL and GNS of
one ship. Every sentence has its checksum. The output is the same for the same arguments.

usage: generate_logs.py AIS_LOG NMEA_LOG [LINES]
"""

import random
import sys


def checksum(body):
    value = 0
    for ch in body[1:]:
        value ^= ord(ch)
    return "%s*%02X" % (body, value)


class Bits:
    """A message's bits as one integer, most significant first."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, value, width):
        self.value = (self.value << width) | (value & ((1 << width) - 1))
        self.count += width
        return self

    def text(self, text, chars):
        for i in range(chars):
            c = ord(text[i]) if i < len(text) else 64
            self.put(c - 64 if c >= 64 else c, 6)
        return self

    def armour(self):
        fill = (6 - self.count % 6) % 6
        value = self.value << fill
        chars = (self.count + fill) // 6
        out = []
        for i in range(chars - 1, -1, -1):
            v = (value >> (6 * i)) & 63
            out.append(ARMOUR[v])
        return "".join(out), fill


ARMOUR = [chr(v + 48 if v < 40 else v + 56) for v in range(64)]


def class_a(rng, mmsi, lat, lon):
    b = Bits().put(rng.choice((1, 1, 1, 2, 3)), 6).put(0, 2).put(mmsi, 30).put(rng.randrange(0, 9), 4)
    b.put(rng.randrange(-60, 60), 8).put(rng.randrange(0, 250), 10).put(1, 1)
    b.put(int(lon * 600000), 28).put(int(lat * 600000), 27).put(rng.randrange(0, 3600), 12)
    b.put(rng.randrange(0, 360), 9).put(rng.randrange(0, 60), 6).put(0, 2).put(0, 3).put(0, 1).put(0, 19)
    return b


def class_b(rng, mmsi, lat, lon):
    b = Bits().put(18, 6).put(0, 2).put(mmsi, 30).put(0, 8).put(rng.randrange(0, 150), 10).put(1, 1)
    b.put(int(lon * 600000), 28).put(int(lat * 600000), 27).put(rng.randrange(0, 3600), 12)
    b.put(rng.randrange(0, 360), 9).put(rng.randrange(0, 60), 6).put(0, 2).put(0, 7).put(0, 20)
    return b


def static_voyage(rng, mmsi, name):
    b = Bits().put(5, 6).put(0, 2).put(mmsi, 30).put(0, 2).put(9000000 + mmsi % 999999, 30)
    b.text("C%05d" % (mmsi % 100000), 7).text(name, 20).put(70, 8)
    b.put(150, 9).put(40, 9).put(12, 6).put(13, 6).put(1, 4)
    b.put(rng.randrange(1, 13), 4).put(rng.randrange(1, 29), 5).put(rng.randrange(0, 24), 5).put(0, 6)
    b.put(rng.randrange(20, 140), 8).text("NEW YORK", 20).put(0, 1).put(0, 1)
    return b


def static_b(mmsi, part, name):
    b = Bits().put(24, 6).put(0, 2).put(mmsi, 30).put(part, 2)
    if part == 0:
        return b.text(name, 20)
    return b.put(37, 8).text("ABC", 3).put(0, 24).text("B%05d" % (mmsi % 100000), 7).put(8, 9).put(4, 9) \
        .put(2, 6).put(2, 6).put(0, 6)


def single(bits, channel):
    payload, fill = bits.armour()
    return checksum("!AIVDM,1,1,,%s,%s,%d" % (channel, payload, fill))


def write_ais(path, lines, rng):
    vessels = [(200000000 + i * 4099, 40.2 + rng.random(), -74.0 + rng.random()) for i in range(2000)]
    sequence = 0
    with open(path, "w") as out:
        written = 0
        while written < lines:
            i = rng.randrange(len(vessels))
            mmsi, lat, lon = vessels[i]
            lat += rng.uniform(-0.001, 0.001)
            lon += rng.uniform(-0.001, 0.001)
            vessels[i] = (mmsi, lat, lon)
            channel = "AB"[written % 2]
            kind = rng.random()
            if kind < 0.025 and written + 2 <= lines:
                payload, fill = static_voyage(rng, mmsi, "VESSEL %d" % i).armour()
                sequence = sequence % 9 + 1
                out.write(checksum("!AIVDM,2,1,%d,%s,%s,0" % (sequence, channel, payload[:60])) + "\r\n")
                out.write(checksum("!AIVDM,2,2,%d,%s,%s,%d" % (sequence, channel, payload[60:], fill)) + "\r\n")
                written += 2
                continue
            if kind < 0.05:
                line = single(static_b(mmsi, int(kind * 1000) % 2, "CRAFT %d" % i), channel)
            elif kind < 0.2:
                line = single(class_b(rng, mmsi, lat, lon), channel)
            else:
                line = single(class_a(rng, mmsi, lat, lon), channel)
            out.write(line + "\r\n")
            written += 1


def nmea_coordinate(value, degree_digits, positive, negative):
    hemisphere = positive if value >= 0 else negative
    value = abs(value)
    degrees = int(value)
    minutes = (value - degrees) * 60
    return "%0*d%07.4f" % (degree_digits, degrees, minutes), hemisphere


def write_nmea(path, lines, rng):
    lat, lon = 40.58, -73.95
    with open(path, "w") as out:
        for n in range(lines):
            lat += rng.uniform(-0.0001, 0.0001)
            lon += rng.uniform(-0.0001, 0.0001)
            la, ns = nmea_coordinate(lat, 2, "N", "S")
            lo, ew = nmea_coordinate(lon, 3, "E", "W")
            t = "%02d%02d%02d.00" % (n // 3600 % 24, n // 60 % 60, n % 60)
            speed = rng.uniform(0, 20)
            course = rng.uniform(0, 360)
            kind = n % 6
            if kind == 0:
                body = "$GPRMC,%s,A,%s,%s,%s,%s,%.1f,%.1f,230394,003.1,W" % (t, la, ns, lo, ew, speed, course)
            elif kind == 1:
                body = "$GPGGA,%s,%s,%s,%s,%s,1,08,0.9,545.4,M,46.9,M,," % (t, la, ns, lo, ew)
            elif kind == 2:
                body = "$GPVTG,%.1f,T,%.1f,M,%.1f,N,%.1f,K" % (course, course, speed, speed * 1.852)
            elif kind == 3:
                body = "$HEHDT,%.2f,T" % course
            elif kind == 4:
                body = "$GPGLL,%s,%s,%s,%s,%s,A,A" % (la, ns, lo, ew, t)
            else:
                body = "$GNGNS,%s,%s,%s,%s,%s,AA,13,0.9,25.63,11.24,," % (t, la, ns, lo, ew)
            out.write(checksum(body) + "\r\n")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    lines = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
    write_ais(sys.argv[1], lines, random.Random(17))
    write_nmea(sys.argv[2], lines, random.Random(18))
    return 0


if __name__ == "__main__":
    sys.exit(main())
