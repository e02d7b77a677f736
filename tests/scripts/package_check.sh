#!/usr/bin/env bash
# The Debian package: CPack builds it from the build folder, dpkg -x unpacks it
# into a temporary root; its Depends, its files, the programs starting from
# there (the window offscreen), the man page, desktop entry and completion.
# Also cmake --install into a temporary prefix.
set -euo pipefail
build="$(cd "$1" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps man desktop-file-validate; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/deps.sh installs it)"
done
version=$(sed -n 's/^#define DS_VERSION "\(.*\)"$/\1/p' "$build/generated/dupsweeper_version.h")
[ -n "$version" ] || fail "no version in the generated header"
window=0
[ -x "$build/dupsweeper" ] && window=1

timeout 120 cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" -G DEB >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/pkg/dupsweeper_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no package: $(ls "$work/pkg")"
deb=${debs[0]}

# Depends, worked out by dpkg-shlibdeps from what the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
want=(libc6 libstdc++6)
[ $window = 1 ] && want+=(libqt6widgets6 libqt6gui6 libqt6core6)
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for p in "${want[@]}"; do
    grep -qxF "$p" <<<"$names" || fail "Depends lacks $p: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = dupsweeper ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"

# The files in their usual places.
root="$work/root"
dpkg -x "$deb" "$root"
files=(usr/bin/dupsweeper-cli usr/share/man/man1/dupsweeper-cli.1.gz
       usr/share/bash-completion/completions/dupsweeper-cli)
[ $window = 1 ] && files+=(usr/bin/dupsweeper usr/share/applications/dupsweeper.desktop
                           usr/share/icons/hicolor/64x64/apps/dupsweeper.png)
for f in "${files[@]}"; do [ -s "$root/$f" ] || fail "the package lacks /$f"; done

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

# The man page renders, without warnings.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/dupsweeper-cli.1.gz" \
    >"$work/man.txt" 2>"$work/man.err"
[ -s "$work/man.err" ] && fail "man page warnings: $(cat "$work/man.err")"
grep -q -- '--levels N' "$work/man.txt" || fail "man page text: $(head -5 "$work/man.txt")"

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
