#!/usr/bin/env bash
# A Slurm array job: each task converts one shard of one list with pelloran-convert.
#
#   export LIST=/archive/list0 ROOT=/archive OUT=/jpeg REPORTS=/jpeg/.reports TEMP=/local/scratch
#   job=$(sbatch --parsable --export=ALL --array=0-99 scripts/cluster/slurm-array.sbatch)
#   sbatch --dependency=afterany:${job%%;*} --wrap "scripts/cluster/remove-partials.sh $OUT"
#
# (Settings in sbatch's environment with --export=ALL: with --export=ALL,LIST=... Slurm
# also has slurmd load the user's login environment through "su -" for every task.)
#
# LIST     the sources, NUL-separated (find /archive -name '*.tif' -print0 > list0)
# ROOT     the top of the source tree; the outputs mirror it below OUT
# OUT      the output folder (shared storage, the same path on every node)
# REPORTS  a folder for the tasks' reports (task-K.jsonl)
# SHARDS   N, the number of shards (default: the array's size; give it when only some
#          tasks are submitted again, e.g. SHARDS=100 sbatch --export=ALL --array=7,12 ...)
# DRIVER   pelloran-convert to run (default: the one on PATH)
# TEMP     the driver's temporary folder: give a node-local one (the run folders of the
#          tools and pages; default a private folder below /tmp)
# JOBS     pages converted at once per task (-j; default the driver's: one more than the
#          cores the task may use)
#
# The array's indices must be 0 ... N-1: task K takes the shard K/N. A task that is
# requeued (its node lost: --requeue is set) or run again (sbatch --array=7 ...) resumes
# from its own report, on whatever node: only what it had not delivered whole is
# converted again. So OUT and REPORTS must lie on storage every node shares; TEMP should
# be local to the node. Retries, placement and logs are Slurm's (--requeue, --output,
# sacct). A lost node's partial files stay in OUT until remove-partials.sh runs (the job
# above, once the array has ended). Afterwards:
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
