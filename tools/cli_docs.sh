#!/usr/bin/env bash
# Writes what the command line's option table (cli/options_*.cpp), the export
# formats (grid/export_formats.cpp), the keep orders (dedup/keep.h) and the
# protected folders (delete/protection.h) make into the tree: the option
# entries of docs/dupsweeper-cli.1, packaging/dupsweeper-cli.bash, and the lists
# of the documents (each between its begin and end marks: tools/doc_blocks.sh;
# tools/doc_lists.sh names them). Run it after changing an option or a row of
# those tables; tests/scripts/cli_docs.sh fails until the tree matches.
# Usage: tools/cli_docs.sh [build folder]   (default: build; cli_docs built there)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/doc_blocks.sh
. tools/doc_lists.sh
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
for_each_doc_list fill
echo "cli_docs: wrote packaging/dupsweeper-cli.bash and the lists of" $(doc_list_files)
