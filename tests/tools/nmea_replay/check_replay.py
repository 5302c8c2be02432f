#!/usr/bin/env python3
"""Checks kelvara-nmea-replay on a recorded log.

1. Its per-result output and its vessel table, with the clock fixed, match the expected files
   beside the log's name (harbour.results.jsonl, harbour.table.jsonl).
2. Its AIS decoding agrees with gpsd's gpsdecode on the same log: for every vessel both
   decoders report, the fields they share (position, course, speed, heading, status, names,
   ship type, dimensions, draught, IMO number, ETA) hold the same values.

usage: check_replay.py REPLAY LOG EXPECTED_DIR
"""

import difflib
import json
import os
import subprocess
import sys

NOW = "2025-03-01T12:00:00Z"


def run(args, stdin=None):
    done = subprocess.run(args, stdin=stdin, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (args[0], done.returncode, done.stderr))
    return done.stdout


def compare_text(actual, expected_path, what):
    with open(expected_path) as f:
        expected = f.read()
    if actual == expected:
        return True
    sys.stderr.write("%s differs from %s:\n" % (what, expected_path))
    sys.stderr.writelines(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True), "expected", "actual"))
    return False


def merged(records, key_of):
    """Later values over earlier ones, per vessel, as the vessel table merges them."""
    vessels = {}
    for record in records:
        vessels.setdefault(key_of(record), {}).update({k: v for k, v in record.items() if v is not None})
    return vessels


def ours_to_common(v):
    eta = v.get("eta")
    return {
        "lat": v.get("latitude"),
        "lon": v.get("longitude"),
        "course": v.get("courseOverGround"),
        "speed": v.get("speedOverGround"),
        "heading": v.get("heading"),
        "status": v.get("navigationStatus"),
        "name": v.get("name"),
        "callsign": v.get("callSign"),
        "shiptype": v.get("shipType"),
        "destination": v.get("destination"),
        "draught": v.get("draught"),
        "length": v.get("length"),
        "beam": v.get("beam"),
        "imo": v.get("imoNumber"),
        "eta": eta[5:16] if eta else None,  # "MM-DDTHH:MM"
    }


def gpsd_to_common(g):
    def unless(key, missing):
        value = g.get(key)
        return None if value is None or value == missing else value

    def total(a, b):
        if a not in g or b not in g or g[a] + g[b] == 0:
            return None
        return float(g[a] + g[b])

    def text(key):
        value = (g.get(key) or "").strip("@ ")
        return value or None

    position = g.get("type") in (1, 2, 3, 18) and not (g.get("lat") == 0 and g.get("lon") == 0)
    eta = g.get("eta")
    return {
        "lat": g.get("lat") if position else None,
        "lon": g.get("lon") if position else None,
        "course": unless("course", 360.0),
        "speed": unless("speed", 102.3),
        "heading": None if g.get("heading") in (None, 511) else float(g["heading"]),
        "status": unless("status", 15),
        "name": text("shipname"),
        "callsign": text("callsign"),
        "shiptype": unless("shiptype", 0),
        "destination": text("destination"),
        "draught": unless("draught", 0.0),
        "length": total("to_bow", "to_stern"),
        "beam": total("to_port", "to_starboard"),
        "imo": unless("imo", 0),
        "eta": eta[:11] if eta and not eta.startswith("00-") else None,
    }


def agree(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return a is not None and b is not None and abs(a - b) <= 1e-6
    return a == b


def main():
    replay, log, expected_dir = sys.argv[1:4]
    stem = os.path.splitext(os.path.basename(log))[0]
    ok = compare_text(run([replay, "--now", NOW, log]), os.path.join(expected_dir, stem + ".results.jsonl"), "results")
    ok &= compare_text(run([replay, "--now", NOW, "--table", log]), os.path.join(expected_dir, stem + ".table.jsonl"),
                       "table")

    ours = [json.loads(l) for l in run([replay, "--now", NOW, log]).splitlines()]
    ours_by_mmsi = {}
    for r in ours:
        if r["record"] == "VesselData":
            ours_by_mmsi.setdefault(r["mmsi"], []).append(ours_to_common(r))
    with open(log, "rb") as f:
        gpsd = [json.loads(l) for l in run(["gpsdecode"], stdin=f).splitlines() if l.startswith("{")]
    gpsd_by_mmsi = {}
    for g in gpsd:
        if g.get("class") == "AIS" and g.get("type") in (1, 2, 3, 5, 18, 24):
            gpsd_by_mmsi.setdefault(g["mmsi"], []).append(gpsd_to_common(g))

    if sorted(ours_by_mmsi) != sorted(gpsd_by_mmsi):
        sys.stderr.write("vessels differ: ours %s, gpsdecode %s\n" % (sorted(ours_by_mmsi), sorted(gpsd_by_mmsi)))
        ok = False
    compared = 0
    for mmsi in sorted(set(ours_by_mmsi) & set(gpsd_by_mmsi)):
        mine = merged(ours_by_mmsi[mmsi], lambda r: 0).get(0, {})
        theirs = merged(gpsd_by_mmsi[mmsi], lambda r: 0).get(0, {})
        for field in sorted(set(mine) | set(theirs)):
            if not agree(mine.get(field), theirs.get(field)):
                sys.stderr.write("MMSI %d %s: ours %r, gpsdecode %r\n" % (mmsi, field, mine.get(field),
                                                                         theirs.get(field)))
                ok = False
            compared += 1
    print("replay: %d vessels, %d fields agree with gpsdecode" % (len(gpsd_by_mmsi), compared) if ok else "replay: FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
