#!/usr/bin/env bash
# Formats every C++ file of the tree as .clang-format says, or with --check only
# tells which files differ (and fails when any does), as .ci/run and ./test.sh do.
# Usage: tools/format.sh [--check] [FILE...]   (no FILE: every C++ file of the
#   tree that git does not ignore, tracked or not yet added)
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
if ! command -v clang-format >/dev/null 2>&1; then
  echo "tools/format.sh: clang-format is missing (tools/deps.sh installs it)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
  # clang-format would rewrite any text it is given, a README or a script too.
  for f in "${files[@]}"; do
    case "$f" in
      *.cpp|*.h|*.c) ;;
      *) echo "tools/format.sh: $f is not a C++ file; only .cpp, .h and .c are formatted" >&2; exit 2 ;;
    esac
  done
else
  # A new file counts before it is added; one deleted but not yet staged does not.
  mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.c' |
                       sort -u | while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done)
fi
[ ${#files[@]} -gt 0 ] || exit 0
if [ $check -eq 0 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# Eight at a time: the machine may be shared.
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -P 8 -n 16 sh -c \
  'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh | sort)
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted as .clang-format says: %s\n' "${bad[@]}" >&2
  echo "tools/format.sh formats them (tools/format.sh FILE... for a few)" >&2
  exit 1
fi
