#!/usr/bin/env bash
# Review, then apply: --plan and --apply (tests/scripts/cli_plan.py).
set -euo pipefail
py=/usr/bin/python3
[ -x "$py" ] || py=python3
exec "$py" "$(dirname "$0")/cli_plan.py" "$1"
