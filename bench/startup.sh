#!/usr/bin/env bash
# Time from process start to the page's first bridge call: the program's assembly against a
# minimal WebKitGTK window that loads a static page and sends one message. Median of N runs, each
# in a fresh temporary home. Usage: bench/startup.sh [build-dir] (./dev bench passes it).
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${ZK_BENCH_RUNS:-7}

if [ -z "${DISPLAY:-}" ]; then
  echo "startup: needs a display (./dev bench starts one)" >&2
  exit 1
fi

cmake --build "$BUILD" --target zandell-startup-probe >/dev/null
PROBE=$BUILD/zandell-startup-probe
BASELINE=$BUILD/bench-minimal-webview
if [ ! -x "$BASELINE" ] || [ "$ROOT/bench/minimal_webview.c" -nt "$BASELINE" ]; then
  cc -O2 -o "$BASELINE" "$ROOT/bench/minimal_webview.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
fi

# One run: prints milliseconds from exec to the first bridge call.
measure() {
  local program=$1 home
  home=$(mktemp -d)
  mkdir -m 700 -p "$home/data" "$home/config" "$home/state" "$home/cache" "$home/run"
  local start end
  start=$(date +%s%N)
  end=$(env -u DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1 \
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" HOME="$home" \
    timeout 60 "$program" 2>/dev/null | head -1)
  rm -rf "$home"
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

run_many() {
  local program=$1
  for _ in $(seq "$RUNS"); do measure "$program"; done
}

measure "$BASELINE" >/dev/null  # warm the page cache of the WebKit libraries
program_ms=$(run_many "$PROBE" | median)
baseline_ms=$(run_many "$BASELINE" | median)
ratio=$(awk -v a="$program_ms" -v b="$baseline_ms" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
echo "startup to first bridge call (median of $RUNS): program ${program_ms} ms," \
  "minimal WebKitGTK window ${baseline_ms} ms, ratio ${ratio}"
