#!/usr/bin/env bash
# Removes the partial files that pelloran-convert workers left below an output folder
# (.pelloran-*.part: a delivery cut off by a kill), and nothing else.
#
#   scripts/cluster/remove-partials.sh OUT
#
# A worker removes the partial files of its own host in every folder it delivers into,
# but never another host's: on shared storage (NFS) a lock taken on one host may not be
# seen on another, so it cannot tell a dead host's partial file from a live one's. When a
# node is lost mid-job, its partial files stay. Run this once no worker writes into OUT
# any more, e.g. as a job that waits for the array:
#   sbatch --dependency=afterany:$JOB --wrap "scripts/cluster/remove-partials.sh /jpeg"
# Prints how many it removed. Exit status: 0, or 2 for a wrong command line.
set -euo pipefail
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: $0 OUT (an existing folder)" >&2; exit 2; }
removed=$(find "$1" -type f -name '.pelloran-*.part' -print -delete | wc -l)
echo "remove-partials: $removed partial files removed below $1"
