#!/usr/bin/env bash
# A one-machine Slurm cluster from Debian's packages (slurmctld, slurmd, munge), all of
# it in a private folder with its own munge key, socket and ports: no system file or
# service is touched. It submits slurm-array.sbatch as a 4-task array over a corpus
# whose files share base names, waits for it, and checks that every page was delivered
# once: the merged reports list nothing left, the output tree holds exactly the pages
# of the corpus and equals that of one pelloran-convert run over the whole list. The
# daemons it started are ended, whatever way it ends. Needs root (the daemons run as
# root) and a built driver (DRIVER, default build/pelloran-convert).
#
#   scripts/cluster/slurm-selftest.sh
# Exit status: 0 passed, 1 failed, 2 cannot run here (not root, no driver), 77 skipped
# (the packages cannot be installed).
set -euo pipefail
cd "$(dirname "$0")/../.."
REPO=$PWD
DRIVER=$(readlink -f "${DRIVER:-build/pelloran-convert}")
SAMPLES=${SAMPLES:-$REPO/build/Samples}
TASKS=4

if [ "$(id -u)" -ne 0 ]; then
  echo "slurm-selftest: run as root (the Slurm daemons it starts run as root)" >&2
  exit 2
fi
[ -x "$DRIVER" ] || { echo "slurm-selftest: no driver at $DRIVER (build first)" >&2; exit 2; }
source scripts/install_packages.sh
if ! install_packages slurmctld slurmd slurm-client munge python3 libtiff-tools bc; then
  echo "slurm-selftest: SKIPPED: the Slurm packages cannot be installed" >&2
  exit 77
fi

WORK=$(mktemp -d /tmp/pelloran-slurm.XXXXXX)
chmod 0711 "$WORK"  # munge's socket lies here: others may pass through, not list it
pids=()
finish() {
  local rc=$? pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$rc" -ne 0 ]; then
    echo "slurm-selftest: FAILED; daemon and task logs:" >&2
    tail -n 20 "$WORK"/*.log "$WORK"/task-*.out >&2 2>/dev/null || true
  fi
  rm -rf "$WORK"
  exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# munge with a key and socket of its own.
dd if=/dev/urandom of="$WORK/munge.key" bs=1024 count=1 status=none
chmod 0400 "$WORK/munge.key"
/usr/sbin/munged --foreground --force --key-file="$WORK/munge.key" --socket="$WORK/munge.socket" \
  --pid-file="$WORK/munged.pid" --log-file="$WORK/munged.log" --seed-file="$WORK/munged.seed" \
  2>>"$WORK/munged.log" &
pids+=($!)

# Free ports for the controller and the node daemon.
read -r CTLD_PORT SLURMD_PORT < <(python3 - <<'PY'
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))
PY
)
HOST=$(hostname -s)
mkdir -p "$WORK/state" "$WORK/spool" "$WORK/tmp"
cat > "$WORK/slurm.conf" <<CONF
ClusterName=pelloran-selftest
SlurmctldHost=$HOST
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$WORK/munge.socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$WORK/state
SlurmdSpoolDir=$WORK/spool
SlurmctldPidFile=$WORK/slurmctld.pid
SlurmdPidFile=$WORK/slurmd.pid
SlurmctldLogFile=$WORK/slurmctld.log
SlurmdLogFile=$WORK/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
NodeName=$HOST CPUs=$(nproc) State=UNKNOWN
PartitionName=selftest Nodes=$HOST Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$WORK/slurm.conf"
/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" 2>>"$WORK/slurmctld.log" &
pids+=($!)
/usr/sbin/slurmd -D -f "$SLURM_CONF" 2>>"$WORK/slurmd.log" &
pids+=($!)

# The node is ready when the controller calls it idle.
for _ in $(seq 120); do
  state=$(sinfo -h -n "$HOST" -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
[ "$state" = idle ] || { echo "slurm-selftest: the node never became idle ($state)" >&2; exit 1; }

# A corpus whose files share base names: scan.tif in several folders, scan.tif and
# scan.tiff in one, a name with a blank and one with a line break.
CORPUS="$WORK/corpus"
samples=("$SAMPLES"/*.tif)
n=0
for rel in a/scan.tif a/scan.tiff b/scan.tif b/c/scan.tif "b/c/page one.tif" $'d/line\nbreak.tif' \
  e/scan.tif e/f/scan.tif top.tif; do
  mkdir -p "$CORPUS/$(dirname "$rel")"
  cp "${samples[$((n % ${#samples[@]}))]}" "$CORPUS/$rel"
  n=$((n + 1))
done
pages=0
while IFS= read -r -d '' f; do
  pages=$((pages + $(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory')))
done < <(find "$CORPUS" -type f -print0)
find "$CORPUS" -type f -print0 | sort -z > "$WORK/list0"

OUT="$WORK/out"
REPORTS="$WORK/reports"
mkdir -p "$OUT"
start=$(date +%s.%N)
# The settings go in sbatch's environment with --export=ALL: "--export=ALL,X=..." would
# also make slurmd load root's login environment through "su -" for each task.
LIST="$WORK/list0" ROOT="$CORPUS" OUT="$OUT" REPORTS="$REPORTS" DRIVER="$DRIVER" TEMP="$WORK/tmp" \
  sbatch --wait --quiet --export=ALL --array=0-$((TASKS - 1)) --output="$WORK/task-%a.out" \
  scripts/cluster/slurm-array.sbatch
end=$(date +%s.%N)

# Every source delivered whole, in exactly one task's report; every page once.
scripts/cluster/merge-reports.py --list "$WORK/list0" -0 --left "$WORK/left0" "$REPORTS"/task-*.jsonl
[ ! -s "$WORK/left0" ] || { echo "slurm-selftest: sources left" >&2; exit 1; }
[ "$(ls "$REPORTS" | wc -l)" -eq "$TASKS" ] || { echo "slurm-selftest: not every task reported" >&2; exit 1; }
python3 - "$WORK/list0" "$REPORTS"/task-*.jsonl <<'PY'
import collections, json, os, sys
sources = [os.fsdecode(e) for e in open(sys.argv[1], "rb").read().split(b"\0") if e]
seen = collections.Counter()
for report in sys.argv[2:]:
    for line in open(report, encoding="utf-8"):
        r = json.loads(line)
        if r["complete"]:
            seen[r["source"]] += 1
twice = [s for s, k in seen.items() if k != 1]
missing = [s for s in sources if seen[s] == 0]
if twice or missing:
    sys.exit(f"slurm-selftest: converted more than once: {twice}; never: {missing}")
PY
delivered=$(find "$OUT" -type f -name '*.jpg' -print0 | tr -dc '\0' | wc -c)
[ "$delivered" -eq "$pages" ] || { echo "slurm-selftest: $delivered files for $pages pages" >&2; exit 1; }
mkdir -p "$WORK/ref"
TEMP="$WORK/tmp" "$DRIVER" --files-from "$WORK/list0" -0 --keep-tree "$CORPUS" "$WORK/ref" \
  >/dev/null 2>&1 || { echo "slurm-selftest: the reference run failed" >&2; exit 1; }
diff -r "$OUT" "$WORK/ref" >/dev/null || { echo "slurm-selftest: the outputs differ from one run's" >&2; exit 1; }
printf 'slurm-selftest: %d tasks, %d sources, %d pages delivered once each (%.1f s from submission to the last task)\n' \
  "$TASKS" "$n" "$pages" "$(echo "$end - $start" | bc)"
