#!/usr/bin/env bash
# dupsweeper-cli against fdupes, jdupes, rmlint, rdfind and duff on generated trees
# of 10,000 to 1,000,000 files: like for like first (the complete check with
# --ignore-ext on all threads and on one, beside the peers under the same rules,
# and the neighbour pass), then every tool at its defaults against the find and
# read floors, and the groups on /usr; writes bench/RESULTS.md and
# bench/results.svg and prints the ratios.
# usage: bench/peers.sh [BUILD_DIR] [--reps N] [--reps-1m N]
#                       [--trees 10k,100k,trap,same,1m] [--no-usr]
#        (BUILD_DIR is brought up to date first; none: a Release build in build-peers)
set -euo pipefail
command -v python3 >/dev/null || {
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq && $SUDO apt-get install -y -qq python3 >/dev/null
}
exec python3 "$(dirname "$0")/peers.py" "$@"
