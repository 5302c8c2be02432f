#!/usr/bin/env python3
"""Writes the seed corpora of the instrument fuzz targets (rewrites both folders).

nmea_framing: the instrument test log cut into pieces of several sizes, CRLF and LF endings,
a tag block, a long unended line and malformed UTF-8. ais_parser: single and multipart AIS
sentences from the same log, fragments from two sources interleaved, out of order, repeated,
with impossible counts and with a stray character in the payload.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
LOG = os.path.join(HERE, "..", "core", "data", "services", "instruments", "fixtures", "harbour.log")


def checksum(body):
    value = 0
    for ch in body[1:]:
        value ^= ord(ch)
    return "%s*%02X" % (body, value)


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def main():
    with open(LOG, "rb") as f:
        log = f.read()
    lines = [l for l in log.split(b"\r\n") if l and not l.startswith(b"#")]

    for folder in ("nmea_framing", "ais_parser"):
        path = os.path.join(HERE, "corpus", folder)
        if os.path.isdir(path):
            for name in os.listdir(path):
                os.remove(os.path.join(path, name))

    write("nmea_framing", "log_pieces_of_7", bytes([6]) + log)
    write("nmea_framing", "log_pieces_of_256", bytes([255]) + log)
    write("nmea_framing", "lf_only", bytes([31]) + log.replace(b"\r\n", b"\n"))
    write("nmea_framing", "half_lines", bytes([0]) + b"$GPRMC,123519,A,48" + b"07.038,N,01131.000,E,022.4,084.4*6A\r\n")
    write("nmea_framing", "long_unended", bytes([200]) + b"x" * 3000 + b"\n$HEHDT,274.07,T*19\n")
    write("nmea_framing", "bad_utf8", bytes([2]) + b"\xff\xfe$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n\xc3")
    write("nmea_framing", "edges", bytes([63]) + "\n".join([
        checksum("$GPGGA,1,4860.000,N,01131.000,E,1"),
        checksum("$GPGGA,1,9000.000,N,18000.000,W,1"),
        checksum("$GPVTG,,T,,M,1e308,N"),
        checksum("$HEHDT,NaN,T"),
        checksum("$GNGNS,1,4807.038,N,01131.000,E,NNN"),
        checksum("$INTHS,359.9,V"),
        "$GPRMC",
    ]).encode() + b"\n")

    ais = [l for l in lines if l.lstrip(b"\\").find(b"!") >= 0]
    write("ais_parser", "log", b"\n".join(ais) + b"\n")
    first, second = [l for l in ais if b",2,1,1,A," in l or b",2,2,1,A," in l]
    write("ais_parser", "two_sources", b"\n".join([first, b"1" + first, second, b"1" + second]))
    write("ais_parser", "out_of_order", b"\n".join([second, first]))
    write("ais_parser", "repeated", b"\n".join([first, first, second, second]))
    write("ais_parser", "impossible_counts", "\n".join([
        checksum("!AIVDM,10,1,1,A,55?MbV02,0"),
        checksum("!AIVDM,2,3,1,A,55?MbV02,0"),
        checksum("!AIVDM,0,1,1,A,55?MbV02,0"),
        checksum("!AIVDM,2,0,1,A,55?MbV02,0"),
        checksum("!AIVDM,x,y,,A,177KQJ5000G?tO`K>RA1wUbN0TKH,9"),
    ]).encode())
    write("ais_parser", "stray_armour", checksum("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TK~,0").encode())
    write("ais_parser", "many_pending", "\n".join(
        checksum("!AIVDM,9,%d,%d,A,0000,0" % (i % 9 + 1, i)) for i in range(40)).encode())
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
