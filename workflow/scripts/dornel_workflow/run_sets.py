"""Runs the analysis program on one chunk of sets (the job run_chunk).

  python3 -m dornel_workflow.run_sets --sets-tsv OUT/sets/sets.tsv
      --sets-dir OUT/sets --chunk K --chunk-size N --program DORNELsnp_RV
      --permutations B --perm-stop R --seed S [--program-option=WORD ...]
      --out CHUNK.tsv

The chunk is rows K*N to K*N + N - 1 of sets.tsv (the header not counted).
For each set whose STATUS is `ok`, the program runs in OUT/sets/NAME with
`--results results.tsv --permutations B --perm-stop R --seed SEED` and the
words given with --program-option (the null model, resampling scheme,
blocks and trait transform of the permutation test): its
standard output becomes report.txt, its results table results.tsv and its
standard error program.log (the design warnings, which the summary
collects), and run.args records the arguments.  SEED is the set's own seed, derived from S
and the set's name (set_seed), so that the sets' permutations are
independent and a set gives the same result in any chunk.

Every file is written under a name of this process and renamed into place,
so that a file that exists is complete and two jobs on one set (a restarted
job beside a leftover one) do not disturb each other.  A job stopped by
SIGTERM, SIGINT or SIGHUP stops the program (SIGTERM) and removes its
temporary files before it ends.  A set whose report
and table are newer than its input and whose run.args holds the same
arguments is kept, so that a job restarted after an interruption redoes
only the sets it had not finished, and a changed permutation setting redoes
them all.  The chunk's table has one line per set: SET and STATUS, which is
`ok`, the reason dornel-prep gave, the reason the set's input does not
match dornel-prep's manifest (inputs.sha256), or the program's own message
when it refused the set.  A program that cannot be started stops the job:
that is a set-up fault, not a set's.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import subprocess
import sys
import time
from typing import IO

from . import input_manifest
from .errors import InputError
from .files import own_name, remove, stop_on_signals, write_whole
from .tsv import format_table, read_table

SETS_HEADER = ["SET", "NIND", "NCOV", "NCV", "NRV", "STATUS", "NOT_FOUND"]
# The program's report (standard output), its results table, and its
# standard error of a completed run, where its design warnings are.
OUTPUTS = ("report.txt", "results.tsv", "program.log")
ARGS_FILE = "run.args"
# Seconds a stopped job gives the program to end after SIGTERM.
STOP_GRACE = 10


def read_sets_table(path: str) -> list[dict[str, str]]:
    """The rows of dornel-prep's sets.tsv."""
    return read_table(path, header=SETS_HEADER).rows


def one_line(text: str) -> str:
    return " ".join(text.split())


def set_seed(seed: int, name: str) -> int:
    """The seed of one set: the first 60 bits of SHA-256 of "SEED:NAME"."""
    digest = hashlib.sha256(f"{seed}:{name}".encode("utf-8", "surrogateescape")).digest()
    return int.from_bytes(digest[:8], "big") >> 4


def program_args(name: str, permutations: int, perm_stop: int, seed: int,
                 results: str, extra: list[str] | None = None) -> list[str]:
    """The program's arguments for one set; `extra` (the null model,
    resampling and trait options) come last, word by word."""
    return ["--results", results, "--permutations", str(permutations),
            "--perm-stop", str(perm_stop), "--seed", str(set_seed(seed, name)),
            *(extra or [])]


def results_are_current(folder: str, args: list[str]) -> bool:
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


def run_program(command: list[str], folder: str, out: IO[bytes]) -> subprocess.CompletedProcess:
    """Runs the program in folder with its standard output to out and its
    standard error captured.  When this job is stopped (a signal turned
    into SystemExit, see files.stop_on_signals) the program is stopped too:
    SIGTERM first, so that it removes its own temporary files, then SIGKILL
    after STOP_GRACE seconds."""
    proc = subprocess.Popen(command, cwd=folder, stdout=out, stderr=subprocess.PIPE)
    try:
        _, err = proc.communicate()
    except BaseException:
        proc.terminate()
        try:
            proc.wait(STOP_GRACE)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        raise
    return subprocess.CompletedProcess(command, proc.returncode, None, err)


def run_set(program: str, folder: str, args: list[str], clock: list[float]) -> str:
    """Runs the program in folder; returns the set's status.  clock[0]
    gathers the seconds the program ran, clock[1] the number of runs."""
    # A readin.par or readin.ped that is not the pair dornel-prep wrote
    # (inputs.sha256) is refused before the program reads it.
    try:
        input_manifest.check_set_inputs(folder)
    except InputError as e:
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
                proc = run_program([program, *run_args], folder, out)
            except FileNotFoundError as e:
                raise InputError(f"cannot run {program} in {folder}: {e.strerror}; set "
                                 "bin_dir in the configuration or put the program on PATH")
            except PermissionError as e:
                raise InputError(f"cannot run {program}: {e.strerror}") from None
        clock[0] += time.perf_counter() - start
        clock[1] += 1
        if proc.returncode == 0:
            if not os.path.exists(table_partial):
                raise InputError(f"{program} ended without writing its results table "
                                 f"{table_partial} (an older program without --results?)")
            write_whole(os.path.join(folder, "program.log"),
                        proc.stderr.decode("utf-8", "replace"))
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


def parse_args(argv: list[str] | None = None) -> argparse.Namespace:
    p = argparse.ArgumentParser(prog="python3 -m dornel_workflow.run_sets",
                                description=__doc__.splitlines()[0])
    p.add_argument("--sets-tsv", required=True)
    p.add_argument("--sets-dir", required=True)
    p.add_argument("--chunk", type=int, required=True)
    p.add_argument("--chunk-size", type=int, required=True)
    p.add_argument("--program", required=True)
    p.add_argument("--permutations", type=int, default=1000000)
    p.add_argument("--perm-stop", type=int, default=10)
    p.add_argument("--seed", type=int, default=20261224)
    p.add_argument("--program-option", action="append", default=[], metavar="WORD",
                   help="one more word of the program's arguments (repeatable), as "
                        "--program-option=--null-model --program-option=covariates")
    p.add_argument("--out", required=True)
    return p.parse_args(argv)


def run_chunk(a: argparse.Namespace) -> None:
    """Runs the sets of the chunk and writes the chunk's table."""
    rows = read_sets_table(a.sets_tsv)
    chunk = rows[a.chunk * a.chunk_size:(a.chunk + 1) * a.chunk_size]
    lines = []
    clock = [0.0, 0]
    for row in chunk:
        name, status = row["SET"], row["STATUS"]
        if status == "ok":
            folder = os.path.join(a.sets_dir, name)
            if not os.path.isdir(folder):
                raise InputError(f"{a.sets_tsv}: set {name} is ok, but its folder {folder} "
                                 "does not exist")
            args = program_args(name, a.permutations, a.perm_stop, a.seed, "results.tsv",
                                a.program_option)
            status = run_set(a.program, folder, args, clock)
        if status != "ok":
            print(f"{name}: {status}", file=sys.stderr)
        lines.append([name, one_line(status)])
    write_whole(a.out, format_table(["SET", "STATUS"], lines))
    print(f"chunk {a.chunk}: {len(chunk)} sets, {clock[1]:.0f} runs, program time "
          f"{clock[0]:.3f} s", file=sys.stderr)


def main(argv: list[str] | None = None) -> None:
    a = parse_args(argv)
    stop_on_signals()
    try:
        run_chunk(a)
    except (InputError, OSError) as e:
        sys.exit(str(e))


if __name__ == "__main__":
    main()
