#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp) with clang and runs each one for a while,
# starting from its seeds in fuzz/corpus/<target>/. Exits non-zero when any target crashes,
# leaks, hangs or fails to build.
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_TARGETS   space-separated target names to run (default: all)
#   FUZZ_BUILD_DIR build directory (default: build-fuzz in the source tree)
#   FUZZ_JOBS      build parallelism (default 2)
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-60}"
JOBS="${FUZZ_JOBS:-2}"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC="${CC:-clang-14}" CXX="${CXX:-clang++-14}" cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSR_FUZZ=ON -DTSR_BUILD_GTK=OFF -DTSR_BUILD_BENCH=OFF >/dev/null \
    || { echo "fuzz: configure failed"; exit 1; }
fi
if ! ninja -C "$BUILD" -j"$JOBS" fuzzers; then
  echo "fuzz: build failed"
  exit 1
fi

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for source in "$ROOT"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

# Targets that read JSON text from the page also start from text nested 100,000 levels deep
# (the readers refuse anything deeper than 1,000; generated here rather than kept among the
# seeds, at 200 kB each) and may grow inputs that long; the others keep libFuzzer's length.
PAGE_JSON_TARGETS=" fuzz_command_array fuzz_batch_text "
PAGE_JSON_MAX_LEN=262144
deep_seeds() {
  local folder="$1" open close
  mkdir -p "$folder"
  open="$(printf '%*s' 100000 '' | tr ' ' '[')"
  close="$(printf '%*s' 100000 '' | tr ' ' ']')"
  printf '%s%s' "$open" "$close" >"$folder/deep-arrays.json"
  printf '["Deep1","Echo","echo",[%s1%s]]' "$open" "$close" >"$folder/deep-command.json"
  printf '[["Deep2","Echo","echo",[%s%s]]]' "$open" "$close" >"$folder/deep-batch.json"
  # Objects take five bytes a level, so they go 40,000 deep to stay within the length.
  printf '["Deep3","Echo","echo",[%s"\\ud83d"%s]]' "$(printf '%*s' 40000 '' | sed 's/ /{"k":/g')" \
    "$(printf '%*s' 40000 '' | tr ' ' '}')" >"$folder/deep-objects.json"
}

# Undefined behaviour must stop the run like a crash instead of scrolling past.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"

failed=0
summary=()
for target in "${targets[@]}"; do
  binary="$BUILD/fuzz/$target"
  if [ ! -x "$binary" ]; then
    summary+=("$target: MISSING (not built)")
    failed=1
    continue
  fi
  # New inputs go to a working corpus in the build tree; the seeds in the source tree
  # are only read.
  work="$BUILD/fuzz-corpus/$target"
  artifacts="$BUILD/fuzz-artifacts/$target"
  log="$BUILD/fuzz-logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  seeds=()
  [ -d "$ROOT/fuzz/corpus/$target" ] && seeds+=("$ROOT/fuzz/corpus/$target")
  dict=()
  [ -f "$ROOT/fuzz/$target.dict" ] && dict+=("-dict=$ROOT/fuzz/$target.dict")
  long=()
  if [[ "$PAGE_JSON_TARGETS" == *" $target "* ]]; then
    deep_seeds "$BUILD/fuzz-seeds/$target"
    seeds+=("$BUILD/fuzz-seeds/$target")
    long+=("-max_len=$PAGE_JSON_MAX_LEN")
  fi

  echo "fuzz: $target for ${SECONDS_PER_TARGET}s"
  "$binary" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${dict[@]}" "${long[@]}" "$work" "${seeds[@]}" >"$log" 2>&1
  status=$?
  runs="$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -1)"
  if [ $status -eq 0 ]; then
    summary+=("$target: clean (${SECONDS_PER_TARGET}s, ${runs:-?} runs)")
  else
    artifact="$(ls -t "$artifacts" 2>/dev/null | head -1)"
    summary+=("$target: FAILED (exit $status${artifact:+, artifact $artifacts/$artifact}; log $log)")
    grep -E 'ERROR|runtime error|SUMMARY' "$log" | head -5 | sed 's/^/    /'
    failed=1
  fi
done

echo "fuzz summary:"
for line in "${summary[@]}"; do
  echo "  $line"
done
exit $failed
