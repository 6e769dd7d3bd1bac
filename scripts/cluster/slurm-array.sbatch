#!/usr/bin/env bash
# A Slurm array job: each task converts one shard of one list with pelloran-convert.
#
#   sbatch --array=0-99 --export=ALL,LIST=/archive/list0,ROOT=/archive,OUT=/jpeg,REPORTS=/jpeg/.reports \
#          scripts/cluster/slurm-array.sbatch
#
# LIST     the sources, NUL-separated (find /archive -name '*.tif' -print0 > list0)
# ROOT     the top of the source tree; the outputs mirror it below OUT
# OUT      the output folder (shared storage, the same path on every node)
# REPORTS  a folder for the tasks' reports (task-K.jsonl)
# SHARDS   N, the number of shards (default: the array's size; give it when only some
#          tasks are submitted again, e.g. sbatch --array=7,12 --export=ALL,SHARDS=100,...)
# DRIVER   pelloran-convert to run (default: the one on PATH)
# TEMP     the driver's temporary folder: give a node-local one (the run folders of the
#          tools and pages; default a private folder below /tmp)
# JOBS     pages converted at once per task (-j; default the driver's: one more than the
#          cores the task may use)
#
# The array's indices must be 0 ... N-1: task K takes the shard K/N. A task that is
# requeued or run again (sbatch --array=7 ...) resumes from its own report: only what
# it had not delivered whole is converted again. Retries, placement and logs are
# Slurm's (--requeue, --output, sacct). Afterwards:
#   scripts/cluster/merge-reports.py --list "$LIST" -0 --left left0 "$REPORTS"/task-*.jsonl
#SBATCH --job-name=pelloran
#SBATCH --cpus-per-task=1
#SBATCH --requeue
set -euo pipefail
: "${LIST:?}" "${ROOT:?}" "${OUT:?}" "${REPORTS:?}"
: "${SLURM_ARRAY_TASK_ID:?this is an array job: sbatch --array=0-N}"
K=$SLURM_ARRAY_TASK_ID
N=${SHARDS:-${SLURM_ARRAY_TASK_COUNT:?}}
report="$REPORTS/task-$K.jsonl"
mkdir -p "$REPORTS"
[ -z "${TEMP:-}" ] || mkdir -p "$TEMP"
exec "${DRIVER:-pelloran-convert}" --files-from "$LIST" -0 --shard "$K/$N" --keep-tree "$ROOT" \
  ${JOBS:+-j "$JOBS"} --report "$report" --resume "$report" "$OUT"
