# Sourced by tools/wine-tests.sh once the programs' tests ran: the Windows
# download as a user meets it. The ZIP holds the stripped programs with their
# resources (icon, version, manifest), the README, the terms and the docs, and
# runs where it is unpacked; the installer, silent (/S), for the current user
# and for the whole machine, gives a Start-menu entry, a desktop shortcut, a
# program that starts and scans, and an uninstaller that leaves nothing of it.
# Uses: run, run_in, wine, scratch, build, zip, setup, pass_one, fail_one, xdisplay.

dl=$scratch/download
run mkdir -p "$dl"
objdump=x86_64-w64-mingw32-objdump
# ---- the ZIP ----
(cd "$dl" && run python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(".")' "$zip")
top=$dl/$(basename "$zip" .zip)
missing=""
for f in dupsweeper.exe dupsweeper-cli.exe README.md TERMS.txt docs/windows.md docs/cli.md; do
  [ -s "$top/$f" ] || missing+=" $f"
done
for exe in dupsweeper.exe dupsweeper-cli.exe; do
  [ -s "$top/$exe" ] || continue
  # Stripped; a resource directory with an icon (3), version (16) and manifest (24).
  "$objdump" -h "$top/$exe" | grep -q '\.debug' && missing+=" $exe:stripped"
  res=$("$objdump" -p "$top/$exe" | sed -n '/The .rsrc Resource Directory section/,$p')
  for id in 000003 000010 000018; do
    grep -q "^[0-9a-f]*   Entry: ID: 0x$id," <<<"$res" || missing+=" $exe:resource-$id"
  done
  for word in longPathAware PerMonitorV2 '>UTF-8<' Microsoft.Windows.Common-Controls; do
    grep -aq -- "$word" "$top/$exe" || missing+=" $exe:manifest-$word"
  done
done
run mkdir -p "$scratch/desktop-d/cli"
for f in a.txt b.txt 中文.txt; do run sh -c "printf same >'$scratch/desktop-d/cli/$f'"; done
(cd "$dl" && run "$wine" "$top/dupsweeper-cli.exe" --quiet 'D:\cli' >"$dl/zip-cli.out" 2>&1; echo $? >"$dl/zip-cli.rc")
if [ -z "$missing" ] && [ "$(cat "$dl/zip-cli.rc")" = 0 ] && grep -q 'a\.txt' "$dl/zip-cli.out"; then
  pass_one cli "download: the ZIP" 1 0 "$(du -h "$zip" | cut -f1): stripped programs with icon, version, manifest; README, terms, docs"
else
  echo "missing or wrong:$missing" >"$dl/zip.why"
  fail_one cli "download: the ZIP" "$dl/zip.why" "$dl/zip-cli.out"
fi

# ---- the installer ----
if [ -z "$setup" ]; then
  fail_one cli "download: the installer" <(echo "no installer was built: is nsis (makensis) installed?")
  return 0
fi
run_in desktop cp "$setup" "$scratch/desktop-d/setup.exe"
users=$scratch/desktop/drive_c/users
user=$(ls "$users" | grep -v '^Public$' | head -n 1)
# mode, install folder (Windows), its Linux path, registry root
install_check() {
  local mode=$1 win=$2 dir=$3 root=$4 log=$dl/install-$1 why="" links
  links=$([ "$mode" = CurrentUser ] && echo "$users/$user/AppData/Roaming" || echo "$scratch/desktop/drive_c/ProgramData")
  links="$links/Microsoft/Windows/Start Menu/Programs/dupsweeper"
  (cd "$dl" && DS_WINE_TIMEOUT=120 run_in desktop "$wine" 'D:\setup.exe' /S "/$mode" >"$log.out" 2>&1)
  for f in dupsweeper.exe dupsweeper-cli.exe Uninstall.exe README.md TERMS.txt docs/windows.md; do
    [ -s "$dir/$f" ] || why+=" not installed: $f;"
  done
  [ -f "$links/dupsweeper.lnk" ] || why+=" no Start-menu entry;"
  desktop_link=$([ "$mode" = CurrentUser ] && echo "$users/$user/Desktop" || echo "$users/Public/Desktop")/dupsweeper.lnk
  [ -f "$desktop_link" ] || why+=" no desktop shortcut;"
  run_in desktop "$wine" reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dupsweeper" \
    >/dev/null 2>&1 || why+=" no uninstall entry;"
  # The installed command line scans; the installed window starts on the Windows platform.
  (cd "$dl" && run_in desktop "$wine" "$win\\dupsweeper-cli.exe" --quiet 'D:\cli' >"$log.cli" 2>&1) || why+=" its command line failed;"
  grep -q 'a\.txt' "$log.cli" || why+=" its command line found no group;"
  if [ "$mode" = CurrentUser ]; then
    (cd "$dl" && DS_WINE_TIMEOUT=120 run_in desktop env DUPSWEEPER_QUIT_AFTER_MS=9000 \
       "$wine" "$win\\dupsweeper.exe" >"$log.start" 2>&1; echo $? >"$log.start-rc") &
    local started=$!
    sleep 6
    DISPLAY=$xdisplay timeout 30 import -window root "${DS_INSTALLED_SCREENSHOT:-$build/windows-installed.png}" ||
      say "the screenshot of the installed window failed" >&2
    wait "$started"
    [ "$(cat "$log.start-rc")" = 0 ] || why+=" its window did not start and end;"
  fi
  # The uninstaller copies itself away and removes the folder: wait for that.
  (cd "$dl" && DS_WINE_TIMEOUT=120 run_in desktop "$wine" "$win\\Uninstall.exe" /S "/$mode" >"$log.un" 2>&1)
  for _ in $(seq 1 120); do [ -e "$dir" ] || break; sleep 0.5; done
  [ ! -e "$dir" ] || why+=" left behind: $(cd "$dir" && find . | head -n 5 | paste -sd ' ');"
  [ ! -e "$links" ] || why+=" left the Start-menu folder;"
  [ ! -e "$desktop_link" ] || why+=" left the desktop shortcut;"
  ! run_in desktop "$wine" reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dupsweeper" \
    >/dev/null 2>&1 || why+=" left the uninstall entry;"
  if [ -z "$why" ]; then
    pass_one cli "download: installer /$mode" 1 0 "installed, started, scanned, uninstalled without a trace"
  else
    echo "$why" >"$log.why"
    fail_one cli "download: installer /$mode" "$log.why" "$log.out" "$log.cli" "$log.un"
  fi
}
install_check CurrentUser "C:\\users\\$user\\AppData\\Local\\Programs\\dupsweeper" \
  "$users/$user/AppData/Local/Programs/dupsweeper" HKCU
install_check AllUsers "C:\\Program Files\\dupsweeper" "$scratch/desktop/drive_c/Program Files/dupsweeper" HKLM
