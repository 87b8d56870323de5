#!/usr/bin/env bash
# Sets up and builds everything, then writes the demo sample set into a folder and prints it.
# TOLVANI_BUILD_DIR overrides the build folder, TOLVANI_DEMO_DIR the output folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
build="${TOLVANI_BUILD_DIR:-build/release}"
out="${TOLVANI_DEMO_DIR:-$PWD/build/demo}"
mkdir -p "$out"
"$build/tests/tolvani_make_demo_set" "$out/samples"
echo "Demo sample set written to: $out/samples"
