#!/usr/bin/env bash
# How a batch's time grows with its list: 400 and 4000 IDs of one sample model, the seconds of
# each and their ratio (linear is 10; the goal is at most 10).
#   scripts/bench-batch.sh [BUILD_DIR] [MODEL]   (MODEL: a sample's name, bumpy-torus.stl)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
model=${2:-bumpy-torus.stl}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/emw_make_samples" "$work" >/dev/null
# Distinct seeded IDs, none all zero, each with a label.
/usr/bin/python3 - "$work" <<'PY'
import random, sys
gen = random.Random(4000)
ids = []
seen = set()
while len(ids) < 4000:
    i = format(gen.getrandbits(32), "032b")
    if i != "0" * 32 and i not in seen:
        seen.add(i)
        ids.append(i)
for count in (400, 4000):
    with open(f"{sys.argv[1]}/ids-{count}.txt", "w") as out:
        out.writelines(f"{i},buyer {n}\n" for n, i in enumerate(ids[:count]))
PY
# In the scratch folder, where the batch's logs land.
cd "$work"
# Wall-clock and processor seconds (user + system) of one batch: "wall cpu".
seconds() {
  local TIMEFORMAT='%R %U %S' took
  took=$({ time "$build/emwatermark" embed "$work/$model" --ids "$work/ids-$1.txt" \
    --out-dir "$work/out-$1" --quiet >/dev/null; } 2>&1)
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<<"$took"
}
read -r small small_cpu <<<"$(seconds 400)"
rm -rf "$work/out-400"
read -r large large_cpu <<<"$(seconds 4000)"
awk -v m="$model" -v s="$small" -v l="$large" -v sc="$small_cpu" -v lc="$large_cpu" 'BEGIN {
  printf "batch of %s: 400 IDs %.2f s, 4000 IDs %.2f s, ratio %.2f (goal <= 10)\n", m, s, l, l / s
  printf "  processor time: 400 IDs %.2f s, 4000 IDs %.2f s, ratio %.2f\n", sc, lc, lc / sc }'
