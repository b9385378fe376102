#!/usr/bin/env python3
"""Runs the analysis program on one chunk of sets.

  run_sets.py --sets-tsv OUT/sets/sets.tsv --sets-dir OUT/sets --chunk K
              --chunk-size N --program DORNELsnp_RV --out CHUNK.tsv

The chunk is rows K*N to K*N + N - 1 of sets.tsv (the header not counted).
For each set whose STATUS is `ok`, the program runs in OUT/sets/NAME and its
standard output becomes report.txt (written under a temporary name and
renamed, so that a report that exists is complete).  A report that is newer
than the set's input files is kept, so that a job restarted after an
interruption redoes only the sets it had not finished.  The chunk's table
has one line per set: SET and STATUS, which is `ok`, the reason dornel-prep
gave, or the program's own message when it refused the set.  A program that
cannot be started stops the job: that is a set-up fault, not a set's.
"""

import argparse
import os
import subprocess
import sys
import time

SETS_HEADER = ["SET", "NIND", "NCOV", "NCV", "NRV", "STATUS"]


def read_sets_table(path):
    """Rows of dornel-prep's sets.tsv as dicts; checks the header."""
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        if header != SETS_HEADER:
            raise SystemExit(f"{path}: line 1: expected the header "
                             f"{' '.join(SETS_HEADER)}, found {' '.join(header)}")
        rows = []
        for number, line in enumerate(f, 2):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != len(SETS_HEADER):
                raise SystemExit(f"{path}: line {number}: expected {len(SETS_HEADER)} "
                                 f"tab-separated fields, found {len(fields)}")
            rows.append(dict(zip(SETS_HEADER, fields)))
    return rows


def one_line(text):
    return " ".join(text.split())


def report_is_current(folder):
    report = os.path.join(folder, "report.txt")
    if not os.path.exists(report):
        return False
    made = os.path.getmtime(report)
    inputs = [os.path.join(folder, name) for name in ("readin.par", "readin.ped")]
    # A missing input is left to the program, which names it in its refusal.
    return all(os.path.exists(f) and os.path.getmtime(f) <= made for f in inputs)


def run_set(program, folder, clock):
    """Runs the program in folder; returns the set's status.  clock[0]
    gathers the seconds the program ran, clock[1] the number of runs."""
    if report_is_current(folder):
        return "ok"
    report = os.path.join(folder, "report.txt")
    partial = report + ".partial"
    start = time.perf_counter()
    with open(partial, "wb") as out:
        proc = subprocess.run([program], cwd=folder, stdout=out, stderr=subprocess.PIPE)
    clock[0] += time.perf_counter() - start
    clock[1] += 1
    if proc.returncode == 0:
        os.replace(partial, report)
        return "ok"
    os.remove(partial)
    if os.path.exists(report):
        os.remove(report)
    message = one_line(proc.stderr.decode("utf-8", "replace"))
    if proc.returncode < 0:
        return f"DORNELsnp_RV was ended by signal {-proc.returncode}"
    return message or f"DORNELsnp_RV ended with exit status {proc.returncode}"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sets-tsv", required=True)
    p.add_argument("--sets-dir", required=True)
    p.add_argument("--chunk", type=int, required=True)
    p.add_argument("--chunk-size", type=int, required=True)
    p.add_argument("--program", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()

    rows = read_sets_table(a.sets_tsv)
    chunk = rows[a.chunk * a.chunk_size:(a.chunk + 1) * a.chunk_size]
    lines = []
    clock = [0.0, 0]
    for row in chunk:
        name, status = row["SET"], row["STATUS"]
        if status == "ok":
            folder = os.path.join(a.sets_dir, name)
            if not os.path.isdir(folder):
                raise SystemExit(f"{a.sets_tsv}: set {name} is ok, but its folder {folder} "
                                 "does not exist")
            try:
                status = run_set(a.program, folder, clock)
            except FileNotFoundError as e:
                raise SystemExit(f"cannot run {a.program} for set {name}: {e.strerror} "
                                 f"({e.filename}); set bin_dir in the configuration or "
                                 "put the program on PATH")
            except PermissionError as e:
                raise SystemExit(f"cannot run {a.program}: {e.strerror}")
        if status != "ok":
            print(f"{name}: {status}", file=sys.stderr)
        lines.append(f"{name}\t{one_line(status)}\n")
    partial = a.out + ".partial"
    with open(partial, "w", encoding="utf-8") as f:
        f.write("SET\tSTATUS\n")
        f.writelines(lines)
    os.replace(partial, a.out)
    print(f"chunk {a.chunk}: {len(chunk)} sets, {clock[1]} runs, program time "
          f"{clock[0]:.3f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
