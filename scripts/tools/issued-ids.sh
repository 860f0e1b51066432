# Sourced by the trace scripts: the batch of issued IDs they trace against, and the line of
# false-accusation figures printed under their tables.

# Writes 1000 distinct IDs from a fixed seed (none all zero) with labels to $1/ids.txt; sets
# leaker (the 418th) and foreign (an ID never issued).
issue_ids() {
  local file="$1/ids.txt" id i
  RANDOM=2026
  declare -A seen
  : >"$file"
  while (($(wc -l <"$file") < 1000)); do
    id=""
    for ((i = 0; i < 32; i++)); do id+=$((RANDOM & 1)); done
    [[ -n "${seen[$id]:-}" || "$id" != *1* ]] && continue
    seen[$id]=1
    echo "$id,recipient $(wc -l <"$file")" >>"$file"
  done
  leaker=$(sed -n 418p "$file" | cut -d, -f1)
  while :; do
    foreign=""
    for ((i = 0; i < 32; i++)); do foreign+=$((RANDOM & 1)); done
    [[ -z "${seen[$foreign]:-}" ]] && break
  done
}

# The smallest figures in $1, a line per trace of a copy carrying no issued ID:
# "probability otherCodewordChance unrelatedOrderChance".
print_negative_figures() {
  smallest() { cut -d' ' -f"$1" "$2" | sort -g | head -1; }
  echo
  echo "Rows that must name nobody ($(wc -l <"$1") traces): smallest" \
    "false-accusation probability $(smallest 1 "$1"), smallest other-codeword chance" \
    "$(smallest 2 "$1"), smallest unrelated-order chance $(smallest 3 "$1")."
}
