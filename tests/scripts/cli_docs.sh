#!/usr/bin/env bash
# The man page's option entries, the bash completion and the documents' lists
# (export formats, keep orders, protected folders) are what their tables make
# (tools/cli_docs.sh writes them); the options of dupsweeper-cli --help are
# the ones docs/cli.md, the man page and the completion describe; the man page
# renders without warnings.
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
docs="$(cd "$1" && pwd)/cli_docs"
src="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$src/tools/doc_blocks.sh"
. "$src/tools/doc_lists.sh"
stale="not what the tables make (the options in cli/options_*.cpp, grid/export_formats.cpp, dedup/keep.h, delete/protection.h): run tools/cli_docs.sh"
"$docs" completion > "$work/completion.bash"
cmp -s "$work/completion.bash" "$src/packaging/dupsweeper-cli.bash" ||
    fail "packaging/dupsweeper-cli.bash is $stale"
# check FILE BLOCK WHAT: the block of FILE is what cli_docs WHAT makes.
check() {
    "$docs" "$3" > "$work/lines"
    fill_block "$src/$1" "$2" "$work/lines" "$work/filled" || fail "no '$2' marks in $1"
    cmp -s "$work/filled" "$src/$1" || fail "the block '$2' of $1 is $stale"
}
for_each_doc_list check

# Options as the help's option lines start with them: "  -q, --quiet ...".
# A value's name ("EXT", "FORMAT[:FILE]") and an optional one ("[=content]") go.
"$cli" --help | grep -E '^  -' | sed -E 's/^  //; s/  .*//; s/\[=[a-z]+\]$//; s/ [A-Z][][A-Z:]*$//; s/, / /g' | tr ' ' '\n' \
    | grep -E '^-' | sort -u > "$work/help"
[ "$(wc -l < "$work/help")" -ge 15 ] || fail "too few options in --help: $(cat "$work/help")"

LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$src/docs/dupsweeper-cli.1" >"$work/man" 2>"$work/man.err"
[ -s "$work/man.err" ] && fail "man page warnings: $(cat "$work/man.err")"
grep -q '^DUPSWEEPER-CLI(1)' "$work/man" || fail "man page heading"

# The words of the completion's option list.
sed -n "/compgen -W '--ext/,/-- \"\$cur\"/p" "$src/packaging/dupsweeper-cli.bash" \
    | sed -E "s/.*compgen -W '//; s/' -- .*//" | tr ' ' '\n' | grep -E '^-.' | grep -vx -- '--' \
    | sort -u > "$work/completion"

while read -r opt; do
    grep -qF -- "\`$opt" "$src/docs/cli.md" || fail "docs/cli.md does not describe $opt"
    grep -qE -- "(^|[ ,(])$opt([][ ,=]|$)" "$work/man" || fail "the man page does not describe $opt"
done < "$work/help"
diff "$work/help" "$work/completion" >/dev/null ||
    fail "completion options differ from --help: $(diff "$work/help" "$work/completion" | tr '\n' ' ')"

# The exit status bits are the same in all three.
for text in "$("$cli" --help)" "$(cat "$src/docs/cli.md")" "$(cat "$work/man")"; do
    for bit in "2 something could not be read" "4 something asked for was not done" "8 stopped"; do
        printf '%s' "$text" | tr -s ' \n|' ' ' | grep -qF "$bit" || fail "exit status '$bit' missing in: ${text:0:60}"
    done
done
echo "cli_docs: ok"
