#!/usr/bin/env bash
# Builds and runs the web view benchmarks: Tessara against a bare WebKitGTK program, in one
# run, under a private X server when no display is set. Extra arguments go to the driver
# (--runs N, --startup-runs N).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$BUILD_DIR" bench-webkit
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$BUILD_DIR/bench/webkit/bench-webkit" "$@"
fi
exec "$BUILD_DIR/bench/webkit/bench-webkit" "$@"
