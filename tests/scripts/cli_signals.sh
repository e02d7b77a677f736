#!/usr/bin/env bash
# dupsweeper-cli --delete stopped by Ctrl-C, SIGTERM or SIGHUP during the
# comparison of a large copy, and killed there (tests/scripts/cli_signals.py).
set -euo pipefail
py=/usr/bin/python3
[ -x "$py" ] || py=python3
exec "$py" "$(dirname "$0")/cli_signals.py" "$1"
