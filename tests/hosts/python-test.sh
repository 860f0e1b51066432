#!/usr/bin/env bash
# Installs the Python package into a fresh venv the way a user would (`pip install -e`, offline,
# Debian's setuptools seen through --system-site-packages) and runs its tests from there.
#   python-test.sh SOURCE_DIR PYTHON [PYTEST_ARGS...]
set -euo pipefail
source_dir=$(realpath "$1")
python=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" -m venv --system-site-packages "$work/venv"
PIP_FIND_LINKS="" "$work/venv/bin/python" -m pip install --quiet --no-input --no-index \
  -e "$source_dir/python"
cd "$work"
exec "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$@" "$source_dir/python/tests"
