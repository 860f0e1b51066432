#!/usr/bin/env bash
# Builds the C# host with mono's mcs and runs it against the library: embed into a path
# beyond ASCII, read back, and the JSON document byte for byte as the command prints it.
#   csharp-test.sh SOURCE_DIR LIBRARY COMMAND SAMPLE_MAKER
# Exits 77 (skipped) when mono is not installed.
set -euo pipefail
if ! command -v mcs >/dev/null || ! command -v mono >/dev/null; then
  echo "skipped: mono is not installed (scripts/setup.sh --test installs mono-mcs)"
  exit 77
fi
source_dir=$(realpath "$1")
library=$(realpath "$2")
command=$(realpath "$3")
maker=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mcs -nologo -warnaserror -out:"$work/EMwatermarkHost.exe" "$source_dir/hosts/csharp/EMwatermarkHost.cs"
mkdir -p "$work/samples" "$work/run"
"$maker" "$work/samples" >/dev/null
export LD_LIBRARY_PATH="$(dirname "$library")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
host() { mono "$work/EMwatermarkHost.exe" "$@"; }
cd "$work/run"
id=10110011100011110000111110000011
marked="$work/run/marked 模型 𝄞.ply"
host embed ../samples/cylinder-part.ply "$id" "$marked" >plain.txt
tail -1 plain.txt
[[ -f "$marked" ]] || { echo "csharp-test: no output at $marked" >&2; exit 1; }
# The options export: the same lines through the callback, the logs in their folder only, the
# same model bytes.
mkdir "$work/options"
(cd "$work/options" && host embed-options "$work/logs 日志" ../samples/cylinder-part.ply "$id" \
  marked.ply >lines.txt)
tail -1 "$work/options/lines.txt"
cmp <(sed '$d' plain.txt) <(sed '$d' "$work/options/lines.txt") ||
  { echo "csharp-test: the callback's lines differ from the console's" >&2; exit 1; }
cmp "$marked" "$work/options/marked.ply" || { echo "csharp-test: the outputs differ" >&2; exit 1; }
for log in EMwatermark.txt emNormal.txt empts.txt; do
  cmp "$log" "$work/logs 日志/$log" || { echo "csharp-test: $log differs" >&2; exit 1; }
  [[ ! -e "$work/options/$log" ]] || { echo "csharp-test: $log in the working folder" >&2; exit 1; }
done
# The fingerprint key under a name beyond ASCII: the copy is the command's embed --key.
key="$work/密钥 𝄞.key"
"$command" key new "$key" >/dev/null
for strength in 0 2e-4; do
  option=()
  [[ "$strength" == 0 ]] || option=(--strength "$strength")
  host embed-keyed "$key" "$strength" ../samples/cylinder-part.ply "$id" "keyed-$strength.ply" |
    grep -qx "AddWatermarkToModelWithOptions32: 0"
  "$command" embed --quiet ../samples/cylinder-part.ply "$id" "command-$strength.ply" \
    --key "$key" "${option[@]}"
  cmp "keyed-$strength.ply" "command-$strength.ply" ||
    { echo "csharp-test: the keyed copy (strength $strength) is not the command's" >&2; exit 1; }
done
if cmp -s keyed-0.ply "$marked"; then
  echo "csharp-test: the key moved no point" >&2
  exit 1
fi
refused_keys=("missing.key" "$key" "$key")
refused_strengths=(0 -1e-4 0.02)
for i in 0 1 2; do
  if host embed-keyed "${refused_keys[i]}" "${refused_strengths[i]}" ../samples/cylinder-part.ply \
    "$id" r.ply >refused-key.txt 2>&1; then
    echo "csharp-test: embed-keyed ${refused_keys[i]} ${refused_strengths[i]} was not refused" >&2
    exit 1
  fi
  grep -qx "AddWatermarkToModelWithOptions32: -1" refused-key.txt
  [[ ! -e r.ply ]] || { echo "csharp-test: a refused key wrote a copy" >&2; exit 1; }
done
read_back=$(host extract "$marked")
echo "$read_back"
[[ "$read_back" == "ExtractWatermarkFromModel32: 0 $id" ]] || exit 1
host report "$marked" >report.json
"$command" extract --json "$marked" >command.json
cmp report.json command.json || { echo "csharp-test: the documents differ" >&2; exit 1; }
if host embed missing.stl "$id" out.stl >refused.txt 2>&1; then
  echo "csharp-test: a missing model was not refused" >&2
  exit 1
fi
grep -q "AddWatermarkToModel32: -3" refused.txt
echo "csharp-test: embedded (plain, with options and with a key), read back and reported through P/Invoke"
