#!/usr/bin/env bash
# Writes what the command line's option table (cli/options_*.cpp) makes into the
# tree: the option entries of docs/dupsweeper-cli.1 (between its two "option
# table" marks) and packaging/dupsweeper-cli.bash. Run it after changing an
# option; tests/scripts/cli_docs.sh fails until the tree matches the table.
# Usage: tools/cli_docs.sh [build folder]   (default: build; cli_docs built there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target cli_docs >/dev/null
docs=$build/cli_docs
man=docs/dupsweeper-cli.1
"$docs" completion > packaging/dupsweeper-cli.bash
entries=$(mktemp)
trap 'rm -f "$entries" "$entries.new"' EXIT
"$docs" man > "$entries"
awk -v entries="$entries" '
    /^\.\\" option table: begin$/ { print; while ((getline line < entries) > 0) print line; skip = 1; next }
    /^\.\\" option table: end$/ { skip = 0 }
    !skip { print }
' "$man" > "$entries.new"
grep -q '^\.\\" option table: end$' "$entries.new" || { echo "cli_docs: no option table marks in $man" >&2; exit 1; }
cat "$entries.new" > "$man"
echo "cli_docs: wrote $man and packaging/dupsweeper-cli.bash"
