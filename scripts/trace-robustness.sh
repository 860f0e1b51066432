#!/usr/bin/env bash
# Who leaked it, after the edits a leaker makes: issues 1000 IDs for each sample model, embeds
# one of them, attacks the copy (build/emw_edit, build/emw_attack, Debian's `assimp export`),
# traces it with `emwatermark trace --json` and prints a Markdown table: per attack and model,
# "ID" when the recipient was named (with the false-accusation probability), "nobody" when no
# one was, "WRONG ID" when another recipient was named (which must never happen). The rows
# after the attacks must name nobody: the unmarked original, a copy marked with an ID that was
# never issued, and another model's copy of the very ID.
#   scripts/trace-robustness.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [[ ! -x "$build/emwatermark" || ! -x "$build/emw_attack" || ! -x "$build/emw_edit" ]]; then
  scripts/build.sh "$build" >/dev/null
fi
if ! command -v assimp >/dev/null; then
  echo "trace-robustness: the exports need assimp (scripts/setup.sh --test)" >&2
  exit 1
fi
cli=$(realpath "$build/emwatermark")
attack=$(realpath "$build/emw_attack")
edit=$(realpath "$build/emw_edit")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1000 issued IDs; the 418th is the leaker's.
# shellcheck source=scripts/tools/issued-ids.sh
source scripts/tools/issued-ids.sh
issue_ids "$work"

# kind:size:file, the sample models' shapes
models=(terrain:90:terrain-scan.obj torus:60:bumpy-torus.stl cylinder:96:cylinder-part.ply)
attacks=(none decimate-quadric-90 decimate-quadric-70 decimate-pro-90 decimate-pro-70 smooth-1
         smooth-3 noise-0.1 noise-0.5 quantize-12 crop-lower crop-upper invert
         similarity decimate-quadric-70+similarity smooth-3+similarity noise-0.5+similarity
         crop-lower+similarity invert+similarity decimate-quadric-90+similarity+assimp-obj
         invert+similarity+assimp-stl smooth-3+assimp-ply)
negatives=(unmarked id-not-issued id-not-issued+decimate-quadric-70 other-model)

json_field() { # the first value of a field in the one-line JSON object, without quotes
  grep -o "\"$1\":\(\"[^\"]*\"\|[^,}]*\)" <<<"$2" | head -1 | sed 's/^"[^"]*"://' | tr -d '"'
}

# Applies one step to $1, writing $2.
step() {
  local name=$1 in=$2 out=$3
  case "$name" in
  decimate-quadric-* | decimate-pro-*) "$edit" "${name%-*}" "${name##*-}" "$in" "$out" ;;
  smooth-*) "$edit" smooth "${name#smooth-}" "$in" "$out" ;;
  crop-* | invert) "$edit" "$name" "$in" "$out" ;;
  noise-*) "$attack" noise "${name#noise-}" "$in" "$out" ;;
  quantize-*) "$attack" quantize "${name#quantize-}" "$in" "$out" ;;
  similarity) "$attack" similarity "$in" "$out" ;;
  assimp-*) assimp export "$in" "$out" >"$work/assimp.log" 2>&1 ;;
  esac
}

# Runs the steps of an attack ("a+b+c") on a copy; prints the last file written.
run_steps() {
  local steps=$1 current=$2 ext=${2##*.} k=0 name out
  IFS=+ read -ra names <<<"$steps"
  for name in "${names[@]}"; do
    [[ "$name" == none ]] && continue
    k=$((k + 1))
    out="$work/step$k.$ext"
    [[ "$name" == assimp-* ]] && out="$work/step$k.${name#assimp-}"
    step "$name" "$current" "$out" || return 1
    current=$out
  done
  echo "$current"
}

trace_cell() { # suspect original [negative]
  local json verdict label p
  json=$("$cli" trace "$1" --original "$2" --ids "$work/ids.txt" --json 2>/dev/null) || true
  verdict=$(json_field verdict "$json")
  p=$(json_field falseAccusationProbability "$json")
  # The figures of the copies that carry no issued ID, for the line under the table.
  [[ "${3:-}" == negative ]] && echo "$p $(json_field otherCodewordChance "$json")" \
    "$(json_field unrelatedOrderChance "$json")" >>"$work/negative-figures"
  case "$verdict" in
  identified)
    [[ "$(json_field watermark "$json")" == "$leaker" ]] && echo "ID $p" || echo "WRONG ID $p" ;;
  not-identified) echo "nobody $p" ;;
  *) echo "error" ;;
  esac
}

header="| attack |"
rule="|---|"
declare -A cell
previous=""
for model in "${models[@]}"; do
  IFS=: read -r kind size file <<<"$model"
  "$attack" make "$kind" "$size" "$work/$file"
  (cd "$work" && "$cli" embed "$file" "$leaker" "marked-$file" >/dev/null &&
    "$cli" embed "$file" "$foreign" "foreign-$file" >/dev/null)
  header+=" $file |"
  rule+="---|"
  for name in "${attacks[@]}"; do
    suspect=$(run_steps "$name" "$work/marked-$file") || { cell[$name,$file]="attack failed"; continue; }
    cell[$name,$file]=$(trace_cell "$suspect" "$work/$file")
  done
  cell[unmarked,$file]=$(trace_cell "$work/$file" "$work/$file" negative)
  cell[id-not-issued,$file]=$(trace_cell "$work/foreign-$file" "$work/$file" negative)
  suspect=$(run_steps decimate-quadric-70 "$work/foreign-$file")
  cell[id-not-issued+decimate-quadric-70,$file]=$(trace_cell "$suspect" "$work/$file" negative)
  previous=${previous:-${models[-1]##*:}}
  [[ "$previous" != "${models[-1]##*:}" ]] &&
    cell[other-model,$file]=$(trace_cell "$work/marked-$previous" "$work/$file" negative)
  previous=$file
done
# The first model's other-model row needs the last model's copy, made only now.
first=${models[0]##*:}
cell[other-model,$first]=$(trace_cell "$work/marked-${models[-1]##*:}" "$work/$first" negative)

echo "$header"
echo "$rule"
for name in "${attacks[@]}" "${negatives[@]}"; do
  row="| $name |"
  for model in "${models[@]}"; do
    row+=" ${cell[$name,${model##*:}]} |"
  done
  echo "$row"
done
print_negative_figures "$work/negative-figures"
