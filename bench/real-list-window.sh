#!/usr/bin/env bash
# The record list and photo page in the real window through WebDriver (bench/real-list-window.mjs).
# Usage: bench/real-list-window.sh [build-dir] (./dev bench passes it; the window gets its own X server).
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/real-list-window.mjs
