#!/usr/bin/env bash
# Lists every src/, cli/, tests/ and vtkExt/ path that README.md and docs/*.md name and fails
# on any that is not in the tree, so that the docs cannot drift from the code again.
#   scripts/check-doc-paths.sh [REPO_ROOT]
# A path may be a file, a folder (trailing /), a stem with both files (src/io/ModelFormat),
# a brace pair (src/io/ModelFormat.{h,cxx}: each must exist) or a glob (src/io/ply/*).
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

found=0
missing=0
exists() {
  local path="$1"
  [ -e "$path" ] && return 0
  # A stem names a header and its source.
  [ -e "$path.h" ] || [ -e "$path.cxx" ] && return 0
  # A glob names at least one file.
  compgen -G "$path" >/dev/null && return 0
  return 1
}

while IFS=: read -r file path; do
  found=$((found + 1))
  stems=("$path")
  if [[ "$path" =~ ^(.*)\{([^}]*)\}(.*)$ ]]; then
    stems=()
    IFS=, read -r -a parts <<<"${BASH_REMATCH[2]}"
    for part in "${parts[@]}"; do
      stems+=("${BASH_REMATCH[1]}${part}${BASH_REMATCH[3]}")
    done
  fi
  for stem in "${stems[@]}"; do
    if ! exists "$stem"; then
      echo "$file: $stem does not exist"
      missing=$((missing + 1))
    fi
  done
done < <(grep -oE '(^|[^A-Za-z0-9_./-])(src|cli|tests|vtkExt)/[A-Za-z0-9_./*{},-]*' \
  README.md docs/*.md /dev/null |
  sed -E 's/^([^:]*):[^scvt]?/\1:/; s/[.,]+$//' | sort -u)

if [ "$found" -eq 0 ]; then
  echo "no paths found in README.md and docs/*.md: the pattern is broken"
  exit 1
fi
echo "$found paths named, $missing missing"
[ "$missing" -eq 0 ]
