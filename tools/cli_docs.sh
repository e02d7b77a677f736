#!/usr/bin/env bash
# Writes what the command line's option table (cli/options_*.cpp) and the export
# formats (grid/export_formats.h) make into the tree: the option entries of
# docs/dupsweeper-cli.1, packaging/dupsweeper-cli.bash, and the lists of export
# formats in docs/cli.md, README.md and docs/dupsweeper.1 (each between its
# begin and end marks: tools/doc_blocks.sh). Run it after changing an option or
# a format; tests/scripts/cli_docs.sh fails until the tree matches.
# Usage: tools/cli_docs.sh [build folder]   (default: build; cli_docs built there)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/doc_blocks.sh
build=${1:-build}
cmake --build "$build" --target cli_docs >/dev/null
docs=$build/cli_docs
"$docs" completion > packaging/dupsweeper-cli.bash
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fill FILE BLOCK WHAT: the block of FILE as cli_docs WHAT makes it.
fill() {
    "$docs" "$3" > "$work/lines"
    fill_block "$1" "$2" "$work/lines" "$work/new"
    cat "$work/new" > "$1"
}
fill docs/dupsweeper-cli.1 "option table" man
fill docs/cli.md "export formats" formats-md
fill README.md "export formats" formats-md
fill docs/dupsweeper.1 "export formats" formats-roff
echo "cli_docs: wrote docs/dupsweeper-cli.1, packaging/dupsweeper-cli.bash and the export formats" \
    "of docs/cli.md, README.md, docs/dupsweeper.1"
