#!/usr/bin/env bash
# Sets up, builds, and shows the round trip on a bundled sample model: embed a watermark with
# `emwatermark embed`, read it back with `extract`, and check it with `verify`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null
mkdir -p out/samples
build/emw_make_samples out/samples >/dev/null
cd out
id=10110011100011110000111110000011
echo "\$ emwatermark embed samples/bumpy-torus.stl $id bumpy-torus-marked.stl"
../build/emwatermark embed samples/bumpy-torus.stl "$id" bumpy-torus-marked.stl
echo "\$ emwatermark extract bumpy-torus-marked.stl"
../build/emwatermark extract bumpy-torus-marked.stl
echo "\$ emwatermark verify bumpy-torus-marked.stl $id"
../build/emwatermark verify bumpy-torus-marked.stl "$id"
echo "output: $(pwd)/bumpy-torus-marked.stl (run logs in $(pwd); keep them: never ship them with a copy)"
