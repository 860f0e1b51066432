#!/usr/bin/env bash
# The watermark after the tools people edit meshes with: installs Debian's Blender, MeshLab
# (meshlabserver, under Xvfb) and Open3D, embeds one of 1000 issued IDs into the sample models
# and any models given, runs each tool's round trips and edits on the copy, and prints a
# Markdown table: per variant and model, the blind reading (`emwatermark extract --json`:
# "found" when it gives the ID the copy carries, "WRONG ID", "damaged", "not found") and the trace (`emwatermark trace --json`:
# "ID" when the recipient was named, "nobody", "WRONG ID"). The last rows must name nobody.
# MeshLab 2020.09 aborts on every OBJ import (an assertion of its own), so it is fed PLY.
#   scripts/robustness-tools.sh [--build DIR] [MODEL...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [[ "${1:-}" == "--build" ]]; then
  build=$2
  shift 2
fi
inputs=()
for model in "$@"; do inputs+=("$(realpath "$model")"); done

packages=(blender meshlab xvfb xauth python3-open3d)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
if [[ ! -x "$build/emwatermark" || ! -x "$build/emw_make_samples" || ! -x "$build/emw_edit" ]]; then
  scripts/build.sh "$build" >/dev/null
fi
cli=$(realpath "$build/emwatermark")
edit=$(realpath "$build/emw_edit")
tools=$(realpath scripts/tools)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/emw_make_samples" "$work" >/dev/null
models=("$work/bumpy-torus.stl" "$work/cylinder-part.ply" "$work/terrain-scan.obj" "${inputs[@]}")

# 1000 issued IDs; the 418th is the leaker's.
# shellcheck source=scripts/tools/issued-ids.sh
source scripts/tools/issued-ids.sh
issue_ids "$work"

variants=(none blender-stl blender-ply blender-obj blender-merge blender-flip blender-decimate-90
          meshlab-ply meshlab-invert meshlab-laplacian-1 meshlab-laplacian-3 meshlab-quadric-90
          open3d-stl open3d-ply open3d-obj open3d-dedup open3d-simplify-90)
negatives=(unmarked unmarked+blender-decimate-90 unmarked+meshlab-laplacian-3
           id-not-issued+meshlab-invert id-not-issued+open3d-simplify-90)

blender() { command blender -b --factory-startup -P "$tools/blender_edit.py" -- "$@" \
  >>"$work/tools.log" 2>&1; }
open3d() { /usr/bin/python3 "$tools/open3d_edit.py" "$@" >>"$work/tools.log" 2>&1; }

# MeshLab filter scripts.
filter() { # name, then param lines
  local name=$1
  shift
  printf '<!DOCTYPE FilterScript>\n<FilterScript>\n <filter name="%s">\n' "$name"
  printf '  %s\n' "$@"
  printf ' </filter>\n</FilterScript>\n'
}
filter "Invert Faces Orientation" '<Param type="RichBool" value="true" name="forceFlip"/>' \
  '<Param type="RichBool" value="false" name="onlySelected"/>' >"$work/invert.mlx"
for steps in 1 3; do
  filter "Laplacian Smooth" "<Param type=\"RichInt\" value=\"$steps\" name=\"stepSmoothNum\"/>" \
    '<Param type="RichBool" value="true" name="Boundary"/>' \
    '<Param type="RichBool" value="false" name="cotangentWeight"/>' \
    '<Param type="RichBool" value="false" name="Selected"/>' >"$work/laplacian-$steps.mlx"
done
filter "Simplification: Quadric Edge Collapse Decimation" \
  '<Param type="RichInt" value="0" name="TargetFaceNum"/>' \
  '<Param type="RichFloat" value="0.9" name="TargetPerc"/>' \
  '<Param type="RichFloat" value="0.3" name="QualityThr"/>' \
  '<Param type="RichBool" value="false" name="PreserveBoundary"/>' \
  '<Param type="RichFloat" value="1" name="BoundaryWeight"/>' \
  '<Param type="RichBool" value="false" name="PreserveNormal"/>' \
  '<Param type="RichBool" value="false" name="PreserveTopology"/>' \
  '<Param type="RichBool" value="true" name="OptimalPlacement"/>' \
  '<Param type="RichBool" value="false" name="PlanarQuadric"/>' \
  '<Param type="RichBool" value="false" name="QualityWeight"/>' \
  '<Param type="RichBool" value="true" name="AutoClean"/>' \
  '<Param type="RichBool" value="false" name="Selected"/>' >"$work/quadric-90.mlx"
: >"$work/empty.mlx"
meshlab() { # script in out; MeshLab reads a PLY of the input with shared points
  local ply="$work/meshlab-in.ply"
  "$edit" convert "$2" "$ply" >>"$work/tools.log" 2>&1 || return 1
  if [[ "$1" == empty ]]; then
    xvfb-run -a meshlabserver -i "$ply" -o "$3" >>"$work/tools.log" 2>&1
  else
    xvfb-run -a meshlabserver -i "$ply" -o "$3" -s "$work/$1.mlx" >>"$work/tools.log" 2>&1
  fi
}

# Runs a variant on a copy; prints the file written.
variant() { # name in
  local name=$1 in=$2 ext=${2##*.} out
  case "$name" in
  none) echo "$in" && return 0 ;;
  blender-stl | blender-ply | blender-obj) out="$work/v.${name#blender-}" && blender roundtrip "$in" "$out" ;;
  blender-merge) out="$work/v.$ext" && blender merge "$in" "$out" ;;
  blender-flip) out="$work/v.$ext" && blender flip "$in" "$out" ;;
  blender-decimate-90) out="$work/v.$ext" && blender decimate "$in" "$out" 0.9 ;;
  meshlab-ply) out="$work/v.ply" && meshlab empty "$in" "$out" ;;
  meshlab-*) out="$work/v.ply" && meshlab "${name#meshlab-}" "$in" "$out" ;;
  open3d-stl | open3d-ply | open3d-obj) out="$work/v.${name#open3d-}" && open3d roundtrip "$in" "$out" ;;
  open3d-dedup) out="$work/v.ply" && open3d dedup "$in" "$out" ;;
  open3d-simplify-90) out="$work/v.ply" && open3d simplify "$in" "$out" 0.9 ;;
  esac
  [[ -s "$out" ]] && echo "$out"
}

json_field() { # the first value of a field in the one-line JSON object, without quotes
  grep -o "\"$1\":\(\"[^\"]*\"\|[^,}]*\)" <<<"$2" | head -1 | sed 's/^"[^"]*"://' | tr -d '"'
}

cell_for() { # suspect original embedded-id: blind reading must give the ID the copy carries
  local json blind trace
  json=$("$cli" extract "$1" --json 2>/dev/null) || true
  blind=$(json_field verdict "$json")
  if [[ "$blind" == found ]]; then
    [[ "$(json_field watermark "$json")" == "$3" ]] && blind="found" || blind="WRONG ID"
  fi
  json=$("$cli" trace "$1" --original "$2" --ids "$work/ids.txt" --json 2>/dev/null) || true
  # The figures of the copies that carry no issued ID, for the line under the table.
  [[ "$3" != "$leaker" ]] && echo "$(json_field falseAccusationProbability "$json")" \
    "$(json_field otherCodewordChance "$json") $(json_field unrelatedOrderChance "$json")" \
    >>"$work/negative-figures"
  case "$(json_field verdict "$json")" in
  identified)
    [[ "$(json_field watermark "$json")" == "$leaker" ]] && trace="ID" || trace="WRONG ID" ;;
  not-identified) trace="nobody" ;;
  *) trace="error" ;;
  esac
  echo "${blind:-error} / $trace"
}

header="| variant |"
rule="|---|"
declare -A cell
for model in "${models[@]}"; do
  name=$(basename "$model")
  ext=${model##*.}
  header+=" $name |"
  rule+="---|"
  (cd "$work" && "$cli" embed "$model" "$leaker" "$work/marked.$ext" >/dev/null &&
    "$cli" embed "$model" "$foreign" "$work/foreign.$ext" >/dev/null)
  for v in "${variants[@]}"; do
    suspect=$(variant "$v" "$work/marked.$ext") || { cell[$v,$name]="tool failed"; continue; }
    cell[$v,$name]=$(cell_for "$suspect" "$model" "$leaker")
  done
  for v in "${negatives[@]}"; do
    source="$model"
    carried=none
    [[ "$v" == id-not-issued* ]] && source="$work/foreign.$ext" && carried="$foreign"
    step=${v#*+}
    [[ "$v" == unmarked ]] && step=none
    suspect=$(variant "$step" "$source") || { cell[$v,$name]="tool failed"; continue; }
    cell[$v,$name]=$(cell_for "$suspect" "$model" "$carried")
  done
done

echo "$header"
echo "$rule"
for v in "${variants[@]}" "${negatives[@]}"; do
  row="| $v |"
  for model in "${models[@]}"; do
    row+=" ${cell[$v,$(basename "$model")]} |"
  done
  echo "$row"
done
print_negative_figures "$work/negative-figures"
