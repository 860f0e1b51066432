#!/usr/bin/env bash
# Builds and runs the batch benchmark: per copy against `cp` of its bytes, the single call
# against its floor, --jobs against one job, each goal a ratio with PASS or FAIL. The models
# are those of scripts/bench.sh (build/bench-models, generated when missing). Its threads and
# --jobs rows follow the processors it is given:
#   taskset -c 0-3 scripts/bench-copies.sh [--sizes 1M,4M] [--formats ply,stl] [--repeat N]
#                                          [--copies K] [--ids N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench >&2
scripts/build.sh build >&2
exec build/bench/emw_copies_bench "$@"
