#!/usr/bin/env bash
# Sets up, builds and runs every test: plain, then under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the unit tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
jobs="$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"

# run_suite <configuration> "<targets, empty for all>" [ctest arguments...]
run_suite() {
  local config="$1" targets="$2"; shift 2
  echo "=== $config: build"
  # shellcheck disable=SC2086
  bash scripts/build.sh "$config" $targets
  echo "=== $config: tests"
  (cd "build/$config" && ctest --output-on-failure -j "$jobs" "$@")
}

run_suite release ""
if [ -x build/release/tests/bench/tolvani_bench ]; then
  echo "=== benchmark"
  build/release/tests/bench/tolvani_bench
fi
run_suite asan ""
run_suite tsan "engine_tests plugin_tests" -LE e2e
