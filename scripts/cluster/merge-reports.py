#!/usr/bin/env python3
"""Merges the --report files of pelloran-convert workers and lists what is left.

    merge-reports.py [--list LIST [-0]] [--left FILE] [--merged FILE] REPORT...

Reads every REPORT (JSON Lines; a line that is not a whole record, such as the last
line of a killed worker, is passed over). For each source the last record read
decides. A source counts as delivered when its record is complete and every output
it names is still a file of the recorded size, the same test --resume makes.

--merged FILE   writes one record per source, in the order first seen
--list LIST     the list the workers were given (-0: NUL-separated, else one a line);
                its sources that are not delivered are "left"
--left FILE     writes the left sources in the list's form ("-": standard output)

Prints a summary on standard error. Exit status: 0 when nothing is left (with --list)
or nothing failed (without), 1 otherwise, 2 for a wrong command line or unreadable file.
"""
import argparse
import json
import os
import sys


def records(path):
    with open(path, "rb") as f:
        for line in f:
            if not line.endswith(b"\n"):
                continue  # cut off by a kill
            try:
                r = json.loads(line)
            except ValueError:
                continue
            if isinstance(r, dict) and isinstance(r.get("source"), str) and \
                    isinstance(r.get("delivered"), list) and isinstance(r.get("pages"), int):
                yield r


def complete(r):
    return r["pages"] > 0 and len(r["delivered"]) == r["pages"] and not r.get("failures")


def still_delivered(r):
    if not complete(r):
        return False
    for out in r["delivered"]:
        try:
            if os.stat(out["file"]).st_size != out["size"]:
                return False
        except (OSError, KeyError, TypeError):
            return False
    return True


def recorded_path(entry):
    # The form the driver records a source under: absolute, "." and ".." taken out.
    return os.path.normpath(os.path.abspath(entry))


def list_entries(path, nul):
    sep = b"\0" if nul else b"\n"
    f = sys.stdin.buffer if path == "-" else open(path, "rb")
    pending = b""
    while True:
        chunk = f.read(1 << 16)
        if not chunk:
            break
        pending += chunk
        *entries, pending = pending.split(sep)
        for e in entries:
            if not nul and e.endswith(b"\r"):
                e = e[:-1]
            if e:
                yield e
    if not nul and pending.endswith(b"\r"):
        pending = pending[:-1]
    if pending:
        yield pending


def main():
    ap = argparse.ArgumentParser(description="Merge pelloran-convert reports.")
    ap.add_argument("reports", nargs="+", metavar="REPORT")
    ap.add_argument("--list")
    ap.add_argument("-0", "--null", action="store_true", dest="nul")
    ap.add_argument("--left")
    ap.add_argument("--merged")
    a = ap.parse_args()

    last = {}
    try:
        for path in a.reports:
            for r in records(path):
                last[r["source"]] = r
    except OSError as e:
        print(f"merge-reports: {e}", file=sys.stderr)
        return 2
    delivered = {s for s, r in last.items() if still_delivered(r)}
    failed = [s for s in last if s not in delivered]
    pages = sum(len(last[s]["delivered"]) for s in delivered)

    if a.merged:
        with open(a.merged, "w", encoding="utf-8") as f:
            for r in last.values():
                f.write(json.dumps(r, ensure_ascii=False) + "\n")

    left = []
    if a.list:
        try:
            for entry in list_entries(a.list, a.nul):
                if recorded_path(os.fsdecode(entry)) not in delivered:
                    left.append(entry)
        except OSError as e:
            print(f"merge-reports: {e}", file=sys.stderr)
            return 2
        if a.left:
            sep = b"\0" if a.nul else b"\n"
            data = b"".join(e + sep for e in left)
            if a.left == "-":
                sys.stdout.buffer.write(data)
            else:
                with open(a.left, "wb") as f:
                    f.write(data)

    print(f"merge-reports: {len(delivered)} sources delivered ({pages} pages), "
          f"{len(failed)} recorded but not delivered"
          + (f", {len(left)} of the list left" if a.list else ""), file=sys.stderr)
    if a.list:
        return 0 if not left else 1
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
