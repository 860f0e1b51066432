#!/usr/bin/env bash
# Makes the Debian package with cpack, unpacks it into a scratch root and runs the command
# from there: embed and read back a sample model.
#   deb-test.sh BUILD_DIR SAMPLE_MAKER
set -euo pipefail
build=$(realpath "$1")
maker=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" \
  >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work/package" -maxdepth 1 -name '*.deb' | head -1)
[[ -n "$deb" ]] || { echo "deb-test: cpack made no .deb" >&2; cat "$work/cpack.log" >&2; exit 1; }
echo "deb-test: $(basename "$deb"), Depends: $(dpkg-deb -f "$deb" Depends)"
if [[ "$(dpkg-deb -f "$deb" Depends)" != *libvtk9* ]]; then
  echo "deb-test: the package does not depend on VTK's runtime" >&2
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
if [[ ! "$(field Maintainer)" =~ ^[^\<\>]+\ \<[^@\<\>\ ]+@[^@\<\>\ ]+\>$ ]]; then
  echo "deb-test: Maintainer is not 'Name <address>': $(field Maintainer)" >&2
  exit 1
fi
if [[ "$(field Recommends)" != *xvfb* || "$(field Recommends)" != *xauth* ]]; then
  echo "deb-test: the package does not recommend xvfb and xauth (Recommends: $(field Recommends))" >&2
  exit 1
fi

root="$work/root"
dpkg -x "$deb" "$root"
for installed in usr/bin/emwatermark usr/include/EMwatermark.h usr/lib/libEMwatermark.so.0 \
  usr/lib/pkgconfig/emwatermark.pc usr/lib/cmake/EMwatermark/EMwatermarkConfig.cmake \
  usr/share/doc/emwatermark/copyright usr/share/doc/emwatermark/changelog.gz; do
  if [[ ! -e "$root/$installed" ]]; then
    echo "deb-test: the package lacks /$installed:" >&2
    dpkg-deb -c "$deb" >&2
    exit 1
  fi
done

# Stripped: no symbol table or debugging sections in any binary.
for binary in "$root"/usr/bin/* "$root"/usr/lib/libEMwatermark.so.*.*; do
  if readelf -S "$binary" | grep -Eq '\.(symtab|debug_info)'; then
    echo "deb-test: $binary is not stripped ($(du -h "$binary" | cut -f1))" >&2
    exit 1
  fi
done
echo "deb-test: $(du -h "$deb" | cut -f1) package, $(du -h "$root/usr/lib/libEMwatermark.so.0" -L | cut -f1) library"
if ! grep -q "^License: BSD-3-Clause" "$root/usr/share/doc/emwatermark/copyright"; then
  echo "deb-test: the copyright file names no licence" >&2
  exit 1
fi
# Debian's own checks: errors fail, warnings are shown.
if command -v lintian >/dev/null; then
  lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  sed 's/^/deb-test: lintian: /' "$work/lintian.log"
  if grep -q '^E: ' "$work/lintian.log"; then
    echo "deb-test: lintian reports errors" >&2
    exit 1
  fi
else
  echo "deb-test: lintian is not installed (scripts/setup.sh --ci); its checks were skipped"
fi

mkdir -p "$work/samples" "$work/run"
"$maker" "$work/samples" >/dev/null
cd "$work/run"
"$root/usr/bin/emwatermark" --version
"$root/usr/bin/emwatermark" embed ../samples/cylinder-part.ply 10110011100011110000111110000011 \
  marked.ply >/dev/null
"$root/usr/bin/emwatermark" verify marked.ply 10110011100011110000111110000011
