#!/usr/bin/env bash
# Configures and builds one configuration: build.sh <release|asan|tsan>
set -euo pipefail
cd "$(dirname "$0")/.."
config="${1:-release}"
jobs="$(nproc)"
case "$config" in
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DTOLVANI_SANITIZE=address "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1") ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DTOLVANI_SANITIZE=thread "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DTOLVANI_BUILD_HOST=OFF) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
cmake -S . -B "build/$config" -G Ninja "${args[@]}" > "build-$config.log" 2>&1 || { cat "build-$config.log"; exit 1; }
cmake --build "build/$config" -j "$jobs"
