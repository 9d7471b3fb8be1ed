#!/usr/bin/env bash
# The window figures in the real program through WebDriver (bench/window_bench.mjs), with the
# _NET_WM_PING probe that times the window's main loop from outside. Usage: bench/window.sh
# [build-dir] (./dev bench passes it).
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PING=$BUILD/bench-window-ping
if [ ! -x "$PING" ] || [ "$ROOT/bench/window_ping.c" -nt "$PING" ]; then
  cc -O2 -o "$PING" "$ROOT/bench/window_ping.c" $(pkg-config --cflags --libs x11)
fi
node "$ROOT/bench/window_bench.mjs"
