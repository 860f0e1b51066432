#!/usr/bin/env bash
# Builds one libFuzzer target with clang-14 into build-fuzz/ and runs it.
#   scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER_OPTIONS...]
# TARGET is a name given to emw_add_fuzzer in fuzz/CMakeLists.txt (obj, ...). The run starts
# from the committed seeds in fuzz/corpus/TARGET and keeps what it finds in
# build-fuzz/corpus/TARGET; crashing inputs land in build-fuzz/artifacts/TARGET/. The run stops
# after SECONDS (default 60), or at the first finding. Extra options go to libFuzzer, e.g.
# -fork=4 for four processes.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER_OPTIONS...]}"
seconds="${2:-60}"
shift
(($#)) && shift

scripts/setup.sh --ci
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DEMWATERMARK_FUZZ=ON -DEMWATERMARK_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j4 --target "emw_fuzz_${target}"

corpus="build-fuzz/corpus/${target}"
artifacts="build-fuzz/artifacts/${target}"
mkdir -p "$corpus" "$artifacts"
options=(-max_total_time="$seconds" -artifact_prefix="$artifacts/" -print_final_stats=1)
# A fast path's target shares the words of its format's (stl_fast: stl.dict).
dict="fuzz/${target%_fast}.dict"
[[ -f "$dict" ]] && options+=(-dict="$dict")
# VTK is not instrumented, and its singletons live until exit.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "build-fuzz/fuzz/emw_fuzz_${target}" "${options[@]}" "$@" "$corpus" "fuzz/corpus/${target}"
