#!/usr/bin/env bash
# Real amounts of data: a team of thousands of shared points pulled and uploaded, signing out in
# the middle of either, and a large GPX import, each with its goal beside the figure measured
# (bench_scale, a Qt program over the loopback team backend that probes the GUI thread's
# lateness with a timer). Then the memory figures of bench/scale/memory.sh, when present.
# Run through `scripts/bench scale` (which builds Release and sets KELVARA_BUILD).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
status=0
if [ -x "$build/bench/bench_scale" ]; then
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/bench_scale" || status=1
else
  echo "bench_scale is not built" >&2
  status=1
fi
if [ -f "$root/bench/scale/memory.sh" ]; then
  KELVARA_BUILD="$build" bash "$root/bench/scale/memory.sh" || status=1
fi
exit $status
