#!/usr/bin/env bash
# Builds one libFuzzer target into build-fuzz/ (clang-14, ASan + UBSan) and runs it.
#   scripts/fuzz.sh TARGET SECONDS [SEED_DIR...]
# Targets are named fuzz_<what>_<format>; seeds default to fuzz/corpus/<format>/, and
# fuzz/<format>.dict is used when it exists. Inputs the fuzzer finds go to
# build-fuzz/corpus/TARGET/, crashes, hangs and out-of-memory inputs to
# build-fuzz/findings/TARGET/. FUZZ_WORKERS (default 1) runs that many processes; FUZZ_SEED
# fixes the fuzzer's random seed.
# Exits non-zero when the fuzzer found something.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/fuzz.sh TARGET SECONDS [SEED_DIR...]"
target="${1:?$usage}"
seconds="${2:?$usage}"
shift 2
format="${target##*_}"
seeds=("$@")
((${#seeds[@]})) || seeds=("fuzz/corpus/$format")

scripts/setup.sh --test
if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEMWATERMARK_FUZZ=ON -DEMWATERMARK_BUILD_TESTS=OFF >/dev/null
fi
cmake --build build-fuzz --target "$target" -j4 >/dev/null

work="build-fuzz/corpus/$target"
findings="build-fuzz/findings/$target"
mkdir -p "$work" "$findings"
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=0
         -print_final_stats=1 -artifact_prefix="$findings/")
[[ -f "fuzz/$format.dict" ]] && options+=(-dict="fuzz/$format.dict")
workers="${FUZZ_WORKERS:-1}"
((workers > 1)) && options+=(-fork="$workers")
[[ -n "${FUZZ_SEED:-}" ]] && options+=(-seed="$FUZZ_SEED")
# VTK's singletons live until exit: leaks are not looked for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"build-fuzz/fuzz/$target" "${options[@]}" "$work" "${seeds[@]}"
