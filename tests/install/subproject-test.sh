#!/usr/bin/env bash
# Configures a project that adds EMwatermark with add_subdirectory and checks what it would
# build: the library, the command and the host, none of the tests, benchmark or tools.
#   subproject-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$here/subproject" -B "$work" -DEMW_SOURCE_DIR="$source_dir" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; exit 1; }
# The targets of the default build, one per line.
targets=$(cmake --build "$work" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort)
status=0
for wanted in EMwatermark EMwatermarkStatic emwatermark emw_host; do
  grep -qx "$wanted" <<<"$targets" || { echo "subproject-test: no target $wanted" >&2; status=1; }
done
for unwanted in emw_unit_tests emw_make_samples emw_bench emw_attack emw_fixtures; do
  if grep -qx "$unwanted" <<<"$targets"; then
    echo "subproject-test: the parent project builds $unwanted" >&2
    status=1
  fi
done
if grep -q "add_test\|emw_" "$work/emwatermark/CTestTestfile.cmake" 2>/dev/null; then
  echo "subproject-test: the parent project registers EMwatermark's tests" >&2
  status=1
fi
((status == 0)) && echo "subproject-test: builds $(tr '\n' ' ' <<<"$targets")"
exit $status
