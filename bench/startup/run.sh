#!/usr/bin/env bash
# Start-up of the kelvara program against the local demo environment under Xvfb, beside a plain
# headless Chromium showing the same map page (bench/startup/startup_bench.py): the time of each
# start-up step, first data drawn and on screen, the resident memory, for first, cold and warm
# launches, medians of 5 runs, and whether warm and cold starts are within 1.3 and 1.5 times the
# browser's and a first launch within half a second of a cold start. Run through `scripts/bench
# startup` (which builds Release and sets KELVARA_BUILD). Fails only when the program could not run.
# What was measured, what was kept and the floors that stop a goal: measured_floors.md here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
runs="${STARTUP_BENCH_RUNS:-5}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 -B "$root/bench/startup/startup_bench.py" \
  --binary "$build/app/kelvara" --peer-page "$build/bench/startup_peer_page" --runs "$runs"
