#!/usr/bin/env bash
# Cross-builds the Windows branch of the platform layer (src/platform) and the interface header
# with mingw-w64 into build-windows/ and runs the text-encoding test under wine, in the default
# (code page 1252) and a Chinese (code page 936) locale. File replacement is compiled only: its
# test needs the whole library, which is not cross-built.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

out=build-windows
mkdir -p "$out"
cxx=x86_64-w64-mingw32-g++-posix
cc=x86_64-w64-mingw32-gcc-posix
objdump=x86_64-w64-mingw32-objdump
warnings=(-Wall -Wextra -Wshadow -Werror)

# The platform sources are otherwise only ever compiled natively, so warnings in their Windows
# branch are caught here. Linked statically: no mingw runtime DLLs need to sit next to the test.
compile_object() {
  "$cxx" -std=c++17 -O2 "${warnings[@]}" -Iinclude -Isrc -Itests -c "$1" -o "$2"
}

# The header gives the entries undecorated C exports when the library is built, and hosts
# written in C or C++ import them from the DLL.
check_header() {
  "$cxx" -std=c++17 "${warnings[@]}" -shared -Iinclude tests/windows/ExportedEntryFixture.cxx \
    -o "$out/EntryFixture.dll" -Wl,--out-implib,"$out/libEntryFixture.dll.a"
  local exports
  exports=$("$objdump" -p "$out/EntryFixture.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p')
  if [[ "$exports" != $'AddWatermarkToModel32\nExtractWatermarkFromModel32\nExtractWatermarkReportFromModel32' ]]; then
    echo "test-windows: the DLL's export table is not just the three entries:" >&2
    echo "$exports" >&2
    return 1
  fi
  "$cc" -std=c11 "${warnings[@]}" -Wpedantic -shared -Iinclude tests/EMwatermarkHeaderTest.c \
    -L"$out" -lEntryFixture -o "$out/HeaderTestC.dll"
  "$cxx" -std=c++17 "${warnings[@]}" -Wpedantic -shared -Iinclude -x c++ \
    tests/EMwatermarkHeaderTest.c -L"$out" -lEntryFixture -o "$out/HeaderTestCxx.dll"
  local host imports
  for host in HeaderTestC HeaderTestCxx; do
    imports=$("$objdump" -p "$out/$host.dll")
    if [[ "$imports" != *"DLL Name: EntryFixture.dll"*AddWatermarkToModel32* ||
          "$imports" != *"DLL Name: EntryFixture.dll"*ExtractWatermarkFromModel32* ||
          "$imports" != *"DLL Name: EntryFixture.dll"*ExtractWatermarkReportFromModel32* ]]; then
      echo "test-windows: $host.dll does not import the three entries from EntryFixture.dll" >&2
      return 1
    fi
  done
}

# The builds run side by side; each one's failure fails the script.
pids=()
compile_object src/platform/TextEncoding.cxx "$out/TextEncoding.o" & pids+=($!)
compile_object src/platform/FileReplacement.cxx "$out/FileReplacement.o" & pids+=($!)
compile_object tests/windows/TextEncodingWindowsTest.cxx "$out/TextEncodingWindowsTest.o" & pids+=($!)
# The command's platform calls: the system's reasons for a refused file, and stop signals.
compile_object src/platform/FileAccess.cxx "$out/FileAccess.o" & pids+=($!)
compile_object src/platform/StopSignals.cxx "$out/StopSignals.o" & pids+=($!)
check_header & pids+=($!)
built=0
for pid in "${pids[@]}"; do
  wait "$pid" || built=1
done
((built == 0)) || exit 1
"$cxx" -static "$out/TextEncoding.o" "$out/TextEncodingWindowsTest.o" \
  -o "$out/TextEncodingWindowsTest.exe"

export WINEPREFIX="$PWD/$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  # The first run creates the prefix; its chatter goes to a log.
  if ! timeout 300 "$wine" wineboot --init >"$out/wineboot.log" 2>&1; then
    echo "test-windows: creating the wine prefix failed, see $out/wineboot.log" >&2
    exit 1
  fi
fi
status=0
for locale in C zh_CN.UTF-8; do
  echo "test-windows: TextEncodingWindowsTest.exe with LC_ALL=$locale"
  LC_ALL=$locale timeout 120 "$wine" "$out/TextEncodingWindowsTest.exe" || status=1
done
# Leave no wine server behind (it lingers a few seconds after its last program).
timeout 60 /usr/lib/wine/wineserver -w || true
exit $status
