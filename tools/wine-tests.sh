#!/usr/bin/env bash
# Builds the core, dupsweeper-cli and the core tests for 64-bit Windows with
# MinGW-w64 and runs every test program under Wine, headless, in one throwaway
# prefix. This is Wine, not Windows: see docs/windows.md for what that leaves out.
# Usage: tools/wine-tests.sh [build folder]   (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-win}")
jobs=$(nproc)

find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    if [ -x "/usr/lib/wine/$name" ]; then echo "/usr/lib/wine/$name"; return 0; fi
  done
  return 1
}
wine=$(find_tool wine wine64) || { echo "wine-tests: no wine or wine64 found" >&2; exit 1; }
wineserver=$(find_tool wineserver wineserver64) || { echo "wine-tests: no wineserver found" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DDS_BUILD_GUI=OFF -DDS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

mapfile -t tests < <(find "$build/tests" -maxdepth 1 -name 'test_*.exe' | sort)
cli=$build/dupsweeper-cli.exe
[ ${#tests[@]} -gt 0 ] || { echo "wine-tests: no test programs in $build/tests" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ds-wine-XXXXXX")
# Wine running as root may write read-only files, which Windows never allows:
# as root, the tests run without the capabilities that let root pass over file
# permissions (not as another user, who may not even reach the checkout).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --bounding-set -dac_override,-dac_read_search,-fowner --)
fi
run() {  # every Wine run has a deadline, so one stuck program cannot hang the tests
  timeout --kill-after=10 "${DS_WINE_TIMEOUT:-300}" "${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch" WINEPREFIX="$scratch/prefix" \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ="${TZ_RUN:-UTC0}" "$@"
}
cleanup() {
  run "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The prefix's temp folder lies on drive C, where nothing is ever deleted: the
# test trees go to drive D, a scratch folder.
run mkdir -p "$scratch/d" "$scratch/work"
run "$wine" reg add 'HKCU\Environment' /v TEMP /d 'D:\' /f >/dev/null 2>&1
run "$wine" reg add 'HKCU\Environment' /v TMP /d 'D:\' /f >/dev/null 2>&1
run ln -s "$scratch/d" "$scratch/prefix/dosdevices/d:"

failed=0
total_passed=0 total_failed=0 total_skipped=0
digits() { local d; d=$(printf '%s' "$1" | head -n 1 | tr -dc 0-9); echo "${d:-0}"; }
summary() {  # run (log and exit code), name: one line from the gtest summary, or the log
  local log=$1.log name=$2 passed skipped names
  if [ "$(cat "$1.rc" 2>/dev/null)" = 0 ] && grep -q '^\[  PASSED  \]' "$log" &&
     ! grep -q '^\[  FAILED  \]' "$log"; then
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\..*/\1/p' "$log")
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests*, listed below:/\1/p' "$log")
    names=$(sed -n '/listed below:/,$ s/^\[  SKIPPED \] \([^ ]*\)$/\1/p' "$log" | paste -sd ' ')
    printf '%-28s %s passed%s\n' "$name" "$passed" "${skipped:+, $skipped skipped: $names}"
    total_passed=$((total_passed + $(digits "$passed")))
    total_skipped=$((total_skipped + $(digits "$skipped")))
  else
    printf '%-28s FAILED\n' "$name"
    cat "$log"
    failed=1
    total_failed=$((total_failed + 1))
  fi
}

# All test programs at once, in the one prefix. The kernel32 zone is the
# system's (here: TZ of the Wine process), so the zone cases also run in zones
# east and west of UTC and off the full hour.
jobs_run=()  # "name|zone|program|gtest filter"
for t in "${tests[@]}"; do
  jobs_run+=("$(basename "$t" .exe)|UTC0|$t|*")
  case $t in
    */test_win32.exe)
      for z in CST-8 EST5 IST-5:30 NPT-5:45; do jobs_run+=("test_win32 (TZ=$z)|$z|$t|SystemZone*"); done ;;
  esac
done
for i in "${!jobs_run[@]}"; do
  IFS='|' read -r name zone program filter <<<"${jobs_run[$i]}"
  (cd "$scratch/work" && TZ_RUN=$zone run "$wine" "$program" --gtest_filter="$filter" \
     >"$scratch/$i.log" 2>&1; echo $? >"$scratch/$i.rc") &
done
# Meanwhile dupsweeper-cli.exe finds one group in a small folder on drive D.
run mkdir "$scratch/d/cli" "$scratch/cli-work"
for f in a.txt b.txt 中文.txt; do run sh -c "printf same >'$scratch/d/cli/$f'"; done
run sh -c "printf other >'$scratch/d/cli/c.txt'"
(cd "$scratch/cli-work" && run "$wine" "$cli" --quiet 'D:\cli' \
   >"$scratch/cli.out" 2>"$scratch/cli.err"; echo $? >"$scratch/cli.rc") &
wait
for i in "${!jobs_run[@]}"; do
  IFS='|' read -r name zone program filter <<<"${jobs_run[$i]}"
  summary "$scratch/$i" "$name"
done
if [ "$(cat "$scratch/cli.rc")" = 0 ] && [ "$(LC_ALL=C sort "$scratch/cli.out" | paste -sd ' ')" = \
     ' D:\cli\a.txt D:\cli\b.txt D:\cli\中文.txt' ]; then
  printf '%-28s %s\n' dupsweeper-cli "one group of three files"
else
  printf '%-28s FAILED (exit %s)\n' dupsweeper-cli "$(cat "$scratch/cli.rc")"
  cat "$scratch/cli.out" "$scratch/cli.err"
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "wine-tests: some Windows tests failed" >&2
  echo "wine: $total_passed passed, $total_failed failed, $total_skipped skipped"
  exit 1
fi
echo "wine-tests: all Windows test programs passed under $("$wine" --version 2>/dev/null || echo wine)"
echo "wine: $total_passed passed, 0 failed, $total_skipped skipped"
