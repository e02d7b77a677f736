# Sourced by tools/cli_docs.sh and tests/scripts/cli_docs.sh: every generated
# block of the documents, as FILE, the block's name and what cli_docs prints
# for it. A new list is a line here and a word of tools/cli_docs.cpp.
doc_lists() {
    cat <<'LISTS'
docs/dupsweeper-cli.1	option table	man
docs/cli.md	export formats	formats-md
README.md	export formats	formats-md
docs/dupsweeper.1	export formats	formats-roff
docs/cli.md	keep orders	keep-md
docs/window.md	keep orders	keep-menu-md
README.md	protected folders	protected-md
docs/deletion.md	protected folders	protected-md
LISTS
}

# for_each_doc_list COMMAND: COMMAND FILE BLOCK WHAT for each block.
for_each_doc_list() {
    local file block what
    while IFS=$'\t' read -r file block what; do
        "$1" "$file" "$block" "$what"
    done < <(doc_lists)
}

# The files that hold generated blocks, once each.
doc_list_files() { doc_lists | cut -f1 | sort -u | tr '\n' ' '; }
