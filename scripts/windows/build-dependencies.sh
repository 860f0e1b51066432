#!/usr/bin/env bash
# Builds the third-party libraries and VTK, static, for 64-bit Windows with mingw-w64, from
# Debian's own sources of the VTK the Linux build uses, into a cache outside the work tree:
#   ${EMW_WINDOWS_CACHE:-$HOME/.cache/emwatermark/windows}/<key>/prefix
# The key holds the VTK version, the compiler's version and a hash of this folder's scripts, so
# a warm run only checks the key; a change of any of them builds everything again.
# Prints the prefix on its last line of standard output; everything else goes to standard error.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
toolchain="$here/mingw-toolchain.cmake"
cache_root="${EMW_WINDOWS_CACHE:-$HOME/.cache/emwatermark/windows}"
jobs=$(nproc)
((jobs <= 8)) || jobs=8

log() { echo "build-dependencies: $*" >&2; }

vtk_version=$(dpkg-query -W -f='${Version}' libvtk9-dev)
compiler_version="$(x86_64-w64-mingw32-g++-posix -dumpfullversion) $(
  dpkg-query -W -f='${Package} ${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)"
scripts_hash=$(cat "$here/build-dependencies.sh" "$toolchain" | sha256sum | cut -c1-12)
key="vtk-${vtk_version//[:+~]/_}-gcc-$(x86_64-w64-mingw32-g++-posix -dumpfullversion)-$scripts_hash"
dir="$cache_root/$key"
prefix="$dir/prefix"
if [[ -f "$dir/complete" ]]; then
  log "cached: $dir"
  echo "$prefix"
  exit 0
fi

log "building into $dir (VTK $vtk_version; $compiler_version; $jobs jobs)"
started=$SECONDS
rm -rf "$dir"
mkdir -p "$dir/build" "$prefix" "$cache_root/sources"
export EMW_WINDOWS_PREFIX="$prefix"

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

# apt-get source needs a deb-src entry for each deb entry: the same archives, for sources.
ensure_source_entries() {
  if apt-get source --print-uris -qq zlib >/dev/null 2>&1 &&
    [[ -n "$(apt-get source --print-uris -qq zlib 2>/dev/null)" ]]; then
    return
  fi
  log "adding deb-src entries beside the deb ones"
  local list=/etc/apt/sources.list.d/emwatermark-deb-src
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee "$list.sources" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$list.list" >/dev/null
  fi
  $sudo apt-get update -qq
}

# Unpacks the upstream tarball of a Debian source package into $dir/src/<package>, trying the
# newest version first. A security update's .dsc can be missing from the archive while its
# tarball downloads: apt-get then fails, but the tarball is all we use (no Debian patch is
# needed), so it is taken if it arrived; otherwise the next older version is tried.
unpack_source() {
  local package=$1 wanted=${2:-} versions version upstream tarball
  if [[ -n "$wanted" ]]; then
    versions=$wanted
  else
    versions=$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq)
  fi
  for version in $versions; do
    upstream=${version#*:}
    [[ "$upstream" != *-* ]] || upstream=${upstream%-*}
    tarball=$(ls "$cache_root/sources/${package}_${upstream}".orig.tar.* \
      "$cache_root/sources/${package}_${upstream}".tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)
    if [[ -z "$tarball" ]]; then
      (cd "$cache_root/sources" && apt-get source --download-only -qq "$package=$version" >&2) ||
        log "apt-get source $package=$version failed; looking for its tarball"
      tarball=$(ls "$cache_root/sources/${package}_${upstream}".orig.tar.* \
        "$cache_root/sources/${package}_${upstream}".tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)
    fi
    if [[ -n "$tarball" ]]; then
      mkdir -p "$dir/src/$package"
      tar -xf "$tarball" -C "$dir/src/$package" --strip-components=1
      log "$package $version"
      return
    fi
  done
  log "no source of $package could be downloaded"
  return 1
}

# Configures, builds and installs one CMake project into the prefix, static, for Windows.
cmake_install() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$dir/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$dir/build/$name.configure.log" 2>&1 ||
    { tail -30 "$dir/build/$name.configure.log" >&2; return 1; }
  cmake --build "$dir/build/$name" -j"$jobs" >"$dir/build/$name.build.log" 2>&1 ||
    { tail -30 "$dir/build/$name.build.log" >&2; return 1; }
  cmake --install "$dir/build/$name" >"$dir/build/$name.install.log" 2>&1 ||
    { tail -30 "$dir/build/$name.install.log" >&2; return 1; }
  log "$name installed ($((SECONDS - started)) s)"
}

ensure_source_entries
unpack_source vtk9 "$vtk_version"
for package in double-conversion lz4 xz-utils libjsoncpp libjpeg-turbo libpng1.6 tiff; do
  unpack_source "$package"
done

# utf8cpp is headers only; zlib is Debian's mingw build (the toolchain file names it).
mkdir -p "$prefix/include"
cp -r /usr/include/utf8cpp "$prefix/include/"

cmake_install double-conversion "$dir/src/double-conversion"
cmake_install lz4 "$dir/src/lz4/build/cmake" -DLZ4_BUILD_CLI=OFF -DLZ4_BUILD_LEGACY_LZ4C=OFF \
  -DBUILD_STATIC_LIBS=ON
cmake_install lzma "$dir/src/xz-utils"
cmake_install jsoncpp "$dir/src/libjsoncpp" -DJSONCPP_WITH_TESTS=OFF \
  -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF
cmake_install jpeg "$dir/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF
cmake_install png "$dir/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
# No codec beyond TIFF's own: VTK's TIFF reader is linked in but never used by the library,
# and a libtiff without dependencies keeps every link line short.
cmake_install tiff "$dir/src/tiff" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
  -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg=OFF -Dold-jpeg=OFF \
  -Djpeg12=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF

# The tests' googletest, from the sources Debian's googletest package ships.
cmake_install googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON \
  -DBUILD_GMOCK=ON

vtk_modules=(CommonCore CommonDataModel CommonExecutionModel FiltersCore IOCore IOGeometry IOPLY
             vtksys)
vtk_options=()
for module in "${vtk_modules[@]}"; do
  vtk_options+=("-DVTK_MODULE_ENABLE_VTK_$module=YES")
done
for external in zlib utf8 doubleconversion lz4 lzma jsoncpp jpeg png tiff; do
  vtk_options+=("-DVTK_MODULE_USE_EXTERNAL_VTK_$external=ON")
done
for group in Imaging MPI Qt Rendering StandAlone Views; do
  vtk_options+=("-DVTK_GROUP_ENABLE_$group=DONT_WANT")
done
# VTK's large-file check runs a program, which cannot run while cross-compiling (cmake crashed
# on it): its answer is given, as 64-bit Windows needs no large-file macros.
cmake_install vtk "$dir/src/vtk9" "${vtk_options[@]}" \
  -DVTK_BUILD_TESTING=OFF -DVTK_BUILD_EXAMPLES=OFF -DVTK_BUILD_DOCUMENTATION=OFF \
  -DVTK_WRAP_PYTHON=OFF -DVTK_WRAP_JAVA=OFF -DVTK_ENABLE_WRAPPING=OFF \
  -DVTK_ENABLE_REMOTE_MODULES=OFF -DVTK_ENABLE_LOGGING=OFF -DVTK_ENABLE_KITS=OFF \
  -DVTK_SMP_IMPLEMENTATION_TYPE=STDThread -DVTK_USE_CUDA=OFF -DVTK_LEGACY_SILENT=ON \
  -DVTK_REQUIRE_LARGE_FILE_SUPPORT=0

# The sources and build trees are not needed once installed.
rm -rf "$dir/src" "$dir/build"
echo "VTK $vtk_version; mingw-w64 $compiler_version; scripts $scripts_hash" >"$dir/complete"
log "done in $((SECONDS - started)) s"
echo "$prefix"
