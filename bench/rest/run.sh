#!/usr/bin/env bash
# The chart at rest: the CPU time of the real kelvara window and its web-engine processes under
# Xvfb (software GL) against the local demo environment, with the demo boat and fleet moving and
# with them held still, and the map's frames per vessel update (bench/rest/rest_bench.py). Run
# through `scripts/bench rest` (which builds Release and sets KELVARA_BUILD); REST_BENCH_SECONDS
# sets the length of each measured window (default 45). Says whether the goals are met; fails only
# when the program could not run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
seconds="${REST_BENCH_SECONDS:-45}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 -B "$root/bench/rest/rest_bench.py" \
  --binary "$build/app/kelvara" --seconds "$seconds" "$@"
