#!/usr/bin/env bash
# Builds and runs the pipeline benchmark. The models are generated once and cached in
# build/bench-models; the table goes to standard output, progress to standard error.
#   scripts/bench.sh [--sizes 100k,1M,4M] [--formats stl,ply,obj] [--repeat N] [--copies K]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench >&2
scripts/build.sh build >&2
exec build/bench/emw_bench "$@"
