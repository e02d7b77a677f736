#!/usr/bin/env bash
# The two Debian packages: CPack builds them from the build folder, lintian
# finds nothing to say (errors or warnings), dpkg -x unpacks them into a
# temporary root; their Depends, their files, the programs starting from there
# (the window offscreen), the man pages, desktop entry and completion. Also
# cmake --install into a temporary prefix. (package_pristine.sh installs them
# with apt in a pristine Debian root.)
set -euo pipefail
build="$(cd "$1" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps man desktop-file-validate lintian; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/deps.sh installs it)"
done
version=$(sed -n 's/^#define DS_VERSION "\(.*\)"$/\1/p' "$build/generated/dupsweeper_version.h")
[ -n "$version" ] || fail "no version in the generated header"
window=0
[ -x "$build/dupsweeper" ] && window=1

timeout 120 cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" -G DEB >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
cli_deb="$work/pkg/dupsweeper-cli_${version}_amd64.deb"
window_deb="$work/pkg/dupsweeper_${version}_amd64.deb"
[ -f "$cli_deb" ] || fail "no command-line package: $(ls "$work/pkg")"
debs=("$cli_deb")
if [ $window = 1 ]; then
    [ -f "$window_deb" ] || fail "no window package: $(ls "$work/pkg")"
    debs+=("$window_deb")
fi

# lintian: not one error or warning (informational tags may stay).
timeout 300 lintian --fail-on error,warning "${debs[@]}" \
    >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian"; }
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian: $(grep -E '^[EW]: ' "$work/lintian.log")"

# Depends: dpkg-shlibdeps works out what the programs link; the workbook
# library, loaded at run time, is named. The command line needs nothing of Qt.
names_of() { dpkg-deb -f "$1" Depends | sed 's/ *([^)]*)//g; s/, */\n/g'; }
for p in libc6 libxlsxwriter4; do
    names_of "$cli_deb" | grep -qxF "$p" || fail "dupsweeper-cli's Depends lacks $p: $(dpkg-deb -f "$cli_deb" Depends)"
done
names_of "$cli_deb" | grep -q 'qt\|^libx11\|^libxcb\|^libgl' && fail "dupsweeper-cli depends on a window library"
[ "$(dpkg-deb -f "$cli_deb" Package)" = dupsweeper-cli ] || fail "package name of the command line"
[ "$(dpkg-deb -f "$cli_deb" Version)" = "$version" ] || fail "package version"
if [ $window = 1 ]; then
    for p in dupsweeper-cli libxlsxwriter4 libqt6widgets6 libqt6gui6 libqt6core6; do
        names_of "$window_deb" | grep -qxF "$p" || fail "dupsweeper's Depends lacks $p: $(dpkg-deb -f "$window_deb" Depends)"
    done
    dpkg-deb -f "$window_deb" Depends | grep -qF "dupsweeper-cli (= $version)" || fail "the window's dupsweeper-cli version"
    [ "$(dpkg-deb -f "$window_deb" Package)" = dupsweeper ] || fail "package name of the window"
fi
# The changelog's latest entry is this version.
[ "$(sed -n '1s/^dupsweeper (\([^)]*\)).*/\1/p' "$(dirname "$0")/../../packaging/changelog")" = "$version" ] ||
    fail "packaging/changelog does not start with version $version"

# The files in their usual places, each in its package.
root="$work/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
cli_files=(usr/bin/dupsweeper-cli usr/share/man/man1/dupsweeper-cli.1.gz
           usr/share/bash-completion/completions/dupsweeper-cli
           usr/share/doc/dupsweeper-cli/copyright usr/share/doc/dupsweeper-cli/changelog.gz)
window_files=(usr/bin/dupsweeper usr/share/applications/dupsweeper.desktop
              usr/share/icons/hicolor/64x64/apps/dupsweeper.png usr/share/man/man1/dupsweeper.1.gz
              usr/share/doc/dupsweeper/copyright usr/share/doc/dupsweeper/changelog.gz)
files=("${cli_files[@]}")
[ $window = 1 ] && files+=("${window_files[@]}")
for f in "${files[@]}"; do [ -s "$root/$f" ] || fail "the packages lack /$f"; done
dpkg-deb -c "$cli_deb" >"$work/cli-files"
for f in "${cli_files[@]}"; do grep -q " \./$f\$" "$work/cli-files" || fail "/$f is not in dupsweeper-cli"; done

# The programs start from the unpacked root.
mkdir -p "$work/home" "$work/cwd" "$work/tree"
printf same > "$work/tree/a.txt"
printf same > "$work/tree/b.txt"
cd "$work/cwd"
[ "$(timeout 10 "$root/usr/bin/dupsweeper-cli" --version)" = "dupsweeper-cli $version" ] ||
    fail "dupsweeper-cli --version"
out=$(timeout 20 "$root/usr/bin/dupsweeper-cli" -q "$work/tree") || fail "dupsweeper-cli on a tree"
[ "$(printf '%s\n' "$out" | grep -c .)" = 2 ] || fail "dupsweeper-cli printed: $out"
if [ $window = 1 ]; then
    [ "$(timeout 10 "$root/usr/bin/dupsweeper" --version)" = "dupsweeper $version" ] ||
        fail "dupsweeper --version"
    # The window opens offscreen and its event loop runs until the test hook ends it.
    got=0
    HOME="$work/home" XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=offscreen DUPSWEEPER_QUIT_AFTER_MS=500 \
        timeout 20 "$root/usr/bin/dupsweeper" >"$work/window.log" 2>&1 || got=$?
    [ $got = 0 ] || { cat "$work/window.log" >&2; fail "the window gave $got (124: still running after 20 s)"; }
    desktop-file-validate "$root/usr/share/applications/dupsweeper.desktop" ||
        fail "desktop entry"
fi

# The man pages render, without warnings.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/dupsweeper-cli.1.gz" \
    >"$work/man.txt" 2>"$work/man.err"
[ -s "$work/man.err" ] && fail "man page warnings: $(cat "$work/man.err")"
grep -q -- '--levels N' "$work/man.txt" || fail "man page text: $(head -5 "$work/man.txt")"
if [ $window = 1 ]; then
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/dupsweeper.1.gz" \
        >"$work/man.txt" 2>"$work/man.err"
    [ -s "$work/man.err" ] && fail "the window's man page warnings: $(cat "$work/man.err")"
    grep -q 'dupsweeper_scanpath.dll' "$work/man.txt" || fail "the window's man page text"
fi

# The completion: options, the values of --format (also after "="), folders.
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
             _dupsweeper_cli; printf "%s\n" "${COMPREPLY[@]}"' _ \
        "$root/usr/share/bash-completion/completions/dupsweeper-cli" dupsweeper-cli "$@"
}
[ "$(complete_words --lev | tr '\n' ' ')" = "--levels " ] || fail "completion of --lev"
[ "$(complete_words --format '' | tr '\n' ' ')" = "json tsv tsv16 " ] || fail "completion of --format"
[ "$(complete_words --format = t | tr '\n' ' ')" = "tsv tsv16 " ] || fail "completion of --format=t"
[ "$(complete_words "$work/tr" | tr '\n' ' ')" = "$work/tree " ] || fail "completion of a folder"
[ "$(complete_words -- --l | tr '\n' ' ')" = " " ] || fail "an option after --"

# cmake --install puts the same files under its prefix.
timeout 60 cmake --install "$build" --prefix "$work/inst" >/dev/null
for f in "${files[@]}"; do [ -s "$work/inst/${f#usr/}" ] || fail "cmake --install lacks ${f#usr/}"; done

echo "package_check: ok"
