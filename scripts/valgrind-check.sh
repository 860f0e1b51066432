#!/usr/bin/env bash
# Runs `emwatermark embed` once per format (the bundled samples) under valgrind's memcheck and
# fails on any memory error: invalid reads or writes, uses of uninitialised values, bad
# frees. Leaks are not looked for (VTK's singletons live until exit).
#   scripts/valgrind-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/setup.sh --ci
scripts/build.sh "$build" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bin="$(cd "$build" && pwd)"
"$bin/emw_make_samples" "$work" >/dev/null
watermark=10110011100011110000111110000011
status=0
for input in bumpy-torus.stl cylinder-part.ply terrain-scan.obj; do
  output="$work/marked-$input"
  log="$work/$input.valgrind"
  if (cd "$work" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=no \
        --log-file="$log" "$bin/emwatermark" embed "$input" "$watermark" "$output" \
        >/dev/null); then
    echo "$input: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log")"
  else
    echo "$input: FAILED"
    cat "$log"
    status=1
  fi
  [[ -s "$output" ]] || { echo "$input: no output written"; status=1; }
done
exit "$status"
