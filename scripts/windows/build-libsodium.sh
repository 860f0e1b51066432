#!/usr/bin/env bash
# Builds libsodium, static, for 64-bit Windows with mingw-w64, from Debian's source of the
# version the Linux build uses (with Debian's patches), into a cache of its own outside the
# work tree:
#   ${EMW_WINDOWS_CACHE:-$HOME/.cache/emwatermark/windows}/<key>/prefix
# The key holds libsodium's version, the compiler's version and a hash of this script, apart
# from the VTK cache's key (build-dependencies.sh), so that neither rebuilds the other.
# Needs autoconf, automake and libtool (scripts/build-windows.sh installs them).
# Prints the prefix (include/sodium.h, lib/libsodium.a) on its last line of standard output;
# everything else goes to standard error.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache_root="${EMW_WINDOWS_CACHE:-$HOME/.cache/emwatermark/windows}"
jobs=$(nproc)
((jobs <= 8)) || jobs=8

log() { echo "build-libsodium: $*" >&2; }

version=$(dpkg-query -W -f='${Version}' libsodium-dev 2>/dev/null || true)
if [[ -z "$version" ]]; then
  version=$(apt-cache policy libsodium-dev | sed -n 's/^ *Candidate: //p')
fi
[[ -n "$version" && "$version" != "(none)" ]] || { log "no libsodium-dev version known to apt"; exit 1; }
compiler=$(x86_64-w64-mingw32-gcc-posix -dumpfullversion)
script_hash=$(sha256sum "$here/build-libsodium.sh" | cut -c1-12)
key="libsodium-${version//[:+~]/_}-gcc-$compiler-$script_hash"
dir="$cache_root/$key"
prefix="$dir/prefix"
if [[ -f "$dir/complete" ]]; then
  log "cached: $dir"
  echo "$prefix"
  exit 0
fi

log "building into $dir (libsodium $version; gcc $compiler; $jobs jobs)"
rm -rf "$dir"
mkdir -p "$dir/src" "$prefix" "$cache_root/sources"

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
# apt-get source needs a deb-src entry for each deb entry: the same archives, for sources.
if [[ -z "$(apt-get source --print-uris -qq libsodium 2>/dev/null)" ]]; then
  log "adding deb-src entries beside the deb ones"
  list=/etc/apt/sources.list.d/emwatermark-deb-src
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee "$list.sources" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$list.list" >/dev/null
  fi
  $sudo apt-get update -qq
fi

upstream=${version#*:}
upstream=${upstream%-*}
sources="$cache_root/sources"
if ! ls "$sources/libsodium_${upstream}.orig.tar."* >/dev/null 2>&1; then
  (cd "$sources" && apt-get source --download-only -qq "libsodium=$version" >&2) ||
    log "apt-get source libsodium=$version failed; looking for its tarballs"
fi
orig=$(ls "$sources/libsodium_${upstream}.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -1 || true)
[[ -n "$orig" ]] || { log "no source of libsodium $version could be downloaded"; exit 1; }
tar -xf "$orig" -C "$dir/src" --strip-components=1
# Debian's patches (a security fix among them), in the order of their series.
debian=$(ls "$sources/libsodium_${version#*:}.debian.tar."* 2>/dev/null | head -1 || true)
if [[ -n "$debian" ]]; then
  tar -xf "$debian" -C "$dir/src"
  if [[ -f "$dir/src/debian/patches/series" ]]; then
    while read -r patch _; do
      [[ -z "$patch" || "$patch" == \#* ]] && continue
      patch -d "$dir/src" -p1 -s <"$dir/src/debian/patches/$patch" >&2
      log "applied $patch"
    done <"$dir/src/debian/patches/series"
  fi
fi

(
  cd "$dir/src"
  # Debian's tarball is the release's source tree without the generated configure script.
  if [[ ! -x configure ]]; then
    autoreconf -fi >"$dir/autoreconf.log" 2>&1 || { tail -30 "$dir/autoreconf.log" >&2; exit 1; }
  fi
  ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking CC=x86_64-w64-mingw32-gcc-posix \
    CFLAGS="-O2 -fno-stack-protector" >"$dir/configure.log" 2>&1 ||
    { tail -30 "$dir/configure.log" >&2; exit 1; }
  make -j"$jobs" >"$dir/build.log" 2>&1 || { tail -30 "$dir/build.log" >&2; exit 1; }
  make install >"$dir/install.log" 2>&1 || { tail -30 "$dir/install.log" >&2; exit 1; }
)
[[ -f "$prefix/include/sodium.h" && -f "$prefix/lib/libsodium.a" ]] ||
  { log "the build left no include/sodium.h or lib/libsodium.a"; exit 1; }
touch "$dir/complete"
log "done: $prefix"
echo "$prefix"
