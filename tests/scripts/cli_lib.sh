# What the command-line scripts share. Set cli and work first; on_terminal
# needs py and here too.

fail() { echo "FAIL: $*" >&2; exit 1; }

# run WANT ARGS...: the program with no terminal on stdin, its output in
# $work/${run_out:-out} and its errors in $work/err; fails unless it exits WANT,
# or when it has not ended after a minute.
run() {
    local want=$1 got=0
    shift
    timeout 60 "$cli" "$@" >"$work/${run_out:-out}" 2>"$work/err" </dev/null || got=$?
    [ "$got" -ne 124 ] || fail "dupsweeper-cli $* did not end within 60 s"
    [ "$got" -eq "$want" ] || { cat "$work/err" >&2; fail "dupsweeper-cli $* gave $got, not $want"; }
}

# on_terminal ANSWER ARGS...: the program on a terminal, the question answered
# with ANSWER; output in $work/tty. With ON_QUESTION set, that shell command
# runs while the question waits.
on_terminal() {
    local answer=$1
    shift
    "$py" "$here/on_terminal.py" "$answer" "${ON_QUESTION:-}" "$cli" "$@" >"$work/tty"
}
