#!/usr/bin/env bash
# Two rules the build and the CI enforce: an include that reaches up a floor
# stops the build with a hint naming the floors, and tools/format.sh --check
# (which .ci/run and ./test.sh run) fails on a file that .clang-format would
# change, a new file not yet added to git included, and passes it once formatted.
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
# In the build folder, so that clang-format finds the tree's .clang-format.
work=$(mktemp -d "$build/house_rules.XXXXXX")
trap 'rm -rf "$work"' EXIT

# grid/ sees fs/ and base/; app/ is above it.
printf '#include "app/globals.h"\n' > "$work/upward.cpp"
if c++ -std=c++20 -fsyntax-only -I "$build/floors/grid" "$work/upward.cpp" 2> "$work/upward.err"; then
  fail "grid/ could include app/globals.h"
fi
grep -q 'app/ is not a floor below grid/, which sees only grid/, fs/, base/' "$work/upward.err" ||
  fail "no hint for an upward include: $(cat "$work/upward.err")"
grep -q 'docs/development.md' "$work/upward.err" || fail "the hint names no document"
# A floor's own headers and those below it still come through.
printf '#include "fs/records.h"\n#include "base/text.h"\n' > "$work/below.cpp"
c++ -std=c++20 -fsyntax-only -I "$build/floors/grid" "$work/below.cpp" ||
  fail "grid/ cannot include the floors below it"

command -v clang-format >/dev/null || fail "clang-format is missing (tools/deps.sh installs it)"
printf 'int  f( int a ){return a;}\n' > "$work/messy.cpp"
if "$src/tools/format.sh" --check "$work/messy.cpp" 2> "$work/format.err"; then
  fail "tools/format.sh --check passed a misformatted file"
fi
grep -q 'messy.cpp' "$work/format.err" || fail "the check does not name the file: $(cat "$work/format.err")"
"$src/tools/format.sh" "$work/messy.cpp"
"$src/tools/format.sh" --check "$work/messy.cpp" || fail "a formatted file fails the check"
grep -q 'int f(int a) { return a; }' "$work/messy.cpp" || fail "not formatted: $(cat "$work/messy.cpp")"
# Without FILEs the check covers the whole tree, a file not yet added to git
# included (and nothing that git ignores): here a tree of its own.
tree="$work/tree"
mkdir -p "$tree/tools" "$tree/ignored"
cp "$src/tools/format.sh" "$tree/tools/"
cp "$src/.clang-format" "$tree/"
printf 'ignored/\n' > "$tree/.gitignore"
printf 'int f(int a) { return a; }\n' > "$tree/tracked.cpp"
git -C "$tree" init -q
git -C "$tree" add .gitignore tracked.cpp
"$tree/tools/format.sh" --check || fail "a formatted tree fails the check"
printf 'int  g( ){return 1;}\n' > "$tree/ignored/messy.cpp"
"$tree/tools/format.sh" --check || fail "the check looked at a file that git ignores"
printf 'int  g( ){return 1;}\n' > "$tree/new.cpp"
if "$tree/tools/format.sh" --check 2> "$work/untracked.err"; then
  fail "tools/format.sh --check passed a misformatted file not yet added to git"
fi
grep -q 'new.cpp' "$work/untracked.err" || fail "the check does not name the new file: $(cat "$work/untracked.err")"
rm "$tree/tracked.cpp" "$tree/new.cpp"
"$tree/tools/format.sh" --check || fail "a tracked file deleted from the tree fails the check"
echo "house rules: ok"
