#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (tests/fuzz):
#   fuzz.sh check [target...]          each target over its regression inputs and seed corpus, then
#                                      a fresh run of TOLVANI_FUZZ_SECONDS (default 60) from seed
#                                      TOLVANI_FUZZ_SEED (default 1) and an empty corpus; test.sh runs this
#   fuzz.sh run SECONDS [target...]    each target for SECONDS, all targets at once, growing the corpus
#                                      in <build>/fuzz/corpus/<target>; it goes on after findings and
#                                      ends with executions and findings per target
# The build folder is TOLVANI_BUILD_DIR (default build/fuzz). TOLVANI_FUZZ_JOBS sets the processes per
# target in a run (default 1). Findings (crashing, hanging or memory-hungry inputs) are written to
# <build>/fuzz/findings/<target>/; reproduce one with <build>/tests/fuzz/fuzz_<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-check}"
shift || true
seconds="${TOLVANI_FUZZ_SECONDS:-60}"
if [ "$mode" = run ]; then
  seconds="${1:?fuzz.sh run SECONDS [target...]}"
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(sampleset state config update)

dir="${TOLVANI_BUILD_DIR:-build/fuzz}"
export TOLVANI_BUILD_DIR="$dir"
bash scripts/build.sh fuzz

# Findings stop a process: a hang after 20 s, more than 2 GB resident or one allocation over 512 MB.
# Leaks are looked for when a process ends: the engine's threads free memory after an input has
# returned, so a search after every such input would rerun most inputs.
limits=(-timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512 -detect_leaks=0)
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

max_len() {
  case "$1" in
    sampleset) echo 65536 ;;
    update)    echo 4200 ;;
    *)         echo 16384 ;;
  esac
}

# corpus_pass <target>: every seed and regression input once (served through HTTP for update).
corpus_pass() {
  local t="$1" program="$dir/tests/fuzz/fuzz_$1"
  echo "=== fuzz $t: seeds and regression inputs"
  TOLVANI_FUZZ_SERVE=1 "$program" "${limits[@]}" -runs=0 -artifact_prefix="$dir/fuzz/findings/$t/" \
    "$dir/fuzz/seeds/$t" "tests/fuzz/regressions/$t"
}

# fresh_run <target> <seconds> <log> <corpus> [options...]: mutates from the corpus (which it grows),
# the seeds and the regression inputs.
fresh_run() {
  local t="$1" time="$2" log="$3" corpus="$4" program="$dir/tests/fuzz/fuzz_$1"
  shift 4
  mkdir -p "$corpus"
  "$program" "${limits[@]}" "$@" -max_total_time="$time" -max_len="$(max_len "$t")" \
    -print_final_stats=1 -artifact_prefix="$dir/fuzz/findings/$t/" \
    "$corpus" "$dir/fuzz/seeds/$t" "tests/fuzz/regressions/$t" > "$log" 2>&1
}

# summary <target> <log>: executions (the last count libFuzzer printed) and coverage.
summary() {
  local t="$1" log="$2"
  awk -v t="$t" '
    /^Done [0-9]+ runs/ { done = $2 }
    /^#[0-9]+/ { n = substr($1, 2); sub(/:$/, "", n); last = n }
    match($0, /cov: [0-9]+ ft: [0-9]+/) { cov = substr($0, RSTART, RLENGTH) }
    END { printf "fuzz %s: %s executions, %s\n", t, (done != "" ? done : (last != "" ? last : "?")), cov }
  ' "$log"
}

for t in "${targets[@]}"; do
  mkdir -p "$dir/fuzz/findings/$t"
  [ -d "tests/fuzz/regressions/$t" ] || { echo "unknown fuzz target: $t" >&2; exit 2; }
done

case "$mode" in
  check)
    for t in "${targets[@]}"; do
      corpus_pass "$t"
      echo "=== fuzz $t: ${seconds} s fresh run"
      log="$dir/fuzz/$t.log"
      # A fixed seed and an empty corpus: every check tries the same inputs first; "run" explores
      # with fresh seeds and keeps its corpus.
      rm -rf "$dir/fuzz/check-corpus/$t"
      if ! fresh_run "$t" "$seconds" "$log" "$dir/fuzz/check-corpus/$t" -seed="${TOLVANI_FUZZ_SEED:-1}"; then
        tail -n 60 "$log"
        exit 1
      fi
      summary "$t" "$log"
    done
    ;;
  run)
    pids=()
    for t in "${targets[@]}"; do
      # Worker processes go on after a finding (each is saved), so one run reports them all.
      fresh_run "$t" "$seconds" "$dir/fuzz/$t.log" "$dir/fuzz/corpus/$t" -fork="${TOLVANI_FUZZ_JOBS:-1}" \
        -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 & pids+=($!)
    done
    failed=0
    for i in "${!targets[@]}"; do
      t="${targets[$i]}"
      wait "${pids[$i]}" || true
      summary "$t" "$dir/fuzz/$t.log"
      if compgen -G "$dir/fuzz/findings/$t/*" > /dev/null; then
        failed=1
        echo "fuzz $t: findings in $dir/fuzz/findings/$t/ (see $dir/fuzz/$t.log)"
      fi
    done
    exit "$failed"
    ;;
  *) echo "unknown mode: $mode (check or run)" >&2; exit 2 ;;
esac
