#!/usr/bin/env bash
# Every plat:: and ds:: name the documents mention is a name of the code: a
# plat:: name is declared in a header of fs/ (the platform layer's namespace),
# a ds:: name in a header of the core or the front ends; a comment does not
# count. A renamed function fails here until the documents follow it.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$src"
folders=(base fs grid app view scan dedup delete ui cli)

# Header lines of the given folders that are not comments.
code_lines() { find "$@" -name '*.h' -exec grep -hv '^[[:space:]]*//' {} +; }
all=$(mktemp)
fs_only=$(mktemp)
trap 'rm -f "$all" "$fs_only"' EXIT
code_lines "${folders[@]}" > "$all"
code_lines fs > "$fs_only"

checked=0
missing=()
while IFS=: read -r doc name; do
    last=${name##*::}
    case $name in
        plat::*) lines=$fs_only ;;
        *) lines=$all ;;
    esac
    grep -qw -- "$last" "$lines" || missing+=("$doc: $name")
    checked=$((checked + 1))
done < <(grep -oE '\b(plat|ds)::[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*' \
             README.md docs/*.md | sort -u)
[ "$checked" -gt 0 ] || fail "no plat:: or ds:: name found in the documents"
[ ${#missing[@]} -eq 0 ] || fail "names the documents mention but the code has not: ${missing[*]}"
echo "doc names: $checked names, all in the code"
