#!/usr/bin/env bash
# Frames of a flight from the world view toward zoom 6 in the real kelvara window under Xvfb
# (software GL) against the local demo environment (bench/frames/frames_bench.py): the longest
# frame of each run, how long the window went without painting, and whether no frame took over
# 1 s in 50 runs. Run through `scripts/bench frames` (which builds Release and sets
# KELVARA_BUILD); FRAMES_BENCH_RUNS sets the number of runs. Fails only when the program could not run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
runs="${FRAMES_BENCH_RUNS:-50}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 -B "$root/bench/frames/frames_bench.py" \
  --binary "$build/app/kelvara" --runs "$runs" "$@"
