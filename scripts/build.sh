#!/usr/bin/env bash
# Configures and builds one configuration: build.sh <release|asan|tsan|fuzz> [target...]
# "fuzz" builds the libFuzzer targets with clang (all of them unless targets are named).
# TOLVANI_BUILD_DIR overrides the build folder (default build/<configuration>);
# TOLVANI_JOBS the number of parallel compile jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
config="${1:-release}"
shift || true
dir="${TOLVANI_BUILD_DIR:-build/$config}"
case "$config" in
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DTOLVANI_SANITIZE=address "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1") ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DTOLVANI_SANITIZE=thread "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DTOLVANI_BUILD_HOST=OFF) ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=Release -DTOLVANI_SANITIZE=fuzzer "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -g1 -DNDEBUG"
                 "-DCMAKE_C_FLAGS_RELEASE=-O2 -g1 -DNDEBUG" -DCMAKE_C_COMPILER=clang-14
                 -DCMAKE_CXX_COMPILER=clang++-14 -DTOLVANI_BUILD_HOST=OFF)
           [ $# -gt 0 ] || set -- tolvani_fuzzers ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR="$PWD"
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja "${args[@]}" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "${TOLVANI_JOBS:-$(nproc)}" ${1:+--target "$@"}
