#!/usr/bin/env bash
# The layer picker in the real kelvara window against the local demo environment under Xvfb:
# from a tap on an instrument (chlorophyll's composite) to the first tiles of the new layer on
# screen, median of 10 runs (bench/pickers/pickers_bench.py). Run through `scripts/bench pickers`
# (which builds Release and sets KELVARA_BUILD). Says where the time goes and whether the median
# meets the 400 ms goal; fails only when a run fails.
# What was measured, what was kept and the floors that stop a goal: measured_floors.md here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
runs="${PICKERS_BENCH_RUNS:-10}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 -B "$root/bench/pickers/pickers_bench.py" \
  --binary "$build/app/kelvara" --runs "$runs"
