#!/usr/bin/env bash
# pelloran-convert over one list with GNU parallel: N workers on this host, or spread
# over ssh hosts that see the same files under the same paths (shared storage).
#
#   scripts/cluster/parallel-convert.sh [-j N] [-S host1,host2,...] LIST ROOT OUT
#
# LIST is NUL-separated (find ROOT -name '*.tif' -print0 > LIST); the outputs mirror
# ROOT below OUT. Worker K converts the shard K/N and reports to OUT/.reports/K.jsonl;
# run the same command again after an interruption and each worker resumes from its
# own report. -S hands the workers to GNU parallel's ssh hosts ("2/host" runs two
# there; ":" is this host); pelloran-convert must be installed on each (PATH, or
# DRIVER=/path). Retries are parallel's: add --retries 3 to PARALLEL_OPTS.
# Afterwards the list of what is left:
#   scripts/cluster/merge-reports.py --list LIST -0 --left - OUT/.reports/*.jsonl
set -euo pipefail
jobs=$(nproc)
hosts=()
while getopts "j:S:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    S) hosts=(-S "$OPTARG") ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 3 ] || { echo "usage: $0 [-j N] [-S hosts] LIST ROOT OUT" >&2; exit 2; }
LIST=$(readlink -f "$1") ROOT=$(readlink -f "$2") OUT=$(readlink -f "$3")
DRIVER=${DRIVER:-pelloran-convert}
if ((${#hosts[@]})); then
  # One shard per job slot over all hosts: count the slots parallel will use.
  shards=${SHARDS:?with -S, give SHARDS: the number of workers over all hosts}
else
  shards=$jobs
fi
mkdir -p "$OUT/.reports"
# shellcheck disable=SC2086
seq 0 $((shards - 1)) | parallel --will-cite --halt never -j "$jobs" "${hosts[@]}" \
  ${PARALLEL_OPTS:-} --line-buffer --tagstring 'worker {}' \
  "$DRIVER" --files-from "$LIST" -0 --shard "{}/$shards" --keep-tree "$ROOT" \
  --report "$OUT/.reports/{}.jsonl" --resume "$OUT/.reports/{}.jsonl" "$OUT"
