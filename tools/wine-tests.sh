#!/usr/bin/env bash
# Builds dupsweeper for 64-bit Windows with MinGW-w64 and tests it under Wine,
# headless: the window (dupsweeper.exe), dupsweeper-cli.exe with the workbook
# export, the core tests and the window's tests. This is Wine, not Windows: see
# docs/windows.md for what that leaves out.
# Usage: tools/wine-tests.sh [--core-only] [build folder]   (default: build-win)
#   The Windows Qt and libxlsxwriter come from tools/build-win-deps.sh, built
#   here first when this machine has none. --core-only builds the core, the
#   command line (no workbook) and the core tests without them.
# DS_WINDOWS_SCREENSHOT: where the picture of the Windows window goes
#   (default: <build folder>/windows-window.png).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
core_only=0
if [ "${1:-}" = --core-only ]; then core_only=1; shift; fi
build=$(realpath -m "${1:-build-win}")
jobs=${DS_JOBS:-$(nproc)}
start=$SECONDS
say() { printf 'wine-tests: %s\n' "$*"; }

find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    if [ -x "/usr/lib/wine/$name" ]; then echo "/usr/lib/wine/$name"; return 0; fi
  done
  return 1
}
wine=$(find_tool wine wine64) || { say "no wine or wine64 found" >&2; exit 1; }
wineserver=$(find_tool wineserver wineserver64) || { say "no wineserver found" >&2; exit 1; }

# ---- the Windows libraries (once per machine) and the cross build ----
if [ "$core_only" -eq 0 ]; then
  if ! deps=$(tools/build-win-deps.sh --print-prefix 2>/dev/null); then
    say "no Windows Qt and libxlsxwriter on this machine yet: building them (once)"
    t=$SECONDS
    tools/build-win-deps.sh
    deps=$(tools/build-win-deps.sh --print-prefix)
    say "Windows libraries built in $((SECONDS - t)) s: $(du -sh "$deps" | cut -f1) in $deps"
  fi
  # shellcheck source=/dev/null
  . "$deps/env.sh"
  toolchain=$DS_WIN_TOOLCHAIN gui=ON
else
  toolchain=$src/cmake/mingw-w64-x86_64.cmake gui=OFF
fi
# A build folder configured with the other toolchain starts afresh.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$build/CMakeCache.txt" &&
   ! grep -qxF "CMAKE_TOOLCHAIN_FILE:UNINITIALIZED=$toolchain" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
t=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DDS_BUILD_GUI=$gui -DDS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
say "Windows build in $((SECONDS - t)) s"
# The download: the portable ZIP and, with makensis, the installer (CPack).
setup="" zip=""
if [ "$gui" = ON ]; then
  t=$SECONDS
  cmake --build "$build" --target package >"$build/package.log" 2>&1 ||
    { cat "$build/package.log"; say "the Windows download could not be built" >&2; exit 1; }
  zip=$(ls "$build"/dupsweeper-*-windows-x64.zip)
  setup=$(ls "$build"/dupsweeper-*-windows-x64.exe 2>/dev/null || true)
  say "Windows download in $((SECONDS - t)) s: $(basename "$zip") $(du -h "$zip" | cut -f1)${setup:+, $(basename "$setup") $(du -h "$setup" | cut -f1)}"
fi

mapfile -t core_tests < <(find "$build/tests" -maxdepth 1 -name 'test_*.exe' | sort)
mapfile -t gui_tests < <(find "$build/tests" -maxdepth 1 -name 'gui_*.exe' | sort)
cli=$build/dupsweeper-cli.exe
[ ${#core_tests[@]} -gt 0 ] || { say "no test programs in $build/tests" >&2; exit 1; }
if [ "$gui" = ON ]; then
  [ -f "$build/dupsweeper.exe" ] && [ -f "$build/tests/gui_desktop_road_test.exe" ] ||
    { say "the window or its tests were not built" >&2; exit 1; }
fi

# ---- Wine prefixes ----
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ds-wine-XXXXXX")
chmod 755 "$scratch"
# Wine running as root may write read-only files, which Windows never allows:
# as root, the tests run without the capabilities that let root pass over file
# permissions (not as another user, who may not even reach the checkout).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --bounding-set -dac_override,-dac_read_search,-fowner --)
fi
# Two prefixes, each with its own wineserver: "headless" never sees a display,
# "desktop" always does (one wineserver used both ways hangs Wine).
run_in() {  # prefix command...: every Wine run has a deadline, so nothing can hang the tests
  local prefix=$1; shift
  local display=()
  [ "$prefix" = desktop ] && display=(DISPLAY="$xdisplay")
  timeout --kill-after=10 "${DS_WINE_TIMEOUT:-300}" "${as_user[@]}" \
    env -u DISPLAY -u WAYLAND_DISPLAY "${display[@]}" HOME="$scratch" XDG_DATA_HOME="$scratch/data" WINEPREFIX="$scratch/$prefix" \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" TZ="${TZ_RUN:-UTC0}" "$@"
}
run() { run_in headless "$@"; }
# A folder on another file system than drive D, for a trash no copy can move into.
other_fs=""
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$scratch")" ]; then
  other_fs=$(mktemp -d /dev/shm/ds-wine-other-XXXXXX)
  chmod 755 "$other_fs"
  export DS_OTHER_FS_FOLDER=$other_fs
fi
xvfb_pid=""
cleanup() {
  for p in headless desktop; do
    [ -d "$scratch/$p" ] && { run_in "$p" "$wineserver" -k >/dev/null 2>&1 || true; }
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
  [ -z "$other_fs" ] || rm -rf "$other_fs"
}
trap cleanup EXIT

# The prefix's temp folder lies on drive C, where nothing is ever deleted: the
# test trees go to drive D, a scratch folder.
make_prefix() {
  local p=$1
  run_in "$p" mkdir -p "$scratch/$p-d"
  run_in "$p" "$wine" reg add 'HKCU\Environment' /v TEMP /d 'D:\' /f >/dev/null 2>&1
  run_in "$p" "$wine" reg add 'HKCU\Environment' /v TMP /d 'D:\' /f >/dev/null 2>&1
  run_in "$p" ln -s "$scratch/$p-d" "$scratch/$p/dosdevices/d:"
}
xdisplay=""
if [ "$gui" = ON ]; then
  # A virtual X display for the Windows platform plugin; Xvfb picks a free number.
  : >"$scratch/xdisplay"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac 3>"$scratch/xdisplay" \
    >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$scratch/xdisplay" ] && break; sleep 0.2; done
  [ -s "$scratch/xdisplay" ] || { cat "$scratch/xvfb.log" >&2; say "Xvfb did not start within 20 s" >&2; exit 1; }
  xdisplay=:$(head -n 1 "$scratch/xdisplay")
  make_prefix desktop &
  desktop_made=$!
fi
make_prefix headless
[ -z "${desktop_made:-}" ] || wait "$desktop_made"
if [ "$gui" = ON ]; then
  # Wine's symbol font for the title bar buttons (package fonts-wine; its
  # Tahoma would clip Qt's glyphs), and Chinese in Wine's title bars.
  [ -f /usr/share/wine/fonts/marlett.ttf ] &&
    run_in desktop ln -sf /usr/share/wine/fonts/marlett.ttf "$scratch/desktop/drive_c/windows/Fonts/"
  run_in desktop "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
fi
d=$scratch/headless-d

# ---- results ----
failed=0
declare -A passed_in=() failed_in=() skipped_in=()
for kind in core cli gui road; do passed_in[$kind]=0 failed_in[$kind]=0 skipped_in[$kind]=0; done
digits() { local x; x=$(printf '%s' "$1" | head -n 1 | tr -dc 0-9); echo "${x:-0}"; }
fail_one() {  # kind name log...: one failed test program or check, with its output
  local kind=$1 name=$2; shift 2
  printf '%-32s FAILED\n' "$name"
  cat "$@" 2>/dev/null || true
  failed=1
  failed_in[$kind]=$((failed_in[$kind] + 1))
}
pass_one() {  # kind name passed skipped text
  printf '%-32s %s\n' "$2" "$5"
  passed_in[$1]=$((passed_in[$1] + $(digits "$3")))
  skipped_in[$1]=$((skipped_in[$1] + $(digits "$4")))
}
gtest_summary() {  # run (log and exit code), name
  local log=$1.log name=$2 passed skipped names
  if [ "$(cat "$1.rc" 2>/dev/null)" = 0 ] && grep -q '^\[  PASSED  \]' "$log" &&
     ! grep -q '^\[  FAILED  \]' "$log"; then
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\..*/\1/p' "$log")
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests*, listed below:/\1/p' "$log")
    names=$(sed -n '/listed below:/,$ s/^\[  SKIPPED \] \([^ ]*\)$/\1/p' "$log" | paste -sd ' ')
    pass_one core "$name" "$passed" "$skipped" "$passed passed${skipped:+, $skipped skipped: $names}"
  else
    fail_one core "$name" "$log"
  fi
}
qtest_summary() {  # kind run-log exit-code-file name: from QTest's "Totals:" line
  local kind=$1 log=$2 rc=$3 name=$4 totals p f s
  # A program killed at its deadline has no Totals line: FAILED below, not the end of the script.
  totals=$(grep -a '^Totals: ' "$log" | tail -n 1 | tr -d '\r' || true)
  p=$(sed -n 's/^Totals: \([0-9]*\) passed.*/\1/p' <<<"$totals")
  f=$(sed -n 's/.* \([0-9]*\) failed.*/\1/p' <<<"$totals")
  s=$(sed -n 's/.* \([0-9]*\) skipped.*/\1/p' <<<"$totals")
  if [ -n "$totals" ] && [ "$f" = 0 ] && { [ -z "$rc" ] || [ "$(cat "$rc" 2>/dev/null)" = 0 ]; }; then
    pass_one "$kind" "$name" "$p" "$s" "$p passed$([ "${s:-0}" = 0 ] || echo ", $s skipped")"
  else
    fail_one "$kind" "$name" "$log"
  fi
}

# ---- headless: every test program at once, and the command line ----
# The kernel32 zone is the system's (here: TZ of the Wine process), so the zone
# cases also run in zones east and west of UTC and off the full hour.
jobs_run=()  # "name|zone|program|gtest filter"
for t in "${core_tests[@]}"; do
  case $t in
    */test_dedup.exe)
      # Files open hundreds of times slower under Wine: the complete check's tables
      # of trees, limits and thread counts run in parts, each within the time limit.
      heavy=CompleteCheck.LargeClasses*:CompleteCheck.EqualsComparing*
      jobs_run+=("test_dedup|UTC0|$t|*-CompleteCheck.*:CompletePartition.*:KnownFiles.*"
                 "test_dedup (complete check)|UTC0|$t|CompleteCheck.*-$heavy"
                 "test_dedup (large classes)|UTC0|$t|CompleteCheck.LargeClasses*"
                 "test_dedup (random trees)|UTC0|$t|CompleteCheck.EqualsComparing*"
                 "test_dedup (partition)|UTC0|$t|CompletePartition.*:KnownFiles.*") ;;
    *) jobs_run+=("$(basename "$t" .exe)|UTC0|$t|*") ;;
  esac
  case $t in
    */test_win32.exe)
      for z in CST-8 EST5 IST-5:30 NPT-5:45; do jobs_run+=("test_win32 (TZ=$z)|$z|$t|SystemZone*"); done ;;
  esac
done
run mkdir "$scratch/work"
pids=()  # the test runs (a bare wait would wait for Xvfb too)
for i in "${!jobs_run[@]}"; do
  IFS='|' read -r name zone program filter <<<"${jobs_run[$i]}"
  (cd "$scratch/work" && TZ_RUN=$zone run "$wine" "$program" --gtest_filter="$filter" \
     >"$scratch/$i.log" 2>&1; echo $? >"$scratch/$i.rc") &
  pids+=($!)
done
# The window's tests on Qt's offscreen platform. Wine hands no QT_ variable to a
# program, but strips WINE from WINEQT_ ones; fonts come only from QT_QPA_FONTDIR.
offscreen=(WINEQT_QPA_PLATFORM=offscreen 'WINEQT_QPA_FONTDIR=Z:\usr\share\fonts\truetype\wqy'
           WINEQT_FORCE_STDERR_LOGGING=1 QTEST_FUNCTION_TIMEOUT=60000)
for t in "${gui_tests[@]}"; do
  n=$(basename "$t" .exe)
  (cd "$scratch/work" && run env "${offscreen[@]}" "$wine" "$t" >"$scratch/$n.log" 2>&1
   echo $? >"$scratch/$n.rc") &
  pids+=($!)
done
# dupsweeper-cli.exe finds one group in a small folder on drive D and exports
# the checked list; the workbook is read back here with openpyxl.
run mkdir "$d/cli" "$d/导出" "$scratch/cli-work"
for f in a.txt b.txt 中文.txt; do run sh -c "printf same >'$d/cli/$f'"; done
run sh -c "printf other >'$d/cli/c.txt'"
(cd "$scratch/cli-work" && run "$wine" "$cli" --quiet 'D:\cli' \
   >"$scratch/cli.out" 2>"$scratch/cli.err"; echo $? >"$scratch/cli.rc") &
pids+=($!)
if [ "$gui" = ON ]; then
  (cd "$scratch/cli-work" && run "$wine" "$cli" --quiet --export 'D:\导出\列表.xlsx' 'D:\cli' \
     >"$scratch/export.out" 2>"$scratch/export.err"; echo $? >"$scratch/export.rc") &
  pids+=($!)
fi

# ---- desktop: the window on the Windows platform plugin in the virtual display ----
# The typical road through the real dialogs, in a Wine desktop of the screen's
# size (Wine draws the title bar); when the groups are on show, the screen is
# photographed.
shot=${DS_WINDOWS_SCREENSHOT:-$build/windows-window.png}
if [ "$gui" = ON ]; then
  dd=$scratch/desktop-d
  run_in desktop mkdir "$dd/shot" "$scratch/desktop-work"
  (cd "$scratch/desktop-work" &&
   run_in desktop env DS_SCREENSHOT_HANDSHAKE='D:\shot' DS_ROAD_WORKBOOK='D:\shot\road.xlsx' \
     WINEQT_FORCE_STDERR_LOGGING=1 QTEST_FUNCTION_TIMEOUT=240000 \
     "$wine" explorer /desktop=dupsweeper,1024x768 "$build/tests/gui_desktop_road_test.exe" \
     -platform windows -o 'D:\shot\road.txt,txt' >"$scratch/road.log" 2>&1
   echo $? >"$scratch/road.rc") &
  road_job=$!
  pids+=("$road_job")
  for _ in $(seq 1 1200); do  # four minutes at the most
    [ -f "$dd/shot/ready" ] && break
    kill -0 "$road_job" 2>/dev/null || break
    sleep 0.2
  done
  if [ -f "$dd/shot/ready" ]; then
    mkdir -p "$(dirname "$shot")"
    DISPLAY=$xdisplay timeout 30 import -window root "$shot" || say "the screenshot failed" >&2
    run_in desktop touch "$dd/shot/taken"
  fi
fi
wait "${pids[@]}"
if [ "$gui" = ON ]; then
  # The program itself: its version headless, and a start on the Windows platform
  # that ends its event loops after four seconds (the start-up message's too).
  (cd "$scratch/work" && run "$wine" "$build/dupsweeper.exe" --version >"$scratch/version.out" 2>&1
   echo $? >"$scratch/version.rc")
  (cd "$scratch/desktop-work" && DS_WINE_TIMEOUT=120 run_in desktop env DUPSWEEPER_QUIT_AFTER_MS=4000 \
     "$wine" "$build/dupsweeper.exe" >"$scratch/start.log" 2>&1; echo $? >"$scratch/start.rc")
fi

# ---- the download: what it holds, the installer under Wine ----
if [ "$gui" = ON ]; then
  . "$src/tools/wine-download-tests.sh"
fi

# ---- names and places as Windows users meet them, through dupsweeper-cli.exe ----
# Names Win32 would rewrite ("x." is not "x"), a Linux name holding "\\", the
# Linux system area on the drive that maps "/", and the console's own text.
run mkdir -p "$d/tdx/keep" "$d/bs/a" "$scratch/names"
run sh -c "printf Q >'$d/tdx/x'; printf P >'$d/tdx/x.'; printf Q >'$d/tdx/keep/y'"
run sh -c "printf B >'$d/bs/a\\b.txt'; printf B >'$d/bs/a/b.txt'; printf B >'$d/bs/c.txt'"
names_check() {  # name, expected files and bytes ("x=Q ..."), cli arguments...
  local name=$1 want=$2 got="" f; shift 2
  (cd "$scratch/names" && run "$wine" "$cli" "$@" >"$scratch/names/$name.out" 2>"$scratch/names/$name.err"
   echo $? >"$scratch/names/$name.rc")
  for f in $want; do got+="${f%%=*}=$(cat "$d/${f%%=*}" 2>/dev/null || echo missing) "; done
  if [ "$(cat "$scratch/names/$name.rc")" = 0 ] && [ "$got" = "$want " ]; then
    pass_one cli "cli: $name" 1 0 "each name its own file: $want"
  else
    echo "files: $got" >"$scratch/names/$name.files"
    fail_one cli "cli: $name (exit $(cat "$scratch/names/$name.rc"))" "$scratch/names/$name.files" \
      "$scratch/names/$name.out" "$scratch/names/$name.err"
  fi
}
names_check "x. is not x" "tdx/x=Q tdx/x.=P tdx/keep/y=Q" --ignore-ext --exclude x \
  --keep 'under=D:\tdx\keep' --delete --yes 'D:\tdx'
names_check "a Linux name with \\" "bs/a/b.txt=B bs/c.txt=B" --levels 1 --delete --yes 'D:\bs'
if ! grep -q "1 entry skipped whose name no Windows path can hold" "$scratch/names/a Linux name with \\.err"; then
  fail_one cli "cli: the unnamable entry is counted" "$scratch/names/a Linux name with \\.err"
fi
(cd "$scratch/names" && run "$wine" "$cli" --dry-run --levels 2 'Z:\usr\share\doc' 'Z:\etc' \
   >"$scratch/names/z.out" 2>"$scratch/names/z.err"; echo $? >"$scratch/names/z.rc")
if [ "$(cat "$scratch/names/z.rc")" = 0 ] && grep -q 'nothing changed: 0 copies to delete' "$scratch/names/z.err" &&
   grep -q 'would stay' "$scratch/names/z.err"; then
  pass_one cli "cli: Z:\\ under Wine" 1 0 "$(grep -o '[0-9]* would stay' "$scratch/names/z.err") in the Linux system area"
else
  fail_one cli "cli: Z:\\ under Wine (exit $(cat "$scratch/names/z.rc"))" "$scratch/names/z.out" "$scratch/names/z.err"
fi
# On a console (a pty): the Chinese name as itself, and the code page as it was.
run cp "$cli" "$d/console-cli.exe"
(cd "$scratch/names" && run env LANG=C.UTF-8 script -qec \
   "'$wine' cmd /c 'chcp & D:\\console-cli.exe --quiet D:\\cli & chcp'" /dev/null </dev/null |
   tr -d '\r' >"$scratch/names/console.out" 2>&1)
pages=$(grep -o 'code page: [0-9]*' "$scratch/names/console.out" | sort -u | wc -l)
if grep -qF 'D:\cli\中文.txt' "$scratch/names/console.out" && [ "$pages" = 1 ]; then
  pass_one cli "cli: on a console" 1 0 "UTF-16 to the console, its code page kept"
else
  fail_one cli "cli: on a console" "$scratch/names/console.out"
fi

# ---- what happened ----
for i in "${!jobs_run[@]}"; do
  IFS='|' read -r name zone program filter <<<"${jobs_run[$i]}"
  gtest_summary "$scratch/$i" "$name"
done
for t in "${gui_tests[@]}"; do
  n=$(basename "$t" .exe)
  qtest_summary gui "$scratch/$n.log" "$scratch/$n.rc" "$n (offscreen)"
done
if [ "$(cat "$scratch/cli.rc")" = 0 ] && [ "$(LC_ALL=C sort "$scratch/cli.out" | paste -sd ' ')" = \
     ' D:\cli\a.txt D:\cli\b.txt D:\cli\中文.txt' ]; then
  pass_one cli dupsweeper-cli 1 0 "one group of three files"
else
  fail_one cli "dupsweeper-cli (exit $(cat "$scratch/cli.rc"))" "$scratch/cli.out" "$scratch/cli.err"
fi
# Column 4 (路径) of every row below the heading, as written by Windows.
paths_in() {
  /usr/bin/python3 "$src/tests/scripts/xlsx_dump.py" "$1" |
    awk -F'\t' '$1 + 0 > 1 && $2 == 4 { gsub(/\\\\/, "\\", $4); print $4 }' | LC_ALL=C sort | paste -sd ' '
}
if [ "$gui" = ON ]; then
  want='D:\cli\a.txt D:\cli\b.txt D:\cli\c.txt D:\cli\中文.txt'
  if [ "$(cat "$scratch/export.rc")" = 0 ] && [ -f "$d/导出/列表.xlsx" ] &&
     [ "$(paths_in "$d/导出/列表.xlsx" 2>"$scratch/export.py")" = "$want" ]; then
    pass_one cli "dupsweeper-cli --export .xlsx" 1 0 "workbook read back: four rows"
  else
    fail_one cli "dupsweeper-cli --export .xlsx (exit $(cat "$scratch/export.rc"))" \
      "$scratch/export.out" "$scratch/export.err" "$scratch/export.py"
  fi
  # The road's result comes from QTest's own file (the Wine desktop keeps no exit code).
  qtest_summary road "$dd/shot/road.txt" "" "desktop road (Windows platform)"
  if [ "${failed_in[road]}" -eq 0 ]; then
    rows=$(/usr/bin/python3 "$src/tests/scripts/xlsx_dump.py" "$dd/shot/road.xlsx" 2>&1 |
           awk -F'\t' '$1 + 0 > 1 && $2 == 1' | wc -l) || rows=0
    if [ "$rows" = 5 ]; then
      pass_one road "desktop road's workbook" 1 0 "read back: the five rows of the two groups"
    else
      fail_one road "desktop road's workbook ($rows rows)" "$scratch/road.log"
    fi
  else
    cat "$scratch/road.log"
  fi
  if [ "$(cat "$scratch/version.rc")" = 0 ] && grep -q '^dupsweeper [0-9]' "$scratch/version.out"; then
    pass_one cli "dupsweeper.exe --version" 1 0 "$(head -n 1 "$scratch/version.out" | tr -d '\r')"
  else
    fail_one cli "dupsweeper.exe --version" "$scratch/version.out"
  fi
  if [ "$(cat "$scratch/start.rc")" = 0 ]; then
    pass_one road "dupsweeper.exe (Windows platform)" 1 0 "started and ended"
  else
    fail_one road "dupsweeper.exe (Windows platform, exit $(cat "$scratch/start.rc"))" "$scratch/start.log"
  fi
  if [ -s "$shot" ]; then say "the Windows window: $shot"; fi
fi

line() {
  local k out="" total_p=0 total_f=0 total_s=0
  for k in core gui cli road; do
    [ "$gui" = OFF ] && [ "$k" != core ] && [ "$k" != cli ] && continue
    out+="$k ${passed_in[$k]}/${failed_in[$k]}/${skipped_in[$k]}, "
    total_p=$((total_p + passed_in[$k])) total_f=$((total_f + failed_in[$k]))
    total_s=$((total_s + skipped_in[$k]))
  done
  echo "wine: $total_p passed, $total_f failed, $total_s skipped (passed/failed/skipped: ${out%, })"
}
if [ "$failed" -ne 0 ]; then
  say "some Windows tests failed" >&2
  line
  exit 1
fi
say "all Windows tests passed under $("$wine" --version 2>/dev/null || echo wine) in $((SECONDS - start)) s"
line
