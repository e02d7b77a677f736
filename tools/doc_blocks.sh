# Sourced by tools/cli_docs.sh and tests/scripts/cli_docs.sh: the generated
# blocks of the documents, between a begin and an end mark of one name
# ('.\" NAME: begin' in roff, '<!-- NAME: begin -->' in Markdown; each line of
# the block gets the indentation of its begin mark).

# fill_block FILE NAME LINES OUT: FILE with its block NAME holding the lines of
# the file LINES, written to OUT. Fails when FILE has no such block.
fill_block() {
    local file=$1 name=$2 lines=$3 out=$4
    awk -v name="$name" -v lines="$lines" '
        function mark(line, what,    t) {
            t = line
            sub(/^[ \t]*/, "", t)
            return t == ".\\\" " name ": " what || t == "<!-- " name ": " what " -->"
        }
        mark($0, "begin") {
            print
            indent = $0
            sub(/[^ \t].*$/, "", indent)
            while ((getline line < lines) > 0) print (line == "" ? "" : indent line)
            close(lines)
            skip = 1
            found = 1
            next
        }
        mark($0, "end") { skip = 0 }
        !skip { print }
        END { exit found && !skip ? 0 : 1 }
    ' "$file" > "$out" || { echo "no block '$name' (begin and end marks) in $file" >&2; return 1; }
}
