#!/usr/bin/env bash
# Sets up, builds and runs every test: plain, then under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the unit and window tests under ThreadSanitizer, then the fuzz targets
# over their corpora with a short fresh run each (scripts/fuzz.sh check).
# Each configuration builds and runs in build/<configuration>, or in
# $TOLVANI_BUILD_DIR/<configuration> when TOLVANI_BUILD_DIR is set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"

base="${TOLVANI_BUILD_DIR:-build}"
build_dir() { echo "$base/$1"; }

# run_suite <configuration> "<targets, empty for all>" [ctest arguments...]
# "tolvani_tests" is every test program with what it runs (bundle, VST3 host, set writer).
run_suite() {
  local config="$1" targets="$2" dir
  shift 2
  dir="$(build_dir "$config")"
  echo "=== $config: build"
  # shellcheck disable=SC2086
  TOLVANI_BUILD_DIR="$dir" bash scripts/build.sh "$config" $targets
  echo "=== $config: tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

run_suite release ""
bench="$(build_dir release)/tests/bench/tolvani_bench"
if [ -x "$bench" ]; then
  echo "=== benchmark"
  "$bench"
fi
run_suite asan tolvani_tests
run_suite tsan "engine_tests plugin_tests editor_tests" -LE e2e
echo "=== fuzz"
TOLVANI_BUILD_DIR="$(build_dir fuzz)" bash scripts/fuzz.sh check
