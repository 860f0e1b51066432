#!/usr/bin/env bash
# The leaker's table: 1000 issued IDs per model (the sample shapes, a generated terrain of
# 250k points, a torus of 51k and a cylinder part of 50k, and any model given), the 418th the
# leaker's; each attack's copy read blind (`extract`) and traced (`trace --json`, with --key
# when given: the copies then carry the geometric layer at the default strength, or at
# --strength S). --key-file K uses the key K (and implies --key): the same key gives the same
# copies and so the same table; else a new key per run. Cells: "blind/trace", the trace's "ID by LAYER",
# "nobody" or "WRONG ID" ("framable": the corner orders read that ID's codeword, but other
# issued IDs could have made it together); for the collusions, "colluder" or "INNOCENT".
# Negative rows must name
# nobody; the smallest probability any of them reached is printed under the table.
#   scripts/leak-robustness.sh [--key] [--key-file K] [--strength S] [--quick] [BUILD_DIR] [MODEL...]
set -euo pipefail
cd "$(dirname "$0")/.."
use_key=0 quick=0 key_file="" strength=()
while [[ "${1:-}" == --* ]]; do
  case "$1" in
  --key) use_key=1 ;;
  --quick) quick=1 ;;
  --key-file) use_key=1; key_file=$(realpath "$2"); shift ;;
  --strength) strength=(--strength "$2"); shift ;;
  *) echo "leak-robustness.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
build="${1:-build}"; shift || true
cli=$(realpath "$build/emwatermark"); attack=$(realpath "$build/emw_attack"); edit=$(realpath "$build/emw_edit")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
source scripts/tools/issued-ids.sh
issue_ids "$work"
colluders=($(sed -n '100p;200p;300p;400p' "$work/ids.txt" | cut -d, -f1))
keyargs=()
if ((use_key)); then
  keyargs=(--key "$work/k.key")
  if [[ -n "$key_file" ]]; then
    cp "$key_file" "$work/k.key"
    # The wrong key, fixed too: the SHA-256 of the key.
    /usr/bin/python3 -c 'import hashlib,sys; open(sys.argv[2],"wb").write(hashlib.sha256(open(sys.argv[1],"rb").read()).digest())' \
      "$work/k.key" "$work/wrong.key"
  else "$cli" key new "$work/k.key" >/dev/null; "$cli" key new "$work/wrong.key" >/dev/null; fi
fi

models=(terrain:90:terrain-scan.obj torus:60:bumpy-torus.stl cylinder:96:cylinder-part.ply)
((quick)) || models+=(terrain:500:terrain-250k.ply torus:160:torus-51k.ply cylinder:224:cylinder-50k.ply)
for m in "$@"; do models+=("file:$(realpath "$m"):$(basename "$m")"); done
attacks=(none canonical rotate-random renumber+shuffle+canonical strip-fans
  decimate-quadric-50 decimate-quadric-70 decimate-quadric-90 decimate-pro-50 decimate-pro-70 decimate-pro-90
  subdivide smooth-3 smooth-10 taubin noise-0.1 noise-0.3 noise-0.5 quantize-10 quantize-12 crop-lower
  similarity decimate-quadric-70+noise-0.1+canonical+similarity smooth-3+crop-lower+canonical)
collusions=(average-2 average-3 average-4 random-points-2 random-points-3 random-points-4 halves-2 halves-3
  halves-4 regions-2 regions-3 regions-4 majority-3)
negatives=(unmarked wrong-key id-not-issued other-model)

field() { grep -o "\"$1\":\(\"[^\"]*\"\|[^,}]*\)" <<<"$2" | head -1 | sed 's/^"[^"]*"://' | tr -d '"'; }
step() {
  local n=$1 in=$2 out=$3
  case "$n" in
  decimate-quadric-* | decimate-pro-*) "$edit" "${n%-*}" "${n##*-}" "$in" "$out" ;;
  smooth-*) "$edit" smooth "${n#smooth-}" "$in" "$out" ;;
  crop-*) "$edit" "$n" "$in" "$out" ;;
  noise-*) "$attack" noise "${n#noise-}" "$in" "$out" ;;
  quantize-*) "$attack" quantize "${n#quantize-}" "$in" "$out" ;;
  renumber | shuffle | similarity | canonical | rotate-random | strip-fans | subdivide | taubin) "$attack" "$n" "$in" "$out" ;;
  esac >/dev/null 2>&1
}
run_steps() {
  local cur=$1 k=0 n
  IFS=+ read -ra ns <<<"$2"
  for n in "${ns[@]}"; do [[ $n == none ]] && continue; k=$((k + 1)); step "$n" "$cur" "$work/s$k.ply" || return 1; cur=$work/s$k.ply; done
  echo "$cur"
}
blind() { local j; j=$("$cli" extract --json "$1" 2>/dev/null) || true; local w; w=$(field watermark "$j")
  local v; v=$(field verdict "$j")
  if [[ "$v" == found && "$w" == "$leaker" ]]; then echo found; elif [[ "$v" == found ]]; then echo "found other"; else echo "${v:-error}"; fi; }
trace() { # suspect original [kind] [key...]
  local s=$1 o=$2 kind=${3:-attack}; shift 3 || shift $#
  local j; j=$("$cli" trace "$s" --original "$o" --ids "$work/ids.txt" "$@" --json 2>/dev/null) || true
  local acc; acc=$(grep -o '"accused":\[.*' <<<"$j")
  local ws; ws=$(grep -o '"watermark":"[01]*"' <<<"$acc" | cut -d'"' -f4)
  local ls; ls=$(grep -o '"layer":"[a-z-]*"' <<<"$acc" | head -1 | cut -d'"' -f4)
  if [[ "$kind" == negative || "$kind" == wrong-key ]]; then
    local pc pg; pc=$(field falseAccusationProbability "$j")
    pg=$(grep -o '"geometric":{.*"best":{[^}]*' <<<"$j" | grep -o 'falseAccusationProbability":[^,}]*' | tail -1 | cut -d: -f2)
    # The wrong key's copy is the leaker's: its corner orders are no negative.
    [[ "$kind" == wrong-key ]] && pc=1
    echo "$pc ${pg:-1}" >>"$work/neg"
  fi
  if [[ -z "$ws" ]]; then
    # IDs the corner orders read but did not name: others could have made the codeword.
    local fr; fr=$(grep -o '"framable":\[{"watermark":"[01]*"' <<<"$j" | grep -o '[01]\{32\}')
    if [[ -z "$fr" ]]; then echo nobody
    elif [[ "$kind" == collusion && " ${cur_colluders[*]} " != *" $fr "* ]]; then echo "nobody (innocent's codeword read, framable)"
    elif [[ "$fr" == "$leaker" || " ${cur_colluders[*]:-} " == *" $fr "* ]]; then echo "nobody (read, framable)"
    else echo "nobody (other's codeword read, framable)"; fi
    return
  fi
  if [[ "$kind" == collusion ]]; then
    for w in $ws; do [[ " ${cur_colluders[*]} " == *" $w "* ]] || { echo "INNOCENT"; return; }; done
    echo "colluder by $ls"; return
  fi
  for w in $ws; do [[ "$w" != "$leaker" ]] && { echo "WRONG ID"; return; }; done
  echo "ID by $ls"
}
declare -A cell; header="| attack |"; rule="|---|"
for model in "${models[@]}"; do
  IFS=: read -r kind size file <<<"$model"
  if [[ $kind == file ]]; then cp "$size" "$work/$file"; else "$attack" make "$kind" "$size" "$work/$file"; fi
  ext=${file##*.}
  (cd "$work" && "$cli" embed "$file" "$leaker" "marked.$ext" "${keyargs[@]}" "${strength[@]}" >/dev/null 2>&1 &&
    "$cli" embed "$file" "$foreign" "foreign.$ext" "${keyargs[@]}" "${strength[@]}" >/dev/null 2>&1)
  for k in 0 1 2 3; do (cd "$work" && "$cli" embed "$file" "${colluders[$k]}" "col$k.$ext" "${keyargs[@]}" "${strength[@]}" >/dev/null 2>&1); done
  header+=" $file |"; rule+="---|"
  for a in "${attacks[@]}"; do
    s=$(run_steps "$work/marked.$ext" "$a") || { cell[$a,$file]="attack failed"; continue; }
    cell[$a,$file]="$(blind "$s") / $(trace "$s" "$work/$file" attack "${keyargs[@]}")"
  done
  for c in "${collusions[@]}"; do
    how=${c%-*}; n=${c##*-}; ins=(); cur_colluders=()
    for ((k = 0; k < n; k++)); do ins+=("$work/col$k.$ext"); cur_colluders+=("${colluders[$k]}"); done
    if "$attack" collude "$how" "$work/c.ply" "${ins[@]}" >/dev/null 2>&1; then
      [[ $how != majority ]] && "$attack" canonical "$work/c.ply" "$work/c.ply" >/dev/null 2>&1
      cell[$c,$file]="$(blind "$work/c.ply") / $(trace "$work/c.ply" "$work/$file" collusion "${keyargs[@]}")"
    else cell[$c,$file]="attack failed"; fi
  done
  cell[unmarked,$file]="$(blind "$work/$file") / $(trace "$work/$file" "$work/$file" negative "${keyargs[@]}")"
  if ((use_key)); then cell[wrong-key,$file]="- / $(trace "$work/marked.$ext" "$work/$file" wrong-key --key "$work/wrong.key")"
    # with the wrong key the corner orders still name the leaker; the row judges the geometric layer
  else cell[wrong-key,$file]="(no key)"; fi
  cell[id-not-issued,$file]="$(blind "$work/foreign.$ext") / $(trace "$work/foreign.$ext" "$work/$file" negative "${keyargs[@]}")"
  [[ -n "${prev:-}" ]] && cell[other-model,$file]="- / $(trace "$prev" "$work/$file" negative "${keyargs[@]}")"
  cp "$work/marked.$ext" "$work/prev-marked-$file.$ext"; prev=$work/prev-marked-$file.$ext
  [[ -z "${first_file:-}" ]] && { first_file=$file; first_original=$work/original-$file; cp "$work/$file" "$first_original"; }
done
# The first model's other-model row: the last model's copy.
cell[other-model,$first_file]="- / $(trace "$prev" "$first_original" negative "${keyargs[@]}")"
echo "$header"; echo "$rule"
for a in "${attacks[@]}" "${collusions[@]}" "${negatives[@]}"; do
  row="| $a |"; for model in "${models[@]}"; do row+=" ${cell[$a,${model##*:}]:-} |"; done; echo "$row"
done
echo
echo "Negative rows ($(wc -l <"$work/neg") traces): smallest corner-order probability $(cut -d' ' -f1 "$work/neg" | sort -g | head -1)," \
  "smallest geometric probability $(cut -d' ' -f2 "$work/neg" | sort -g | head -1)."
