#!/usr/bin/env bash
# Each action's dry run against its real run on ext4, tmpfs and btrfs
# (tests/scripts/cli_fs_actions.py); as root in a mount namespace of its own.
set -euo pipefail
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: cli_fs_actions mounts file system images, which needs root"
    exit 0
fi
if [ -z "${DS_MOUNTS:-}" ]; then
    exec "$(cd "$1" && pwd)/tests/ds_private_mounts" "$py" "$(dirname "$0")/cli_fs_actions.py" "$1"
fi
exec "$py" "$(dirname "$0")/cli_fs_actions.py" "$1"
