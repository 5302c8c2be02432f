#!/usr/bin/env bash
# Decode rates of kelvara-nmea-replay's decode path (--count: framing, GNSS and AIS parsing, no
# printing) against gpsd's gpsdecode on the same generated logs of 1,000,000 lines (AIS, and
# NMEA navigation sentences), then the vessel-table updates with 2,000 vessels (bench_instruments).
# Run through `scripts/bench instruments` (which builds Release and sets KELVARA_BUILD).
# Goal: at least 10 times gpsdecode's rate on both logs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
lines="${INSTRUMENTS_BENCH_LINES:-1000000}"
replay="$build/tools/kelvara-nmea-replay"
[ -x "$replay" ] || { echo "no $replay; build first" >&2; exit 1; }
command -v gpsdecode >/dev/null || { echo "gpsdecode missing (Debian gpsd-clients; scripts/setup installs it)" >&2; exit 1; }

# The logs are made once per generator version and size, under the build folder.
logs="$build/bench-instruments"
mkdir -p "$logs"
stamp="$(sha256sum "$root/bench/instruments/generate_logs.py" | cut -c1-16)-$lines"
if [ "$(cat "$logs/stamp" 2>/dev/null || true)" != "$stamp" ]; then
  echo "generating two logs of $lines lines in $logs ..."
  python3 "$root/bench/instruments/generate_logs.py" "$logs/ais.log" "$logs/nmea.log" "$lines"
  echo "$stamp" > "$logs/stamp"
fi

python3 - "$replay" "$logs/ais.log" "$logs/nmea.log" "$lines" <<'PY'
import json, subprocess, sys, time

replay, ais_log, nmea_log, lines = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def best(runs, command, path):
    """The shortest wall time of `runs` runs and the output of the last."""
    times, out = [], b""
    for _ in range(runs):
        with open(path, "rb") as f:
            start = time.perf_counter()
            out = subprocess.run(command, stdin=f, stdout=subprocess.PIPE, check=True).stdout
            times.append(time.perf_counter() - start)
    return min(times), out

def ours(path):
    seconds, out = best(5, [replay, "--count"], path)
    return seconds, json.loads(out)

def gpsd(path):
    seconds, out = best(2, ["gpsdecode"], path)
    return seconds, sum(1 for l in out.splitlines() if b'"class":"AIS"' in l)

ok = True
ais_ours_s, ais_ours = ours(ais_log)
ais_gpsd_s, ais_gpsd = gpsd(ais_log)
ratio = ais_gpsd_s / ais_ours_s
ok &= ratio >= 10
print("AIS, %d lines: kelvara-nmea-replay %.0f messages/s (%d messages in %.3f s) | gpsdecode %.0f messages/s "
      "(%d messages in %.3f s) | ratio %.1fx on the same file" % (
      lines, ais_ours["vesselMessages"] / ais_ours_s, ais_ours["vesselMessages"], ais_ours_s,
      ais_gpsd / ais_gpsd_s, ais_gpsd, ais_gpsd_s, ratio))

nmea_ours_s, nmea_ours = ours(nmea_log)
nmea_gpsd_s, _ = gpsd(nmea_log)
ratio_nmea = nmea_gpsd_s / nmea_ours_s
ok &= ratio_nmea >= 10
print("NMEA, %d lines (RMC GGA VTG HDT GLL GNS): kelvara-nmea-replay %.0f sentences/s (%d updates in %.3f s) | "
      "gpsdecode %.0f sentences/s (%.3f s) | ratio %.1fx" % (
      lines, lines / nmea_ours_s, nmea_ours["navUpdates"], nmea_ours_s, lines / nmea_gpsd_s, nmea_gpsd_s, ratio_nmea))
print("goal: at least 10x gpsdecode on both: %s" % ("met" if ok else "NOT MET"))
PY

"$build/bench/bench_instruments" --benchmark_min_time=0.2 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' | tail -1
