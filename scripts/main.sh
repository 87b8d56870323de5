#!/usr/bin/env bash
# Sets up and builds everything, then writes the demo sample set into a folder and prints it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
out="${TOLVANI_DEMO_DIR:-$PWD/build/demo}"
mkdir -p "$out"
build/release/tests/tolvani_make_demo_set "$out/samples"
echo "Demo sample set written to: $out/samples"
