#!/usr/bin/env python3
"""Merges the --report files of pelloran-convert workers and lists what is left.

    merge-reports.py [--list LIST [-0]] [--left FILE] [--merged FILE] REPORT...

Reads every REPORT (JSON Lines; a line that is not a whole record, such as the last
line of a killed worker, is passed over). For each source the last record read
decides. A source counts as delivered when its record is complete and every output
it names is still a file of the recorded size, the same test --resume makes.

--merged FILE   writes one record per source (the last, as its report holds it), in
                the order the sources were first seen
--list LIST     the list the workers were given (-0: NUL-separated, else one a line);
                its sources that are not delivered are "left"
--left FILE     writes the left sources in the list's form ("-": standard output)

Relative names in LIST are taken against the current folder, as the workers took
them: run it where they ran, or give them absolute names (find /archive ...).

Prints a summary on standard error. Exit status: 0 when nothing is left (with --list)
or nothing failed (without), 1 otherwise, 2 for a wrong command line or unreadable file.
"""
import argparse
import hashlib
import json
import os
import sys


def records(path):
    """Yields (offset, record) for every whole record of a report."""
    with open(path, "rb") as f:
        offset = 0
        for line in f:
            at, offset = offset, offset + len(line)
            if not line.endswith(b"\n"):
                continue  # cut off by a kill
            try:
                r = json.loads(line)
            except ValueError:
                continue
            if isinstance(r, dict) and isinstance(r.get("source"), str) and \
                    isinstance(r.get("delivered"), list) and isinstance(r.get("pages"), int):
                yield at, r


def complete(r):
    return r["pages"] > 0 and len(r["delivered"]) == r["pages"] and not r.get("failures")


def still_delivered(r):
    if not complete(r):
        return False
    for out in r["delivered"]:
        try:
            if os.stat(out["file"]).st_size != out["size"]:
                return False
        except (OSError, KeyError, TypeError, ValueError):
            return False
    return True


def key(source):
    # Sources are kept as 128-bit digests, not as names: a million sources take about
    # 100 MB instead of the records' 1.7 GB.
    return hashlib.blake2b(source.encode("utf-8", "surrogatepass"), digest_size=16).digest()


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

    # One pass over the reports, one small value per source: whether its latest record
    # is delivered, its page count, and (for --merged) where that record lies.
    last = {}
    delivered = pages = 0
    try:
        for index, path in enumerate(a.reports):
            for offset, r in records(path):
                k = key(r["source"])
                old = last.get(k)
                if old is not None and old & 1:
                    delivered -= 1
                    pages -= (old >> 1) & 0xFFFFFFFF
                ok = still_delivered(r)
                n = len(r["delivered"]) if ok else 0
                value = (n << 1) | ok
                if a.merged:
                    value |= ((offset << 20) | index) << 33
                last[k] = value
                if ok:
                    delivered += 1
                    pages += n
    except OSError as e:
        print(f"merge-reports: {e}", file=sys.stderr)
        return 2
    failed = len(last) - delivered

    if a.merged:
        # The latest record of each source, as its report holds it, in the order the
        # sources were first seen.
        files = [open(p, "rb") for p in a.reports]
        with open(a.merged, "wb") as out:
            for value in last.values():
                where = value >> 33
                f = files[where & 0xFFFFF]
                f.seek(where >> 20)
                out.write(f.readline())
        for f in files:
            f.close()

    left = 0
    if a.list:
        sep = b"\0" if a.nul else b"\n"
        out = None
        try:
            if a.left:
                out = sys.stdout.buffer if a.left == "-" else open(a.left, "wb")
            for entry in list_entries(a.list, a.nul):
                v = last.get(key(recorded_path(os.fsdecode(entry))))
                if v is None or not v & 1:
                    left += 1
                    if out:
                        out.write(entry + sep)
        except OSError as e:
            print(f"merge-reports: {e}", file=sys.stderr)
            return 2
        finally:
            if out and out is not sys.stdout.buffer:
                out.close()

    print(f"merge-reports: {delivered} sources delivered ({pages} pages), "
          f"{failed} recorded but not delivered"
          + (f", {left} of the list left" if a.list else ""), file=sys.stderr)
    if a.list:
        return 0 if not left else 1
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
