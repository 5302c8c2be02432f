#!/usr/bin/env bash
# Currents particle animation in headless Chromium: step + draw time per frame for 1,200
# particles (median and p95 over 600 frames) and the decode time of one 256×256 velocity tile.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exec timeout 300 node "$root/bench/currents/currents_bench.js"
