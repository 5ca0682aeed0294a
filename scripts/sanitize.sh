#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=build-sanitize
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTSR_SANITIZE=ON -DTSR_BUILD_BENCH=OFF
fi
ninja -C "$BUILD_DIR"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/ubsan.supp"
# GLib, GTK and fontconfig keep process-lifetime caches that the leak checker reports.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" ctest --test-dir "$BUILD_DIR" --output-on-failure "$@"
fi
exec ctest --test-dir "$BUILD_DIR" --output-on-failure "$@"
