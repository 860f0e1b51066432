#!/usr/bin/env bash
# Cross-builds the library for Windows (scripts/build-windows.sh) and checks it under wine64:
#   1. the library's tests, as Windows programs (the cases left out are listed below, with why);
#   2. the text conversions against the system converter, under code pages 1252 and 936;
#   3. the same embed runs on Linux and under wine, compared file by file, and each system's
#      outputs read back by the other's build;
#   4. a C host linked against the import library, on paths with Latin accents, Chinese,
#      Cyrillic and non-BMP characters, for every format, under code pages 1252 and 936 and
#      with a German user locale (decimal comma) it sets as GUI hosts do; the command on the
#      same names;
#      The host's keyed copies (the options export with a key file whose name is not ASCII)
#      are compared with the Linux command's embed --key of the same model and key;
#   5. the command's copies of such a model (embed --ids), under both code pages.
# Wine gets a prefix of its own in build-windows/wineprefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh --ci
scripts/build-windows.sh build-windows
scripts/build.sh build

# Wine takes its ANSI code page from the locale's name and converts file names with the
# locale's character set: the locales must exist on the Linux side (setup.sh --ci makes them).
if ! locale -a | grep -qx en_US.utf8 || ! locale -a | grep -qx zh_CN.utf8 ||
  ! locale -a | grep -qx de_DE.utf8; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq locales >/dev/null
  $sudo sed -i -e 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' -e 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' \
    -e 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' \
    /etc/locale.gen
  $sudo locale-gen >/dev/null
fi

out=$root/build-windows
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  # The first run creates the prefix; its chatter goes to a log.
  if ! timeout 300 "$wine" wineboot --init >"$out/wineboot.log" 2>&1; then
    echo "test-windows: creating the wine prefix failed, see $out/wineboot.log" >&2
    exit 1
  fi
fi
# Leave no wine server behind, however the script ends.
trap 'timeout 60 /usr/lib/wine/wineserver -w || true' EXIT

# Wine's ANSI code page follows the locale: 1252 for English, 936 for Chinese; 1252-de is code
# page 1252 with a German user locale, whose numbers have a decimal comma.
in_code_page() {
  local page=$1
  shift
  case $page in
    1252) LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 "$@" ;;
    1252-de) LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 "$@" ;;
    936) LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 "$@" ;;
  esac
}

status=0
fail() {
  echo "test-windows: FAILED: $*" >&2
  status=1
}

# ---- 1. The tests as Windows programs -----------------------------------------------------
# Left out on Windows, each with the reason: left_out are gtest patterns filtered out of the
# runs, not_built are tests that are not compiled for Windows at all. Inside tests, Windows
# forms: write failures use missing folders only (Windows ignores a folder's read-only attribute
# and has no file-size limit), no symbolic-link copy case, and RunInChild runs in the test's own
# process (no fork).
left_out=(
  "ObjModel.RejectedObjEndsTheRunWithMinusThree  VTK's messages go to its Win32 output window, not standard error"
  "HostileFiles.EndWithMinusThreeNothingWrittenAndAMessage  the same: some messages are VTK's or the OBJ reader's"
  "HostileFiles.MissingFilesAreLeftToTheReadersMessages  the same: the readers' messages are VTK's"
  "ObjReader.RunningOutOfMemoryRejectsTheFile  no address-space limit for a process on Windows"
  "WatermarkedFiles.ConversionsByAnotherProgramKeepTheWatermark  assimp is a Linux program here"
)
not_built=(
  "InternalError.RunningOutOfMemoryEndsBothExportsWithTheirCode  caps the address space (setrlimit) in a forked child: neither exists on Windows"
  "CommandLine.*, WatermarkedFiles.Extract*, WatermarkedFiles.Verify*  run the command through a POSIX shell; steps 3 and 5 run it under wine"
  "GuardedCommand.*, Batch.*  run the command through a POSIX shell and use POSIX signals, users and folder permissions"
  "TraceCommand.*  runs the command through a POSIX shell; the trace itself runs in emw_trace_tests"
  "ReadingReports.*  its models' names hold a double quote and a backslash, which Windows names cannot, and it runs the command through a POSIX shell; step 4 reads the JSON document through the DLL"
  "MarkedScan.*  the picture tool needs VTK's rendering modules, which the Windows VTK is built without, and the cases run the command through a POSIX shell"
  "TextEncoding.*  the POSIX branch of the conversions; step 2 checks the Windows one"
  "ExportTable.*  dlopen of the shared object; build-windows.sh checks the DLL's export table"
  "emw_install, emw_debian_package, emw_add_subdirectory, emw_python, emw_csharp  installing and packaging for Linux, and the Linux hosts"
)
filter=$(IFS=:; echo "${left_out[*]%%  *}")
echo "test-windows: left out on Windows (filtered):"
printf '  %s\n' "${left_out[@]}"
echo "test-windows: not built for Windows:"
printf '  %s\n' "${not_built[@]}"
for test in emw_unit_tests emw_obj_tests emw_core_tests emw_frame_tests emw_extraction_tests \
  emw_hostile_tests emw_trace_tests emw_writer_tests emw_fast_reading_tests \
  emw_fingerprint_tests emw_locale_tests; do
  echo "test-windows: $test.exe"
  if ! (cd "$out/tests" && in_code_page 1252 timeout 1200 "$wine" "./$test.exe" \
    --gtest_filter="*-$filter" --gtest_brief=1); then
    fail "$test.exe"
  fi
done

# ---- 2. Text conversions under both code pages --------------------------------------------
for page in 1252 936; do
  echo "test-windows: TextEncodingWindowsTest under code page $page"
  (cd "$out/tests" && in_code_page $page timeout 120 "$wine" ./emw_text_encoding_windows_test.exe) ||
    fail "the text conversions under code page $page"
done

# ---- 3. The same runs on Linux and under wine ---------------------------------------------
work=$out/comparison
rm -rf "$work"
mkdir -p "$work/inputs"
build/tests/emw_comparison_models "$work/inputs"
watermark=10110011100011110000111110000011
linux_cli=$root/build/emwatermark
windows_cli() { in_code_page 1252 timeout 300 "$wine" "$out/emwatermark.exe" "$@"; }
strip_cr() { sed 's/\r$//' "$1"; }
line_ends() {
  if grep -q $'\r$' "$1"; then echo "CR LF"; elif grep -q . "$1"; then echo "LF"; else echo "-"; fi
}
table=$'case            file              Linux   wine    comparison\n'
row() { table+=$(printf '%-15s %-17s %-7s %-7s %s' "$@")$'\n'; }
for input in torus-ascii.stl torus-binary.stl part-colours.ply scan-texture.obj; do
  case=${input%.*}
  ext=${input##*.}
  mkdir -p "$work/linux/$case" "$work/windows/$case"
  (cd "$work/linux/$case" && "$linux_cli" embed "../../inputs/$input" "$watermark" "marked.$ext" \
    >stdout.txt 2>stderr.txt) || fail "$case: the Linux embed"
  (cd "$work/windows/$case" && windows_cli embed "..\\..\\inputs\\$input" "$watermark" \
    "marked.$ext" >stdout.txt 2>stderr.txt) || fail "$case: the wine embed"
  for file in "marked.$ext" EMwatermark.txt emNormal.txt empts.txt; do
    linux_file=$work/linux/$case/$file
    windows_file=$work/windows/$case/$file
    if [[ ! -f "$linux_file" || ! -f "$windows_file" ]]; then
      row "$case" "$file" "" "" "missing"
      fail "$case: $file missing"
    elif [[ "$ext" == ply && "$file" == "marked.ply" ]]; then
      if cmp -s "$linux_file" "$windows_file"; then
        row "$case" "$file" binary binary "same bytes"
      else
        row "$case" "$file" binary binary "DIFFERENT bytes"
        fail "$case: $file differs"
      fi
    elif diff -q <(strip_cr "$linux_file") <(strip_cr "$windows_file") >/dev/null; then
      row "$case" "$file" "$(line_ends "$linux_file")" "$(line_ends "$windows_file")" \
        "same text"
    else
      row "$case" "$file" "$(line_ends "$linux_file")" "$(line_ends "$windows_file")" \
        "DIFFERENT text"
      fail "$case: $file differs"
    fi
  done
  # Each build reads back its own output and the other's (under the same name, which the JSON
  # repeats).
  mkdir -p "$work/linux/$case/other" "$work/windows/$case/other"
  cp "$work/windows/$case/marked.$ext" "$work/linux/$case/other/"
  cp "$work/linux/$case/marked.$ext" "$work/windows/$case/other/"
  (cd "$work/linux/$case" && "$linux_cli" extract "marked.$ext" --json >extract-own.json &&
    cd other && "$linux_cli" extract "marked.$ext" --json >../extract-other.json) ||
    fail "$case: Linux extract"
  (cd "$work/windows/$case" && windows_cli extract "marked.$ext" --json >extract-own.json &&
    cd other && windows_cli extract "marked.$ext" --json >../extract-other.json) ||
    fail "$case: wine extract"
  same=0
  for json in "$work"/{linux,windows}/"$case"/extract-{own,other}.json; do
    diff -q <(strip_cr "$json") <(strip_cr "$work/linux/$case/extract-own.json") >/dev/null ||
      same=1
    grep -q "\"watermark\":\"$watermark\"" "$json" || same=1
  done
  if ((same == 0)); then
    row "$case" "extract --json" "$(line_ends "$work/linux/$case/extract-own.json")" \
      "$(line_ends "$work/windows/$case/extract-own.json")" "same, found, read across"
  else
    row "$case" "extract --json" "" "" "DIFFERENT or not found"
    fail "$case: extract --json"
  fi
done
echo
echo "test-windows: Linux and wine outputs (line ends as written; text compared without CR)"
printf '%s' "$table"
echo

# ---- 4. A C host on paths that are not ASCII, through the DLL (and the options export) ----
# One key for every code page, and the Linux command's keyed copies of the host's models.
key_name="密钥-clé.key"
keyed_name="指纹-empreinte"
keyed_linux=$out/keyed-linux
rm -rf "$keyed_linux"
mkdir -p "$keyed_linux"
"$linux_cli" key new "$keyed_linux/$key_name" >/dev/null
for ext in stl ply obj; do
  case $ext in
    stl) model=torus-binary.stl ;;
    ply) model=part-colours.ply ;;
    obj) model=scan-texture.obj ;;
  esac
  cp "$work/inputs/$model" "$keyed_linux/model.$ext"
  (cd "$keyed_linux" && "$linux_cli" embed --quiet "model.$ext" "$watermark" "$keyed_name.$ext" \
    --key "$key_name" --strength 2e-4) || fail "the Linux keyed embed of model.$ext"
done
for page in 1252 936 1252-de; do
  host_dir=$out/paths-$page
  rm -rf "$host_dir"
  mkdir -p "$host_dir"
  cp "$work/inputs/torus-binary.stl" "$host_dir/model.stl"
  cp "$work/inputs/part-colours.ply" "$host_dir/model.ply"
  cp "$work/inputs/scan-texture.obj" "$host_dir/model.obj"
  cp "$keyed_linux/$key_name" "$host_dir/"
  echo "test-windows: NonAsciiPathsHost under code page $page"
  # The host finds the DLL beside itself, as a Windows program would.
  cp "$out/EMwatermark.dll" "$out/tests/"
  (cd "$host_dir" && in_code_page $page timeout 600 "$wine" \
    "$out/tests/emw_non_ascii_paths_host.exe" "Z:${host_dir//\//\\}") ||
    fail "non-ASCII paths under code page $page"
  for ext in stl ply obj; do
    linux_file=$keyed_linux/$keyed_name.$ext
    windows_file=$host_dir/$keyed_name.$ext
    if [[ ! -f "$windows_file" ]]; then
      fail "no keyed $ext copy from the host under code page $page"
    elif [[ $ext == ply ]] && cmp -s "$linux_file" "$windows_file"; then
      echo "  keyed $ext: the DLL's copy is the Linux command's, byte for byte"
    elif [[ $ext != ply ]] && diff -q <(strip_cr "$linux_file") <(strip_cr "$windows_file") \
      >/dev/null; then
      echo "  keyed $ext: the DLL's copy is the Linux command's ($(line_ends "$windows_file"), text compared without CR)"
    else
      fail "the keyed $ext copy under code page $page differs from the Linux command's"
    fi
  done
done

# The command on the same names: opened by their UTF-16 names, whatever the code page spells.
names=("café-modèle" "模型" "модель" "😀-𠀀" "马-été")
for page in 1252 936; do
  cli_dir=$out/cli-paths-$page
  rm -rf "$cli_dir"
  mkdir -p "$cli_dir"
  echo "test-windows: the command on names that are not ASCII under code page $page"
  for name in "${names[@]}"; do
    for ext in stl ply obj; do
      case $ext in
        stl) cp "$work/inputs/torus-binary.stl" "$cli_dir/$name.$ext" ;;
        ply) cp "$work/inputs/part-colours.ply" "$cli_dir/$name.$ext" ;;
        obj) cp "$work/inputs/scan-texture.obj" "$cli_dir/$name.$ext" ;;
      esac
      result="ok"
      if ! (cd "$cli_dir" && in_code_page $page timeout 300 "$wine" "$out/emwatermark.exe" \
        embed "$name.$ext" "$watermark" "$name-marked.$ext" >/dev/null 2>&1); then
        result="embed FAILED"
      elif [[ ! -s "$cli_dir/$name-marked.$ext" ]]; then
        result="output not under its name"
      elif ! (cd "$cli_dir" && in_code_page $page timeout 300 "$wine" "$out/emwatermark.exe" \
        verify "$name-marked.$ext" "$watermark" >/dev/null 2>&1); then
        result="verify FAILED"
      fi
      printf '  %-12s %s: %s\n' "$name" "$ext" "$result"
      [[ $result == ok ]] || fail "the command on $name.$ext under code page $page: $result"
    done
  done
done

# ---- 5. Copies of a model whose name is not ASCII, by the command ----------------------------
# Each copy is named after the model inside the output folder: under each code page a model
# name the code page can spell, and a folder name that is not ASCII either. Every copy must lie
# under its name in UTF-8 (wine's file names on the Linux side) and carry its ID, read back by
# the Linux build.
copy_ids=(10110011100011110000111110000011 01001100011100001111000001111100)
for page in 1252 936; do
  case $page in
    1252) stem="café-modèle" folder="copies-é" ;;
    936) stem="模型" folder="副本" ;;
  esac
  copies_dir=$out/copies-$page
  rm -rf "$copies_dir"
  mkdir -p "$copies_dir"
  cp "$work/inputs/torus-binary.stl" "$copies_dir/$stem.stl"
  printf '%s\n' "${copy_ids[@]}" >"$copies_dir/ids.txt"
  echo "test-windows: embed --ids on $stem.stl under code page $page"
  (cd "$copies_dir" && in_code_page $page timeout 600 "$wine" "$out/emwatermark.exe" embed \
    "$stem.stl" --ids ids.txt --out-dir "$folder" >embed.txt 2>&1) ||
    fail "embed --ids under code page $page"
  expected=$(for id in "${copy_ids[@]}"; do echo "$stem-$id.stl"; done | sort)
  listed=$(ls "$copies_dir/$folder" 2>/dev/null | grep -v -x -e manifest.csv -e manifest.json | sort)
  for manifest in manifest.csv manifest.json; do
    [[ -s "$copies_dir/$folder/$manifest" ]] || fail "no $manifest beside the copies under code page $page"
  done
  if [[ "$listed" != "$expected" ]]; then
    fail "the copies under code page $page are named" $listed "instead of" $expected
    continue
  fi
  for id in "${copy_ids[@]}"; do
    "$linux_cli" verify "$copies_dir/$folder/$stem-$id.stl" "$id" >/dev/null ||
      fail "$stem-$id.stl under code page $page does not carry its ID"
  done
  echo "  ${expected//$'\n'/, }: named in UTF-8, each with its ID"
done

exit $status
