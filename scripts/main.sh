#!/usr/bin/env bash
# Sets up and builds the plug-in and the tools (tools/), installs the plug-in into ~/.vst3 and the
# demo sample set into a folder of the user's (handed to the plug-in through "samplepath.txt"),
# then plays the demo phrase through the installed plug-in with the VST3 host and through the
# engine alone, and prints the WAV files' paths.
# TOLVANI_BUILD_DIR overrides the build folder, TOLVANI_SAMPLE_DIR the sample folder and
# TOLVANI_DEMO_DIR the folder of the WAV file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only what this script runs: the bundle, the demo-set maker, the VST3 host and the engine's render tool.
bash scripts/build.sh release TolvaniPiano2_VST3 tolvani_make_demo_set tolvani_vst3_host tolvani_render_phrase
build="${TOLVANI_BUILD_DIR:-build/release}"

bundle_name="tolvani piano 2.vst3"
built_bundle="$build/plugin/TolvaniPiano2_artefacts/Release/VST3/$bundle_name"
installed_bundle="$HOME/.vst3/$bundle_name"
mkdir -p "$HOME/.vst3"
rm -rf "$installed_bundle"
cp -R "$built_bundle" "$installed_bundle"
echo "Plug-in installed: $installed_bundle"

samples="$(realpath -m "${TOLVANI_SAMPLE_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/tolvani/tolvani piano 2/samples}")"
description="$("$build/tools/tolvani_make_demo_set" "$samples")"
# The plug-in adopts the folder the next time it lists the sample sets, and deletes this file.
data="$HOME/.config/Application Support/tolvani/tolvani piano 2"
mkdir -p "$data"
printf '%s' "$samples" > "$data/samplepath.txt"
echo "Demo sample set installed: $samples"

out="${TOLVANI_DEMO_DIR:-$PWD/build/demo}"
mkdir -p "$out"
wav="$("$build/tools/host/tolvani_vst3_host" render "$installed_bundle" --demo "$out/demo-phrase.wav")"
echo "Demo phrase played through the installed plug-in: $wav"

# The same phrase straight through the sound engine, without the plug-in around it.
"$build/tools/host/tolvani_vst3_host" write-demo-midi "$out/demo-phrase.mid"
engine_wav="$("$build/tools/tolvani_render_phrase" "$description" "$out/demo-phrase.mid" "$out/engine-phrase.wav")"
echo "Demo phrase rendered through the engine: $engine_wav"
