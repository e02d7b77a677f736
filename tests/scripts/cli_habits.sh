#!/usr/bin/env bash
# The command-line habits and honest reports (tests/scripts/cli_habits.py); as
# root in a mount namespace of its own, for the one-file-system case.
set -euo pipefail
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if [ "$(id -u)" -eq 0 ] && [ -z "${DS_MOUNTS:-}" ]; then
    exec "$(cd "$1" && pwd)/tests/ds_private_mounts" "$py" "$(dirname "$0")/cli_habits.py" "$1"
fi
exec "$py" "$(dirname "$0")/cli_habits.py" "$1"
