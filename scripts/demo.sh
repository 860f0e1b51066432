#!/usr/bin/env bash
# Sets up, builds, and watermarks a bundled sample model with `emwatermark embed`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null
mkdir -p out/samples
build/emw_make_samples out/samples >/dev/null
cd out
../build/emwatermark embed samples/bumpy-torus.stl 10110011100011110000111110000011 \
  bumpy-torus-marked.stl
echo "output: $(pwd)/bumpy-torus-marked.stl (run logs in $(pwd))"
