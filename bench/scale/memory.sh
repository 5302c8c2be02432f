#!/usr/bin/env bash
# Memory given back after bursts: the resident size of a process before and after an AIS flood
# (30,000 vessels, the table capped at 10,000) and 24 concurrent 4096 x 4096 tile conversions,
# first as the code was before (glibc's allocator as configured, nothing trimmed), then with the
# freed-memory returner the program runs. Goal: within 150 MB of the size before each burst.
# Run by bench/scale/run.sh (scripts/bench scale), which sets KELVARA_BUILD.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
probe="$build/bench/scale_memory_probe"
[ -x "$probe" ] || { echo "no $probe; build first" >&2; exit 1; }
"$probe" --stock
"$probe"
