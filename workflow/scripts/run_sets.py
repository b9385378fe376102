#!/usr/bin/env python3
"""Runs the analysis program on one chunk of sets.

  run_sets.py --sets-tsv OUT/sets/sets.tsv --sets-dir OUT/sets --chunk K
              --chunk-size N --program DORNELsnp_RV --permutations B
              --perm-stop R --seed S --out CHUNK.tsv

The chunk is rows K*N to K*N + N - 1 of sets.tsv (the header not counted).
For each set whose STATUS is `ok`, the program runs in OUT/sets/NAME with
`--results results.tsv --permutations B --perm-stop R --seed SEED`: its
standard output becomes report.txt and its results table results.tsv, and
run.args records the arguments.  SEED is the set's own seed, derived from S
and the set's name (set_seed), so that the sets' permutations are
independent and a set gives the same result in any chunk.

Every file is written under a name of this process and renamed into place,
so that a file that exists is complete and two jobs on one set (a restarted
job beside a leftover one) do not disturb each other.  A set whose report
and table are newer than its input and whose run.args holds the same
arguments is kept, so that a job restarted after an interruption redoes
only the sets it had not finished, and a changed permutation setting redoes
them all.  The chunk's table has one line per set: SET and STATUS, which is
`ok`, the reason dornel-prep gave, the reason the set's input does not
match dornel-prep's manifest (inputs.sha256), or the program's own message
when it refused the set.  A program that cannot be started stops the job: that is a
set-up fault, not a set's.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import input_manifest  # noqa: E402

SETS_HEADER = ["SET", "NIND", "NCOV", "NCV", "NRV", "STATUS", "NOT_FOUND"]
OUTPUTS = ("report.txt", "results.tsv")
ARGS_FILE = "run.args"


def read_sets_table(path):
    """Rows of dornel-prep's sets.tsv as dicts; checks the header."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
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


def set_seed(seed, name):
    """The seed of one set: the first 60 bits of SHA-256 of "SEED:NAME"."""
    digest = hashlib.sha256(f"{seed}:{name}".encode("utf-8", "surrogateescape")).digest()
    return int.from_bytes(digest[:8], "big") >> 4


def program_args(name, permutations, perm_stop, seed, results):
    return ["--results", results, "--permutations", str(permutations),
            "--perm-stop", str(perm_stop), "--seed", str(set_seed(seed, name))]


def own_name(path):
    """A temporary name beside path that no other process uses."""
    return f"{path}.{os.getpid()}.partial"


def write_whole(path, text):
    partial = own_name(path)
    with open(partial, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    os.replace(partial, path)


def results_are_current(folder, args):
    """True when the set's report and table exist, are newer than its input
    and were made with these arguments."""
    try:
        with open(os.path.join(folder, ARGS_FILE), encoding="utf-8") as f:
            if f.read() != "\n".join(args) + "\n":
                return False
        made = min(os.path.getmtime(os.path.join(folder, n)) for n in OUTPUTS)
        # A missing input is left to the program, which names it in its refusal.
        return all(os.path.getmtime(os.path.join(folder, n)) <= made
                   for n in ("readin.par", "readin.ped"))
    except OSError:
        return False


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def run_set(program, folder, args, clock):
    """Runs the program in folder; returns the set's status.  clock[0]
    gathers the seconds the program ran, clock[1] the number of runs."""
    # A readin.par or readin.ped that is not the pair dornel-prep wrote
    # (inputs.sha256) is refused before the program reads it.
    try:
        input_manifest.check_set_inputs(folder)
    except input_manifest.InputMismatch as e:
        for name in OUTPUTS + (ARGS_FILE,):
            remove(os.path.join(folder, name))
        return str(e)
    if results_are_current(folder, args):
        return "ok"
    # The table is written by the program under this process's name; the
    # arguments recorded are those with the final name.
    table = os.path.join(folder, "results.tsv")
    table_partial = own_name(table)
    run_args = [os.path.basename(table_partial) if a == "results.tsv" else a for a in args]
    remove(os.path.join(folder, ARGS_FILE))
    report = os.path.join(folder, "report.txt")
    report_partial = own_name(report)
    start = time.perf_counter()
    try:
        with open(report_partial, "wb") as out:
            try:
                proc = subprocess.run([program, *run_args], cwd=folder, stdout=out,
                                      stderr=subprocess.PIPE)
            except FileNotFoundError as e:
                raise SystemExit(f"cannot run {program} in {folder}: {e.strerror}; set "
                                 "bin_dir in the configuration or put the program on PATH")
            except PermissionError as e:
                raise SystemExit(f"cannot run {program}: {e.strerror}")
        clock[0] += time.perf_counter() - start
        clock[1] += 1
        if proc.returncode == 0:
            if not os.path.exists(table_partial):
                raise SystemExit(f"{program} ended without writing its results table "
                                 f"{table_partial} (an older program without --results?)")
            os.replace(table_partial, table)
            os.replace(report_partial, report)
            write_whole(os.path.join(folder, ARGS_FILE), "\n".join(args) + "\n")
            return "ok"
    finally:
        remove(report_partial)
        remove(table_partial)
        # The program's run record beside the table it was given: it names
        # the temporary table, and the scan records its inputs itself.
        remove(table_partial + ".log")
    for name in OUTPUTS:
        remove(os.path.join(folder, name))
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
    p.add_argument("--permutations", type=int, default=1000000)
    p.add_argument("--perm-stop", type=int, default=10)
    p.add_argument("--seed", type=int, default=20261224)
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
            args = program_args(name, a.permutations, a.perm_stop, a.seed, "results.tsv")
            status = run_set(a.program, folder, args, clock)
        if status != "ok":
            print(f"{name}: {status}", file=sys.stderr)
        lines.append(f"{name}\t{one_line(status)}\n")
    write_whole(a.out, "SET\tSTATUS\n" + "".join(lines))
    print(f"chunk {a.chunk}: {len(chunk)} sets, {clock[1]} runs, program time "
          f"{clock[0]:.3f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
