#!/usr/bin/env bash
# How much of a watermark survives: embeds one ID into generated models of several kinds,
# attacks each watermarked copy, reads it back with `emwatermark extract`, and prints a Markdown
# table: per attack and model, the codeword bits read wrong (of 38; "-" when no marks were
# found) and the verdict ("ID" = the embedded ID came back, "WRONG ID" = another ID was
# reported as found, which must never happen).
#   scripts/robustness.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cli="$build/emwatermark"
attack="$build/emw_attack"
if [[ ! -x "$cli" || ! -x "$attack" ]]; then
  scripts/build.sh "$build" >/dev/null
fi
if ! command -v assimp >/dev/null; then
  echo "robustness: the format conversions need assimp (scripts/setup.sh --test)" >&2
  exit 1
fi
cli=$(realpath "$cli")
attack=$(realpath "$attack")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

id=10110011100011110000111110000011
codeword=$("$attack" codeword "$id")

# kind:size:file (scanned, CAD and organic shapes in STL, PLY and OBJ)
models=(terrain:150:terrain-scan.stl grid:110:flat-grid.ply cylinder:120:cylinder-part.ply
        torus:90:bumpy-torus.obj terrain:320:large-scan.obj torus:160:organic.stl)
attacks=(none to-stl to-ply to-obj similarity renumber shuffle quantize-16 quantize-12
         quantize-10 noise-0.01 noise-0.05 noise-0.1 crop invert-meshlab invert-swap13
         smooth-1 smooth-3 meshlab-smooth-1 meshlab-smooth-3 merge-1e-4)

# Bits of the codeword read that differ from the embedded one ("?" counts as wrong).
bits_wrong() {
  local read=$1 wrong=0 i
  for ((i = 0; i < 38; i++)); do
    [[ "${read:i:1}" == "${codeword:i:1}" ]] || wrong=$((wrong + 1))
  done
  echo "$wrong"
}

json_field() { # the value of a string field of the one-line JSON object, or null
  sed -n "s/.*\"$1\":\(\"[^\"]*\"\|null\).*/\1/p" <<<"$2" | tr -d '"'
}

# Runs one attack on a watermarked model; prints the attacked file's path, or nothing when
# the attack does not apply (a conversion to the model's own format).
run_attack() {
  local name=$1 marked=$2 ext=${2##*.} out
  case "$name" in
  none) echo "$marked" ;;
  to-*)
    [[ "${name#to-}" == "$ext" ]] && return 0
    out="$work/attacked.${name#to-}"
    assimp export "$marked" "$out" >"$work/assimp.log" 2>&1 || return 1
    echo "$(basename "$marked") -> ${name#to-}: $("$attack" corners "$marked" "$out")" \
      >>"$work/corners.txt" || true
    echo "$out"
    ;;
  quantize-*) out="$work/attacked.$ext" && "$attack" quantize "${name#quantize-}" "$marked" "$out" && echo "$out" ;;
  noise-*) out="$work/attacked.$ext" && "$attack" noise "${name#noise-}" "$marked" "$out" && echo "$out" ;;
  invert-*) out="$work/attacked.$ext" && "$attack" invert "${name#invert-}" "$marked" "$out" && echo "$out" ;;
  meshlab-smooth-*) out="$work/attacked.$ext" && "$attack" smooth-meshlab "${name#meshlab-smooth-}" "$marked" "$out" && echo "$out" ;;
  smooth-*) out="$work/attacked.$ext" && "$attack" smooth "${name#smooth-}" "$marked" "$out" && echo "$out" ;;
  merge-*) out="$work/attacked.$ext" && "$attack" merge "${name#merge-}" "$marked" "$out" && echo "$out" ;;
  *) out="$work/attacked.$ext" && "$attack" "$name" "$marked" "$out" && echo "$out" ;;
  esac
}

header="| attack |"
rule="|---|"
declare -A cell
for model in "${models[@]}"; do
  IFS=: read -r kind size file <<<"$model"
  "$attack" make "$kind" "$size" "$work/$file"
  marked="$work/marked-$file"
  (cd "$work" && "$cli" embed "$file" "$id" "marked-$file" >/dev/null)
  header+=" $file |"
  rule+="---|"
  for name in "${attacks[@]}"; do
    attacked=$(run_attack "$name" "$marked") || { cell[$name,$file]="attack failed"; continue; }
    if [[ -z "$attacked" ]]; then
      cell[$name,$file]="n/a"
      continue
    fi
    json=$("$cli" extract "$attacked" --json 2>/dev/null) || true
    verdict=$(json_field verdict "$json")
    read=$(json_field codewordRead "$json")
    found=$(json_field watermark "$json")
    wrong="-"
    [[ -n "$read" && "$read" != null ]] && wrong=$(bits_wrong "$read")
    case "$verdict" in
    found) [[ "$found" == "$id" ]] && verdict="ID" || verdict="WRONG ID" ;;
    "") verdict="error" ;;
    esac
    cell[$name,$file]="$wrong $verdict"
  done
done

echo "$header"
echo "$rule"
for name in "${attacks[@]}"; do
  row="| $name |"
  for model in "${models[@]}"; do
    IFS=: read -r _ _ file <<<"$model"
    row+=" ${cell[$name,$file]} |"
  done
  echo "$row"
done
echo
echo "Corner order after each assimp conversion (triangles of the watermarked model found in"
echo "the converted one with the same first corner / rotated / reversed / missing):"
sed 's/^/    /' "$work/corners.txt"
