#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs a C host against it twice:
# found through the CMake package and through pkg-config. Also checks the soname and that the
# package's version file refuses an incompatible version.
#   install-test.sh BUILD_DIR SAMPLE_MAKER
set -euo pipefail
build=$(realpath "$1")
maker=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libEMwatermark.so' | head -1)")
soname=$(readelf -d "$libdir/libEMwatermark.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
version=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion emwatermark)
if [[ "$soname" != "libEMwatermark.so.${version%%.*}" || ! -f "$libdir/libEMwatermark.so.$version" ]]; then
  echo "install-test: soname '$soname' and file names do not match version $version:" >&2
  ls -l "$libdir" >&2
  exit 1
fi
for installed in include/EMwatermark.h bin/emwatermark; do
  [[ -f "$prefix/$installed" ]] || { echo "install-test: $installed is not installed" >&2; exit 1; }
done

mkdir -p "$work/samples"
"$maker" "$work/samples" >/dev/null
run_host() { # HOST NAME
  mkdir -p "$work/run-$2"
  (cd "$work/run-$2" && "$1" "$work/samples/bumpy-torus.stl" marked.stl >"$work/$2.out" 2>&1) || {
    echo "install-test: the host built through $2 failed:" >&2
    cat "$work/$2.out" >&2
    exit 1
  }
  if ! readelf -d "$1" | grep -q "NEEDED.*\[$soname\]"; then
    echo "install-test: the host built through $2 does not link $soname" >&2
    exit 1
  fi
  echo "install-test ($2): $(tail -1 "$work/$2.out")"
}

# Through find_package(EMwatermark), which needs no VTK development files for the shared library.
cmake -S "$here/host" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_VTK=TRUE \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$work/host-cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
run_host "$work/host-cmake/emw_host" find_package

# The version file: the same version is accepted, another major version is not.
cmake -S "$here/host" -B "$work/host-same" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEMW_REQUIRED_VERSION="$version" >/dev/null 2>&1 ||
  { echo "install-test: find_package(EMwatermark $version) failed" >&2; exit 1; }
if cmake -S "$here/host" -B "$work/host-other" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEMW_REQUIRED_VERSION="$((${version%%.*} + 1)).0" >/dev/null 2>&1; then
  echo "install-test: find_package accepted version $((${version%%.*} + 1)).0" >&2
  exit 1
fi

# Through pkg-config.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -DEMW_FOUND_VERSION="\"$version\"" "$here/host/host.c" \
  $(pkg-config --cflags --libs emwatermark) -Wl,-rpath,"$(pkg-config --variable=libdir emwatermark)" \
  -o "$work/emw_host_pc"
run_host "$work/emw_host_pc" pkg-config
