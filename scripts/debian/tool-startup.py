#!/usr/bin/env python3
"""Start-up cost of a tool program, static against dynamic, on a tiny page.

    tool-startup.py STATIC_PROGRAM DYNAMIC_PROGRAM [ROUNDS] [RUNS]
    tool-startup.py LABEL=PROGRAM LABEL=PROGRAM... [ROUNDS] [RUNS]

Writes a 16 x 16 gray TIFF page into a scratch folder and converts it with each program,
RUNS times in a row, alternating the programs for ROUNDS rounds so that all see the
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
    args = sys.argv[1:]
    numbers = [int(a) for a in args if a.isdigit()]
    named = [a for a in args if not a.isdigit()]
    if len(named) == 2 and "=" not in named[0] + named[1]:
        programs = [("static", named[0]), ("dynamic", named[1])]
    else:
        programs = [tuple(a.split("=", 1)) for a in named]
    rounds = numbers[0] if len(numbers) > 0 else 10
    runs = numbers[1] if len(numbers) > 1 else 50
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "quillmereaaa.tif")
        tiny_tiff(page)
        results = {label: [] for label, _ in programs}
        for _ in range(rounds):
            for label, program in programs:
                results[label] += one_round(program, page, runs)
    width = max(len(label) for label, _ in programs)
    for label, program in programs:
        for what, index in (("wall", 0), ("cpu", 1)):
            ms = sorted(t[index] * 1000 for t in results[label])
            q1, median, q3 = statistics.quantiles(ms, n=4)
            print(f"{label:{width}} {what:4} {len(ms)} runs: median {median:.2f} ms "
                  f"(quartiles {q1:.2f} to {q3:.2f} ms)")


if __name__ == "__main__":
    main()
