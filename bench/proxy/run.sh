#!/usr/bin/env bash
# Cache-hit serving of the tile proxy under wrk, against nginx (one worker, sendfile) serving
# the same tile files from disk in the same run: 64 connections, a few hundred distinct cached
# tiles, PROXY_BENCH_ROUNDS rounds (3) of PROXY_BENCH_SECONDS (10 s) each for both servers,
# which take turns going first so that a busy machine weighs on both alike; the medians are
# compared: the goal is the same-run comparison (rate >= 1.0x nginx's, p99 <= nginx's, no
# errors); p99.9 is reported beside it. The tiles (about 6 MB) fit in the proxy's memory copy of
# recently served tiles (16 MiB by default), as a map view's working set does; PROXY_BENCH_HOT_BYTES=0
# sends every hit from its file instead. Then the index load / clean-up figures of a 20,000-entry cache (bench_proxy).
# Run through `scripts/bench proxy` (which builds Release and sets KELVARA_BUILD).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KELVARA_BUILD:-$root/build/release}"
tiles="${PROXY_BENCH_TILES:-300}"
duration="${PROXY_BENCH_SECONDS:-10}"
rounds="${PROXY_BENCH_ROUNDS:-3}"
connections=64
threads=2

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# Tiles of about 21 KB (the size of a typical data tile), random so nothing compresses them.
mkdir -p "$work/www/t" "$work/nginx/logs"
chmod 755 "$work"  # nginx workers run as an unprivileged user when started as root
for i in $(seq 1 "$tiles"); do head -c 21504 /dev/urandom > "$work/www/t/$i.png"; done
chmod -R a+rX "$work/www"

nginx_port="$(free_port)"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { image/png png; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)

upstream="http://127.0.0.1:$nginx_port"
"$build/bench/proxy_bench_server" --cache "$work/cache" --index "$work/index.json" --upstream "$upstream" \
  ${PROXY_BENCH_HOT_BYTES:+--hot-bytes "$PROXY_BENCH_HOT_BYTES"} > "$work/server.out" 2>"$work/server.err" &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^PORT ' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
proxy_port="$(awk '/^PORT /{print $2; exit}' "$work/server.out")"
[ -n "$proxy_port" ] || { echo "proxy did not start" >&2; cat "$work/server.err" >&2; exit 1; }
for _ in $(seq 1 50); do curl -sf "http://127.0.0.1:$nginx_port/t/1.png" -o /dev/null && break; sleep 0.1; done

enc_upstream="$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$upstream")"
: > "$work/proxy_paths"; : > "$work/nginx_paths"
for i in $(seq 1 "$tiles"); do
  echo "/tiles/10/$i/$i.png?url=$enc_upstream%2Ft%2F$i.png" >> "$work/proxy_paths"
  echo "/t/$i.png" >> "$work/nginx_paths"
done
# Fill the proxy's cache: every tile once.
while read -r path; do curl -sS -f "http://127.0.0.1:$proxy_port$path" -o /dev/null || { echo "warming $path failed" >&2; cat "$work/nginx/logs/error.log" >&2; exit 1; }; done < "$work/proxy_paths"

cat > "$work/paths.lua" <<'LUA'
local paths = {}
for line in io.lines(os.getenv("PATHS_FILE")) do paths[#paths + 1] = line end
local i = math.random(#paths)
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
-- wrk's --latency table stops at p99; the tail beyond it, in microseconds.
done = function(summary, latency, requests)
  io.write(string.format("TAIL %d %d\n", latency:percentile(99), latency:percentile(99.9)))
end
LUA

# run_wrk <port> <paths file> <name>: prints "requests/s p99_ms errors p999_ms"
run_wrk() {
  PATHS_FILE="$2" wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -s "$work/paths.lua" \
    "http://127.0.0.1:$1" > "$work/$3.wrk"
  python3 - "$work/$3.wrk" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
m = re.search(r"^TAIL (\d+) (\d+)$", text, re.M)
p99, p999 = float(m.group(1)) / 1000, float(m.group(2)) / 1000
errors = 0
m = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", text)
if m: errors += int(m.group(1))
m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
if m: errors += sum(int(g) for g in m.groups())
print(f"{rps:.0f} {p99:.2f} {errors} {p999:.2f}")
PY
}

: > "$work/proxy.rounds"; : > "$work/nginx.rounds"
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then order=(proxy nginx); else order=(nginx proxy); fi
  for who in "${order[@]}"; do
    if [ "$who" = proxy ]; then
      run_wrk "$proxy_port" "$work/proxy_paths" "proxy$round" >> "$work/proxy.rounds"
    else
      run_wrk "$nginx_port" "$work/nginx_paths" "nginx$round" >> "$work/nginx.rounds"
    fi
  done
  echo "round $round: proxy $(sed -n "${round}p" "$work/proxy.rounds") | nginx $(sed -n "${round}p" "$work/nginx.rounds")  (req/s p99_ms errors p999_ms)"
done
python3 - "$work/proxy.rounds" "$work/nginx.rounds" "$tiles" "$connections" "$duration" "$rounds" <<'PY'
import statistics, sys
def load(path):
    rows = [line.split() for line in open(path) if line.strip()]
    return ([float(r[0]) for r in rows], [float(r[1]) for r in rows], sum(int(r[2]) for r in rows),
            [float(r[3]) for r in rows])
p_rps, p_p99, p_err, p_p999 = load(sys.argv[1])
n_rps, n_p99, n_err, n_p999 = load(sys.argv[2])
pr, pp, pt, nr, np_, nt = (statistics.median(v) for v in (p_rps, p_p99, p_p999, n_rps, n_p99, n_p999))
ratio = pr / nr
met = ratio >= 1.0 and pp <= np_ and p_err == 0
print(f"proxy cache hits: {pr:.0f} req/s, p99 {pp:.2f} ms, p999 {pt:.2f} ms, {p_err} errors | nginx: {nr:.0f} req/s, "
      f"p99 {np_:.2f} ms, p999 {nt:.2f} ms, {n_err} errors | ratio {ratio:.2f}, p99 {pp / np_:.2f}x, "
      f"p999 {pt / nt:.2f}x nginx's (goal: ratio >= 1.0, p99 <= nginx's, 0 errors: {'met' if met else 'NOT MET'}) "
      f"[medians of {sys.argv[6]} rounds; {sys.argv[3]} tiles, {sys.argv[4]} connections, {sys.argv[5]} s each]")
PY

"$build/bench/bench_proxy" --benchmark_min_time=0.2 2>/dev/null | tail -1
