#!/usr/bin/env bash
# A list of a million sources through eight shards, on one machine: what each worker
# pays for reading and naming the whole list, what the reports weigh, and what
# merge-reports.py takes to merge them. A million real conversions would take hours
# here, so nearly every entry names a file that does not exist (each is reported and
# recorded as any failed source is: step 148, one report line); every 1001st entry is
# one real 16 x 16 TIFF listed again and again (converted each time under its one name).
# The names repeat as an archive's do: 10,000 folders of 100 entries, scan.tif and
# scan.tiff in each.
#
#   bench/cluster/million.sh [entries=1000000] [shards=8]
#
# Prints, per worker, wall time and peak resident memory (/usr/bin/time -v); a worker
# given a shard of one source (the list's cost alone); the reports' sizes; and
# merge-reports.py's time and peak memory over them. Needs GNU time (package "time").
set -euo pipefail
cd "$(dirname "$0")/../.."
REPO=$PWD
ENTRIES=${1:-1000000}
SHARDS=${2:-8}
DRIVER=$(readlink -f "${DRIVER:-build/pelloran-convert}")
W=$(mktemp -d /tmp/pelloran-million.XXXXXX)
trap 'rm -rf "$W"' EXIT
export TEMP="$W/tmp"
mkdir -p "$TEMP" "$W/archive" "$W/out" "$W/out1" "$W/reports"
python3 - "$W/archive/tiny.tif" <<'PY'
# A 16 x 16 8-bit gray page, uncompressed, one strip.
import struct, sys
w = h = 16
entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
           (273, 4, 1, 8), (277, 3, 1, 1), (278, 3, 1, h), (279, 4, 1, w * h)]
ifd_at = 8 + w * h
data = b"II*\0" + struct.pack("<I", ifd_at) + bytes(range(256))[: w * h]
data += struct.pack("<H", len(entries))
for tag, typ, count, value in entries:
    data += struct.pack("<HHI", tag, typ, count) + (struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value))
data += struct.pack("<I", 0)
open(sys.argv[1], "wb").write(data)
PY
python3 - "$W" "$ENTRIES" <<'PY'
import sys
w, n = sys.argv[1], int(sys.argv[2])
names = ["scan.tif", "scan.tiff"] + [f"p{k:02d}.tif" for k in range(2, 100)]
with open(f"{w}/list0", "wb") as f:
    for i in range(n):
        if i % 1001 == 0:
            f.write(f"{w}/archive/tiny.tif\0".encode())
        else:
            f.write(f"{w}/archive/box{i // 100000:02d}/f{i // 100:05d}/{names[i % 100]}\0".encode())
PY
echo "list: $ENTRIES entries, $(stat -c %s "$W/list0") bytes, $SHARDS shards"

# measure LABEL COMMAND...: one line of wall seconds and peak resident MB.
measure() {
  local label=$1
  shift
  local status=0
  /usr/bin/time -v -o "$W/time" "$@" >/dev/null 2>"$W/stderr" || status=$?
  # The driver exits 1 here (the missing files); anything else is a fault.
  [ "$status" -le 1 ] || { echo "$label: exit status $status" >&2; tail -3 "$W/stderr" >&2; exit 1; }
  awk -v l="$label" -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
      for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s }
    /Maximum resident set size/ { rss = $2 / 1024 }
    END { printf "%-40s %8.1f s %8.1f MB\n", l, wall, rss }' "$W/time"
}

printf '%s\0' "$W/archive/tiny.tif" > "$W/one0"
measure "one source alone" "$DRIVER" --files-from "$W/one0" -0 --keep-tree "$W/archive" "$W/out1"
measure "the list, a shard of one source" "$DRIVER" --files-from "$W/list0" -0 --shard "0/$ENTRIES" \
  --keep-tree "$W/archive" "$W/out1"
for k in $(seq 0 $((SHARDS - 1))); do
  measure "worker $k/$SHARDS" "$DRIVER" --files-from "$W/list0" -0 --shard "$k/$SHARDS" \
    --keep-tree "$W/archive" --report "$W/reports/task-$k.jsonl" --resume "$W/reports/task-$k.jsonl" "$W/out"
done
echo "reports: $(cat "$W"/reports/*.jsonl | wc -l) lines, $(du -cb "$W"/reports/*.jsonl | tail -1 | cut -f1) bytes"
measure "merge-reports.py --list --left" python3 "$REPO/scripts/cluster/merge-reports.py" \
  --list "$W/list0" -0 --left "$W/left0" "$W"/reports/*.jsonl
echo "left: $(tr -dc '\0' < "$W/left0" | wc -c) of $ENTRIES"
measure "merge-reports.py --list --left --merged" python3 "$REPO/scripts/cluster/merge-reports.py" \
  --list "$W/list0" -0 --left "$W/left0" --merged "$W/merged.jsonl" "$W"/reports/*.jsonl
echo "merged: $(wc -l < "$W/merged.jsonl") records, $(stat -c %s "$W/merged.jsonl") bytes"
if [ -n "${OLD_MERGE:-}" ]; then
  measure "$OLD_MERGE --list --left" python3 "$OLD_MERGE" --list "$W/list0" -0 --left "$W/left0" "$W"/reports/*.jsonl
fi
