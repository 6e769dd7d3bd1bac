#!/usr/bin/env python3
"""Start-up cost of a tool program, static against dynamic, on a tiny page.

    tool-startup.py STATIC_PROGRAM DYNAMIC_PROGRAM [ROUNDS] [RUNS]

Writes a 16 x 16 gray TIFF page into a scratch folder and converts it with each program,
RUNS times in a row, alternating the two programs for ROUNDS rounds so that both see the
same machine load. Prints the median and the quartiles of one conversion for each program:
wall time from process start to exit (as the run's batch runner sees it), and the CPU
time (user + system) the process used, which depends less on the machine's load.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def tiny_tiff(path):
    subprocess.run(["convert", "-size", "16x16", "xc:gray50", "-depth", "8",
                    "-compress", "none", path], check=True)


def one_round(program, page, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        pid = os.posix_spawn(program, [program, "-out", "jpeg", page], os.environ)
        _, status, usage = os.wait4(pid, 0)
        times.append((time.perf_counter() - start, usage.ru_utime + usage.ru_stime))
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{program} failed on {page}")
    return times


def main():
    static, dynamic = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "quillmereaaa.tif")
        tiny_tiff(page)
        results = {static: [], dynamic: []}
        for _ in range(rounds):
            for program in (static, dynamic):
                results[program] += one_round(program, page, runs)
    for label, program in (("static", static), ("dynamic", dynamic)):
        for what, index in (("wall", 0), ("cpu", 1)):
            ms = sorted(t[index] * 1000 for t in results[program])
            q1, median, q3 = statistics.quantiles(ms, n=4)
            print(f"{label:8} {what:4} {len(ms)} runs: median {median:.2f} ms "
                  f"(quartiles {q1:.2f} to {q3:.2f} ms)")


if __name__ == "__main__":
    main()
