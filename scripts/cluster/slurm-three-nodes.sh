#!/usr/bin/env bash
# A three-node Slurm cluster on this machine, and a node lost in the middle of a job.
#
# The controller and three compute nodes each get a host of their own: network, host
# name (UTS), mount and process-id namespaces made with unshare. The controller's
# namespace holds a bridge that the script makes; each node is joined to it by a veth
# pair and has a private address on it. No namespace has a route anywhere else, and
# this machine's own network is not touched. The nodes share this machine's file
# system as their shared storage; each sees its own node-local folder at the same path
# ($WORK/local: its munge socket, slurmd spool and TEMP) and a hosts file of the
# cluster's names. Every host runs its own munged with the cluster's key (mode 0400 in
# a 0700 folder); Slurm's NodeName, NodeHostname and NodeAddr are those of each
# namespace. Everything lies in one private folder below /tmp, and every daemon and
# namespace ends however the script ends: killing a namespace's first process ends
# every process in it, and its network goes with it.
#
# The job: slurm-array.sbatch (RECIPE) as one task per shard, --requeue, over a corpus
# whose files share base names (scan.tif in several folders, scan.tif and scan.tiff in
# one) and where a few files are damaged (truncated). Once the tasks have delivered part
# of their shards, the script kills one node that runs tasks: its slurmd, munged and
# workers, every process in its namespace. Slurm marks the node down (SlurmdTimeout is
# short here) and requeues its tasks on the other nodes, which resume from their
# reports. Then the partial files that the lost node could not remove are removed by a
# job that depends on the array (remove-partials.sh), as a site would do.
#
# Checks: every page delivered exactly once (each intact source recorded complete by
# exactly one report line, the output tree byte for byte that of one pelloran-convert
# run over the whole list into another folder); no partial file left once the jobs have
# ended; the merged report (merge-reports.py) lists exactly the damaged files; the lost
# node's tasks ran again on the others.
#
#   scripts/cluster/slurm-three-nodes.sh
# Environment: DRIVER (default build/pelloran-convert), SAMPLES (build/Samples), RECIPE
# (scripts/cluster/slurm-array.sbatch), KEEP=1 keeps the private folder for a look,
# SLURM_DEBUG the daemons' log level (default info), LOSE when the node is lost: early,
# midway (default) or late in its task's shard.
# Exit status: 0 passed, 1 a check failed, 2 no driver, 77 skipped (not root, the
# packages cannot be installed, or namespaces cannot be made here).
set -euo pipefail
cd "$(dirname "$0")/../.."
REPO=$PWD
DRIVER=$(readlink -f "${DRIVER:-build/pelloran-convert}")
SAMPLES=${SAMPLES:-$REPO/build/Samples}
RECIPE=$(readlink -f "${RECIPE:-scripts/cluster/slurm-array.sbatch}")
NODES=(node1 node2 node3)
SHARDS=6
NET=10.213.77  # the cluster's private network: .254 the controller, .1-.3 the nodes
SLURMD_TIMEOUT=6  # a node that does not answer for 6 s is down
CRED_EXPIRE=10    # a requeued task waits this long before it starts again (Slurm's default: 120 s)
say() { echo "slurm-three-nodes: $*" >&2; }

if [ "$(id -u)" -ne 0 ]; then
  say "SKIPPED: needs root (namespaces, bridge, daemons)"
  exit 77
fi
[ -x "$DRIVER" ] || { say "no driver at $DRIVER (build first)"; exit 2; }
source scripts/install_packages.sh
if ! install_packages slurmctld slurmd slurm-client munge python3 libtiff-tools util-linux \
  iproute2 procps >&2; then
  say "SKIPPED: the Slurm packages cannot be installed"
  exit 77
fi
if ! unshare --net --uts --mount --pid --fork --mount-proc true 2>/dev/null; then
  say "SKIPPED: this machine does not let us make namespaces"
  exit 77
fi

WORK=$(mktemp -d /tmp/pelloran-3nodes.XXXXXX)  # 0700: the key and sockets lie here
hosts=()    # the first process of each host's namespace, as this machine sees it
unshares=() # the unshare commands that wait for them
helpers=()  # this script's own background processes
finish() {
  local rc=$? pid
  trap - EXIT INT TERM HUP
  for pid in "${hosts[@]}" "${helpers[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${unshares[@]}" "${helpers[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ]; then
    say "FAILED; daemon and task logs:"
    tail -n 15 "$WORK"/hosts/*/*.log "$WORK"/hosts/*/*.err "$WORK"/logs/* >&2 2>/dev/null || true
  fi
  if [ "${KEEP:-}" = 1 ]; then say "kept $WORK"; else rm -rf "$WORK"; fi
  exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# ---- the hosts ----------------------------------------------------------------------
mkdir -m 0700 "$WORK/etc"
dd if=/dev/urandom of="$WORK/etc/munge.key" bs=1024 count=1 status=none
chmod 0400 "$WORK/etc/munge.key"
mkdir "$WORK/local" "$WORK/hosts" "$WORK/logs"
{
  echo "127.0.0.1 localhost"
  echo "$NET.254 pctl"
  for i in "${!NODES[@]}"; do echo "$NET.$((i + 1)) ${NODES[$i]}"; done
} > "$WORK/etc/hosts"

# A host: namespaces of its own, its host name, its node-local folder at $WORK/local,
# the cluster's hosts file. Its first process reaps the orphans of the daemons.
start_host() {
  local name=$1 unshare_pid pid
  mkdir -p "$WORK/hosts/$name/tmp" "$WORK/hosts/$name/spool"
  unshare --net --uts --mount --pid --fork --kill-child --mount-proc --propagation private \
    bash -c 'set -e
      hostname "$1"
      mount --bind "$2/hosts/$1" "$2/local"
      mount --bind "$2/etc/hosts" /etc/hosts
      ip link set lo up
      touch "$2/local/up"
      exec python3 -c "
import os, time
while True:
    try:
        os.wait()
    except ChildProcessError:
        time.sleep(0.5)"' host-init "$name" "$WORK" </dev/null 2>>"$WORK/logs/hosts.log" &
  unshare_pid=$!
  unshares+=("$unshare_pid")
  for _ in $(seq 100); do
    [ -e "$WORK/hosts/$name/up" ] && break
    kill -0 "$unshare_pid" 2>/dev/null || { say "the namespaces of $name could not be set up"; exit 1; }
    sleep 0.1
  done
  pid=$(pgrep -P "$unshare_pid")
  [ -n "$pid" ] && [ -e "$WORK/hosts/$name/up" ] || { say "$name did not come up"; exit 1; }
  hosts+=("$pid")
  eval "PID_$name=$pid NS_$name=$(readlink "/proc/$pid/ns/pid")"
}
# on HOST COMMAND...: runs a command in that host's namespaces; net_of HOST COMMAND... in
# its network only (this machine's process ids and /proc).
on() {
  local var="PID_$1"
  shift
  nsenter -t "${!var}" -n -u -m -p -- "$@"
}
# daemon HOST LOG COMMAND...: a daemon on that host, its standard error to LOG; it ends
# with the host's namespaces.
daemon() {
  local var="PID_$1" log=$2
  shift 2
  nsenter -t "${!var}" -n -u -m -p -- "$@" </dev/null 2>>"$log" &
  disown
}
net_of() {
  local var="PID_$1"
  shift
  nsenter -t "${!var}" -n -- "$@"
}

start_host pctl
net_of pctl ip link add br0 type bridge
net_of pctl ip addr add "$NET.254/24" dev br0
net_of pctl ip link set br0 up
for i in "${!NODES[@]}"; do
  n=${NODES[$i]}
  start_host "$n"
  pid_var="PID_$n"
  net_of pctl ip link add "veth-$n" type veth peer name eth0 netns "${!pid_var}"
  net_of pctl ip link set "veth-$n" master br0 up
  net_of "$n" ip addr add "$NET.$((i + 1))/24" dev eth0
  net_of "$n" ip link set eth0 up
done

cat > "$WORK/etc/slurm.conf" <<CONF
ClusterName=pelloran-three
SlurmctldHost=pctl($NET.254)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$WORK/local/munge.socket,cred_expire=$CRED_EXPIRE
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$WORK/local/state
SlurmdSpoolDir=$WORK/local/spool
SlurmctldPidFile=$WORK/local/slurmctld.pid
SlurmdPidFile=$WORK/local/slurmd.pid
SlurmctldLogFile=$WORK/local/slurmctld.log
SlurmctldDebug=${SLURM_DEBUG:-info}
SlurmdDebug=${SLURM_DEBUG:-info}
SlurmdLogFile=$WORK/local/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=2
SlurmdTimeout=$SLURMD_TIMEOUT
MessageTimeout=5
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MinJobAge=600
CONF
for i in "${!NODES[@]}"; do
  echo "NodeName=${NODES[$i]} NodeHostname=${NODES[$i]} NodeAddr=$NET.$((i + 1)) CPUs=2 State=UNKNOWN"
done >> "$WORK/etc/slurm.conf"
echo "PartitionName=three Nodes=$(IFS=,; echo "${NODES[*]}") Default=YES MaxTime=INFINITE State=UP" \
  >> "$WORK/etc/slurm.conf"
export SLURM_CONF="$WORK/etc/slurm.conf"

# Every host its own munged; the controller; a slurmd per node.
for h in pctl "${NODES[@]}"; do
  daemon "$h" "$WORK/hosts/$h/munged.err" /usr/sbin/munged --foreground --force \
    --key-file="$WORK/etc/munge.key" --socket="$WORK/local/munge.socket" \
    --pid-file="$WORK/local/munged.pid" \
    --seed-file="$WORK/local/munged.seed"
done
mkdir -p "$WORK/hosts/pctl/state"
daemon pctl "$WORK/hosts/pctl/slurmctld.err" /usr/sbin/slurmctld -D -i -f "$SLURM_CONF"
for n in "${NODES[@]}"; do
  for _ in $(seq 100); do [ -S "$WORK/hosts/$n/munge.socket" ] && break; sleep 0.1; done
  daemon "$n" "$WORK/hosts/$n/slurmd.err" /usr/sbin/slurmd -D -f "$SLURM_CONF"
done
# Slurm's client commands, from the controller's host.
ctl() { on pctl env SLURM_CONF="$SLURM_CONF" "$@"; }

# The cluster is ready when the controller calls every node idle.
for _ in $(seq 240); do
  idle=$(ctl sinfo -h -N -t idle -o %N 2>/dev/null | sort -u | wc -l || true)
  [ "$idle" -eq ${#NODES[@]} ] && break
  sleep 0.5
done
[ "$idle" -eq ${#NODES[@]} ] || { say "the nodes never all became idle"; ctl sinfo -N >&2 || true; exit 1; }
say "cluster up: $(ctl sinfo -h -N -o '%N(%T)' | tr '\n' ' ')"

# ---- the corpus -----------------------------------------------------------------------
# Files that share base names, and damaged ones: truncated TIFFs, one of them with a
# base name others have too.
CORPUS="$WORK/corpus"
samples=()
while IFS= read -r -d '' f; do
  [ "$(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory')" -ge 1 ] && samples+=("$f")
done < <(find "$SAMPLES" -maxdepth 1 -name '*.tif' -print0 | sort -z)
[ "${#samples[@]}" -ge 2 ] || { say "no sample TIFF files in $SAMPLES"; exit 2; }
good=()
for box in $(seq 12); do
  for rel in scan.tif scan.tiff "a/scan.tif" "a/b/scan.tif" "page $box.tif" "c/scan.tif" letter.tif; do
    good+=("box$box/$rel")
  done
done
damaged=(box2/a/scan.tif box3/letter.tif box5/c/scan.tif box6/scan.tif)
n=0
for rel in "${good[@]}"; do
  mkdir -p "$CORPUS/$(dirname "$rel")"
  cp "${samples[$((n % ${#samples[@]}))]}" "$CORPUS/$rel"
  n=$((n + 1))
done
for rel in "${damaged[@]}"; do
  size=$(stat -c %s "$CORPUS/$rel")
  truncate -s $((size * 2 / 3)) "$CORPUS/$rel"
done
find "$CORPUS" -type f -print0 | sort -z > "$WORK/list0"
sources=$(tr -dc '\0' < "$WORK/list0" | wc -c)
printf '%s\n' "${damaged[@]/#/$CORPUS/}" | sort > "$WORK/damaged"

# The reference: one run over the whole list, on this machine.
mkdir -p "$WORK/ref" "$WORK/reftmp"
status=0
TEMP="$WORK/reftmp" "$DRIVER" --files-from "$WORK/list0" -0 --keep-tree "$CORPUS" "$WORK/ref" \
  >"$WORK/logs/reference.txt" 2>&1 || status=$?
[ "$status" -le 1 ] || { say "the reference run failed ($status)"; exit 1; }
pages=$(find "$WORK/ref" -type f | wc -l)
say "corpus: $sources sources (${#damaged[@]} damaged), $pages pages in one run"

# ---- the job, and a node lost -----------------------------------------------------------
OUT="$WORK/out"
REPORTS="$WORK/reports"
mkdir -p "$OUT"
start=$(date +%s)
# The recipe's settings go in sbatch's environment with --export=ALL: "--export=ALL,X=..."
# would also make slurmd load root's login environment through "su -" for each task.
job=$(ctl env LIST="$WORK/list0" ROOT="$CORPUS" OUT="$OUT" REPORTS="$REPORTS" DRIVER="$DRIVER" \
  TEMP="$WORK/local/tmp" JOBS=1 sbatch --parsable --export=ALL --array=0-$((SHARDS - 1)) \
  --chdir="$WORK" --open-mode=append --output="$WORK/logs/task-%a.out" "$RECIPE")
job=${job%%;*}
say "array job $job: $SHARDS tasks"

# The tasks' hosts: "K NODE" for each running task.
running() { ctl squeue -h -j "$job" -t R -o '%K %N' 2>/dev/null || true; }
records() { cat "$REPORTS"/task-*.jsonl 2>/dev/null | grep -c '"source"' || true; }

# Midway (LOSE=midway): a node running a task that has recorded some of its shard but not
# half of it (work behind it and work before it); LOSE=early: one whose task has recorded
# one source at most; LOSE=late: one whose task holds the last sources of its shard.
# Killed while one of its processes holds a partial file of the output open, when that
# happens within a few seconds: every process of the node goes at once (SIGKILL to its
# namespace's first process).
node_pids=()
for n in "${NODES[@]}"; do v="PID_$n"; node_pids+=("$n=${!v}"); done
per_task=$((sources / SHARDS))
case ${LOSE:-midway} in
  early) least=0 most=1 ;;
  midway) least=2 most=$((per_task / 2)) ;;
  late) least=$((per_task - 3)) most=$((per_task - 1)) ;;
  *) say "LOSE is early, midway or late"; exit 2 ;;
esac
python3 - "$REPORTS" "$OUT" "$least" "$most" 5 "${node_pids[@]}" >"$WORK/victim" <<'PY' &
import os, signal, sys, time
reports, out = sys.argv[1], os.path.realpath(sys.argv[2])
least, most, patience = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
nodes = {}
for given in sys.argv[6:]:
    name, pid = given.split("=")
    nodes[os.readlink(f"/proc/{pid}/ns/pid")] = (name, int(pid))

def recorded(k):
    try:
        with open(f"{reports}/task-{k}.jsonl", "rb") as f:
            return f.read().count(b'"source"')
    except OSError:
        return 0

first_eligible = None
deadline = time.monotonic() + 240
while time.monotonic() < deadline:
    tasks, eligible, holding = {}, set(), set()
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            node = nodes.get(os.readlink(f"/proc/{p}/ns/pid"))
            if node is None:
                continue
            with open(f"/proc/{p}/comm") as f:
                if f.read().startswith("pelloran-conv"):
                    with open(f"/proc/{p}/environ", "rb") as f:
                        for e in f.read().split(b"\0"):
                            if e.startswith(b"SLURM_ARRAY_TASK_ID="):
                                k = e.split(b"=", 1)[1].decode()
                                tasks.setdefault(node, set()).add(k)
                                if least <= recorded(k) <= most:
                                    eligible.add(node)
            for fd in os.listdir(f"/proc/{p}/fd"):
                target = os.readlink(f"/proc/{p}/fd/{fd}")
                base = os.path.basename(target)
                if target.startswith(out + "/") and base.startswith(".pelloran-") and base.endswith(".part"):
                    holding.add(node)
        except OSError:
            continue
    now = time.monotonic()
    if eligible and first_eligible is None:
        first_eligible = now
    chosen = sorted(eligible & holding) or (sorted(eligible) if first_eligible and now - first_eligible > patience else [])
    if chosen:
        name, pid = chosen[0]
        os.kill(pid, signal.SIGKILL)
        print(name, "yes" if (name, pid) in holding else "no", " ".join(sorted(tasks[chosen[0]], key=int)))
        sys.exit(0)
    time.sleep(0.02)
sys.exit(1)
PY
helpers+=($!)
wait $! || true  # (a signal ends the wait at once; the trap ends the helper)
read -r victim inflight lost_tasks < "$WORK/victim" || true
[ -n "$victim" ] || { say "no node was running a task midway"; exit 1; }
say "$(records) of $sources sources recorded: killed $victim (tasks $lost_tasks; a partial file held open: $inflight) at $(( $(date +%s) - start )) s"
victim_ns_var="NS_$victim"
victim_ns=${!victim_ns_var}
# Every process of its namespace ends with its first one.
for _ in $(seq 100); do
  left=0
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/ns/pid" 2>/dev/null)" = "$victim_ns" ] && { left=1; break; }
  done
  [ "$left" -eq 0 ] && break
  sleep 0.1
done
[ "$left" -eq 0 ] || { say "processes of $victim outlived it"; exit 1; }
say "partial files in the output after the kill: $(find "$OUT" -name '.pelloran-*.part' -printf '%P ')"

for _ in $(seq $((SLURMD_TIMEOUT * 4 + 60))); do
  state=$(ctl sinfo -h -n "$victim" -o %T 2>/dev/null || true)
  case $state in down*) break ;; esac
  sleep 0.5
done
case $state in down*) ;; *) say "Slurm never marked $victim down ($state)"; exit 1 ;; esac
say "$victim is $state after $(( $(date +%s) - start )) s"

# The array ends (bounded), then the partial files of the lost node are removed by a job
# that waits for it, as the recipe says.
for _ in $(seq 600); do
  [ -n "$(ctl squeue -h -j "$job" 2>/dev/null)" ] || break
  sleep 0.5
done
[ -z "$(ctl squeue -h -j "$job" 2>/dev/null)" ] || { say "the job did not end"; ctl squeue >&2; exit 1; }
end=$(date +%s)
ctl scontrol -o show job "$job" > "$WORK/logs/job.txt" 2>&1 || true
lost_partials=$(find "$OUT" -name '.pelloran-*.part' | wc -l)
say "partial files in the output after the array: $(find "$OUT" -name '.pelloran-*.part' -printf '%P ')"
cleaner=$(ctl sbatch --parsable --dependency=afterany:"$job" --chdir="$WORK" \
  --output="$WORK/logs/remove-partials.out" --wrap "$REPO/scripts/cluster/remove-partials.sh $OUT")
cleaner=${cleaner%%;*}
for _ in $(seq 600); do
  [ -n "$(ctl squeue -h -j "$cleaner" 2>/dev/null)" ] || break
  sleep 0.2
done

# ---- the checks ---------------------------------------------------------------------
failed=0
fail() { say "CHECK FAILED: $*"; failed=1; }

# The lost node's tasks ran again, elsewhere, and every task ended.
requeued=$(python3 - "$WORK/logs/job.txt" "$victim" "$lost_tasks" <<'PY'
import sys
tasks = {}
for line in open(sys.argv[1]):
    f = dict(kv.split("=", 1) for kv in line.split() if "=" in kv)
    if "ArrayTaskId" in f:
        tasks[int(f["ArrayTaskId"])] = f
lost = sorted(k for k, t in tasks.items() if int(t.get("Restarts", 0)) >= 1)
elsewhere = [k for k in lost if tasks[k].get("BatchHost") != sys.argv[2]]
unfinished = [f"task {k}: {t.get('JobState')}" for k, t in tasks.items()
              if t.get("JobState") not in ("COMPLETED", "FAILED")]
if not lost or elsewhere != lost or unfinished:
    sys.exit(f"slurm-three-nodes: CHECK FAILED: tasks of {sys.argv[2]} (running at the kill: "
             f"{sys.argv[3]}) requeued: {lost}, of them run again elsewhere: {elsewhere}; "
             f"tasks not ended: {unfinished}")
print(" ".join(map(str, lost)))
PY
) || failed=1

# Every intact source recorded complete by exactly one report line; none of the damaged.
python3 - "$WORK/list0" "$WORK/damaged" "$REPORTS"/task-*.jsonl <<'PY' || failed=1
import collections, json, os, sys
sources = [os.fsdecode(e) for e in open(sys.argv[1], "rb").read().split(b"\0") if e]
damaged = set(open(sys.argv[2]).read().split("\n")) - {""}
seen = collections.Counter()
for report in sys.argv[3:]:
    for line in open(report, encoding="utf-8"):
        try:
            r = json.loads(line)
        except ValueError:
            continue  # a line cut off by the kill
        if r.get("complete"):
            seen[r["source"]] += 1
twice = sorted(s for s, k in seen.items() if k > 1)
never = sorted(s for s in sources if s not in damaged and seen[s] == 0)
whole = sorted(s for s in damaged if seen[s])
if twice or never or whole:
    sys.exit(f"slurm-three-nodes: CHECK FAILED: recorded complete more than once: {twice}; "
             f"never: {never}; damaged but complete: {whole}")
PY

# The merged report lists exactly the damaged files.
status=0
scripts/cluster/merge-reports.py --list "$WORK/list0" -0 --left "$WORK/left0" \
  --merged "$WORK/merged.jsonl" "$REPORTS"/task-*.jsonl 2>"$WORK/logs/merge.txt" || status=$?
cat "$WORK/logs/merge.txt" >&2
tr '\0' '\n' < "$WORK/left0" | sort > "$WORK/left"
[ "$status" -eq 1 ] && cmp -s "$WORK/left" "$WORK/damaged" ||
  fail "the merged report leaves $(wc -l < "$WORK/left") sources (status $status), not the ${#damaged[@]} damaged: $(diff "$WORK/damaged" "$WORK/left" | grep '^[<>]' | tr '\n' ' ')"

# Every page once, byte for byte that of one run; no partial file anywhere.
partials=$(find "$OUT" -name '.pelloran-*.part' | wc -l)
[ "$partials" -eq 0 ] || fail "$partials partial files left in the output"
diff -r "$WORK/ref" "$OUT" > "$WORK/logs/diff.txt" 2>&1 ||
  fail "the output differs from one run's: $(head -c 600 "$WORK/logs/diff.txt")"

[ "$failed" -eq 0 ] || exit 1
printf 'slurm-three-nodes: passed: %d tasks on %d nodes, %s lost %s (tasks %s running there, %s requeued), %d sources, %d pages delivered once each, %d damaged listed, %d partial files left by the workers removed afterwards; %d s from submission to the last task\n' \
  "$SHARDS" "${#NODES[@]}" "$victim" "${LOSE:-midway}" "${lost_tasks% }" "$requeued" "$sources" "$pages" "${#damaged[@]}" \
  "$lost_partials" "$((end - start))" >&2
