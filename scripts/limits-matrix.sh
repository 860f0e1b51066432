#!/usr/bin/env bash
# Runs watermarking under resource limits on a generated model of about 1M triangles in each
# format, through the command and through the C export (from Python's ctypes), and fails on
# any run that aborts, ends with a code other than success or "out of memory" (-7; the command
# exits 3 for it) or a write failure where one is caused (-6), or leaves a temporary file or,
# on failure, an output behind.
#   scripts/limits-matrix.sh [BUILD_DIR] [quick|full]
# quick (ctest): address space 300 and 700 MB, a process limit of 3 and a file-size limit
# of 100 kB. full: address space 200 to 1000 MB in steps of 100 MB, and the same two limits.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
mode="${2:-quick}"
cli="$build/emwatermark"
attack="$build/emw_attack"
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
id=10110011100011110000111110000011

if [[ "$mode" == full ]]; then
  limits=(200 300 400 500 600 700 800 900 1000)
else
  limits=(300 700)
fi

mkdir -p "$work/models"
for format in ply stl obj; do
  "$attack" make terrain 708 "$work/models/m.$format" >/dev/null
done
chmod 644 "$work"/models/*

host="$build/tests/emw_export_embed" # a C host of the shared library

failures=0
runs=0
# check LABEL CODE ACCEPTED... : CODE must be one of ACCEPTED; the run folder holds only the
# logs and, on success, the output.
check() {
  local label=$1 code=$2 dir=$3 output=$4
  shift 4
  runs=$((runs + 1))
  local ok=0 accepted
  for accepted in "$@"; do
    [[ "$code" == "$accepted" ]] && ok=1
  done
  local left
  left=$(cd "$dir" && ls -A | grep -v -x -e EMwatermark.txt -e empts.txt -e emNormal.txt \
    -e "$output" || true)
  if [[ $ok == 0 || -n "$left" ]]; then
    echo "FAIL $label: code $code (expected one of $*), left: ${left:-nothing}"
    failures=$((failures + 1))
  else
    echo "ok   $label: code $code"
  fi
}

# run_case LABEL LIMIT_OPTIONS... -- : the command and the export under the same limits.
run_case() {
  local label=$1 format=$2 accepted_cli=$3 accepted_export=$4
  shift 4
  local dir="$work/run"
  rm -rf "$dir" && mkdir -m 777 "$dir"
  local code
  (cd "$dir" && "$@" "$cli" embed --quiet "$work/models/m.$format" "$id" "o.$format" \
    >/dev/null 2>&1)
  code=$?
  [[ $code == 0 && ! -f "$dir/o.$format" ]] && code="0-without-output"
  check "command $label $format" "$code" "$dir" "o.$format" $accepted_cli
  rm -rf "$dir" && mkdir -m 777 "$dir"
  code=$(cd "$dir" && "$@" "$host" "$work/models/m.$format" "$id" "o.$format" 2>"$work/stderr" |
    sed -n 's/^code=//p')
  [[ -z "$code" ]] && code="none (the process died: $(tail -n 1 "$work/stderr"))"
  [[ $code == 0 && ! -f "$dir/o.$format" ]] && code="0-without-output"
  check "export  $label $format" "$code" "$dir" "o.$format" $accepted_export
}

# A process limit binds only a user without the right to exceed it: not root.
as_user=()
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

for format in ply stl obj; do
  for mb in "${limits[@]}"; do
    run_case "as=${mb}MB" "$format" "0 3" "0 -7" prlimit --as=$((mb * 1000000))
  done
  run_case "nproc=3" "$format" "0 3" "0 -7" "${as_user[@]}" prlimit --nproc=3
  # Every output is far above 100 kB: the write fails, and the signal kills nobody.
  run_case "fsize=100kB" "$format" "1" "-6" prlimit --fsize=100000
done

echo "$runs runs, $failures failed"
[[ $failures == 0 ]]
