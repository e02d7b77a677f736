#!/usr/bin/env bash
# The table of dupsweeper-cli invocations (tests/scripts/cli_table.py).
set -euo pipefail
py=/usr/bin/python3
[ -x "$py" ] || py=python3
exec "$py" "$(dirname "$0")/cli_table.py" "$1"
