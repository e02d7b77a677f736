#!/usr/bin/env bash
# The listing habits, lint and duplicate folders (tests/scripts/cli_listing.py).
set -euo pipefail
py=/usr/bin/python3
[ -x "$py" ] || py=python3
exec "$py" "$(dirname "$0")/cli_listing.py" "$1"
