#!/usr/bin/env bash
# Start-up of the kelvara program against the local demo environment under Xvfb: time to the
# first "styleLoaded", time to the first data on screen and the resident memory then, median of
# 5 runs (bench/startup/startup_bench.py). Run through `scripts/bench startup` (which builds
# Release and sets KELVARA_BUILD). Cold and warm launches; says whether the medians meet the
# 2 s goal for the first data on screen; fails only when a run fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
runs="${STARTUP_BENCH_RUNS:-5}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 -B "$root/bench/startup/startup_bench.py" \
  --binary "$build/app/kelvara" --runs "$runs"
