# Shared by the scripts: paths and the configure step.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${KELVARA_JOBS:-$(nproc)}"

configure() { # configure <build-dir> <build-type> [cmake arguments...]
  local dir="$1" type="$2"
  shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    local extra=()
    # CI builds with warnings as errors; a developer's build only shows them.
    if [ -n "${CI:-}" ]; then extra+=(-DKELVARA_WARNINGS_AS_ERRORS=ON); fi
    # The caller's arguments come last, so that they win.
    extra+=("$@")
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${extra[@]}" >"$dir.configure.log" 2>&1 || {
      cat "$dir.configure.log" >&2; return 1; }
  fi
}
