#!/usr/bin/env bash
# Installs the Debian packages the project needs; quick when everything is there.
#   scripts/setup.sh          what building and the demo need
#   scripts/setup.sh --test   also what the test suite (scripts/test.sh) uses
#   scripts/setup.sh --ci     also what CI adds: the sanitizer, fuzzing and valgrind runs and
#                             the Windows cross-build under wine
#                             (with the Python package's and the C# host's)
#   scripts/setup.sh --bench  also what the benchmark needs
set -euo pipefail

# libsodium: the geometric layer's key. SQLite and libpq: the register of copies
# (embed/trace --registry). cpp-httplib: `emwatermark serve`.
packages=(build-essential cmake libvtk9-dev nlohmann-json3-dev libsodium-dev pkg-config
          libsqlite3-dev libpq-dev libcpp-httplib-dev)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libtinyobjloader-dev)
fi
if [[ "${1:-}" == "--test" || "${1:-}" == "--ci" ]]; then
  packages+=(googletest libgtest-dev assimp-utils pkg-config dpkg-dev python3 python3-pip
             python3-venv python3-setuptools python3-wheel python3-pytest python3-mypy
             python3-distributed mono-mcs xvfb xauth locales
             postgresql)  # a real server the register's tests start and stop
  # The evidence report's test renders it in headless Chromium.
  packages+=(chromium)
fi
if [[ "${1:-}" == "--ci" ]]; then
  packages+=(clang-14 libclang-rt-14-dev valgrind g++-mingw-w64-x86-64-posix wine64 lintian)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The locale tests run the library in hosts whose locale writes decimal commas (German, French,
# Russian); the Windows tests take wine's code pages from the English and Chinese locales.
if [[ "${1:-}" == "--test" || "${1:-}" == "--ci" ]]; then
  wanted=(de_DE fr_FR ru_RU en_US zh_CN)
  absent=()
  for l in "${wanted[@]}"; do
    locale -a | grep -qx "$l.utf8" || absent+=("$l")
  done
  if ((${#absent[@]})); then
    echo "generating locales: ${absent[*]}"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    for l in "${absent[@]}"; do
      $sudo sed -i -e "s/^# *\($l.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    done
    $sudo locale-gen >/dev/null
  fi
fi
