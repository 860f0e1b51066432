#!/usr/bin/env bash
# Cross-builds the library for 64-bit Windows with mingw-w64 into build-windows/:
# EMwatermark.dll with its import library libEMwatermark.dll.a, emwatermark.exe and the test
# programs, all linked statically against the mingw runtime and a static VTK. Installs what is
# missing, then builds the third-party libraries and VTK once into a cache outside the work
# tree (scripts/windows/build-dependencies.sh), then checks what the DLL exports and that the
# DLL and the command import only system DLLs.
#   scripts/build-windows.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build-windows}"
jobs=$(nproc)
((jobs <= 6)) || jobs=6

packages=(build-essential cmake ninja-build libvtk9-dev xz-utils g++-mingw-w64-x86-64-posix
          gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev libutfcpp-dev nlohmann-json3-dev googletest
          wine64 libsodium-dev autoconf automake libtool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "build-windows: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

prefix=$(scripts/windows/build-dependencies.sh | tail -1)
export EMW_WINDOWS_PREFIX="$prefix"
# libsodium (the fingerprint key's generator, hash and stream cipher) in a cache of its own, so
# that adding or updating it never rebuilds VTK.
sodium=$(scripts/windows/build-libsodium.sh | tail -1)

# nlohmann-json is headers only and none of the cached libraries is built with it, so Debian's
# copy (headers and CMake package) is put beside them on every run instead of being part of the
# cache's key. Only that package's folders: the rest of /usr/include is Linux's.
for folder in include/nlohmann share/cmake/nlohmann_json; do
  if ! diff -rq "/usr/$folder" "$prefix/$folder" >/dev/null 2>&1; then
    mkdir -p "$(dirname "$prefix/$folder")"
    rm -rf "$prefix/$folder"
    cp -r "/usr/$folder" "$prefix/$folder"
  fi
done

cmake -S . -B "$out" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows/mingw-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  -DVTK_DIR="$prefix/lib/cmake/vtk-9.1" -DEMWATERMARK_BUILD_BENCH=OFF \
  -DSODIUM_INCLUDE_DIR="$sodium/include" -DSODIUM_LIBRARY="$sodium/lib/libsodium.a" >/dev/null
cmake --build "$out" -j"$jobs"

objdump=x86_64-w64-mingw32-objdump
status=0

# The export table holds exactly the functions the header declares, undecorated.
declared=$(sed -n 's/^ *EMWATERMARK_API [a-z ]*[ *]\([A-Za-z0-9_]*\)(.*/\1/p' include/EMwatermark.h | sort)
exported=$("$objdump" -p "$out/EMwatermark.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort)
if [[ -z "$declared" || "$exported" != "$declared" ]]; then
  echo "build-windows: EMwatermark.dll exports" $exported "but the header declares" $declared >&2
  status=1
fi
[[ -f "$out/libEMwatermark.dll.a" ]] || { echo "build-windows: no import library" >&2; status=1; }

# Hosts that include the header from C and from C++ and link the import library take every
# function the header declares from EMwatermark.dll.
for host in emw_header_host_c emw_header_host_cxx; do
  imported=$("$objdump" -p "$out/tests/$host.dll" |
    awk '/DLL Name:/ { dll = $3 } dll == "EMwatermark.dll" && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' |
    sort)
  if [[ "$imported" != "$declared" ]]; then
    echo "build-windows: $host.dll imports" $imported "from EMwatermark.dll, not" $declared >&2
    status=1
  fi
done

# Only DLLs that every Windows has: no mingw runtime, no VTK DLL to ship beside ours.
system_dlls='^(KERNEL32|msvcrt|USER32|ADVAPI32|WS2_32|SHELL32|ole32|OLEAUT32|GDI32|bcrypt|api-ms-win-.*)\.dll$'
for binary in EMwatermark.dll emwatermark.exe; do
  imports=$("$objdump" -p "$out/$binary" | sed -n 's/^\s*DLL Name: //p')
  foreign=$(grep -viE "$system_dlls" <<<"$imports" || true)
  if [[ -n "$foreign" ]]; then
    echo "build-windows: $binary imports non-system DLLs:" $foreign >&2
    status=1
  fi
  echo "build-windows: $binary imports" $imports
done
echo "build-windows: EMwatermark.dll exports" $exported
exit $status
