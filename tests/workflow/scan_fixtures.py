"""Fixtures shared by the tests of the workflow's package: a prepared scan
made from the command-line cases (tests/cli/cases) in a fresh temporary
folder (ScanTestCase), the jobs run on it as the rules run them, and small
summaries written by hand; for the tests that run the workflow through
Snakemake, where it and the programs are and the skip when they are not.

The set folders hold the cases' inputs, run by the real program
(DORNEL_PROGRAM), with hand-written variant tables and manifests whose sums
come from hashlib (independent of dornel-prep's own SHA-256)."""

from __future__ import annotations

import hashlib
import math
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "workflow" / "scripts"
CASES = ROOT / "tests" / "cli" / "cases"
EXAMPLE = ROOT / "examples" / "scan"
SNAKEFILE = ROOT / "workflow" / "Snakefile"
PROGRAM = os.environ.get("DORNEL_PROGRAM")
BIN_DIR = os.environ.get("DORNEL_BIN_DIR")
VARIANTS_HEADER = "KIND\tINDEX\tID\tCHROM\tPOS\tREF\tALT\tCOUNTED\tMAF\tCARRIERS\tMISSING\tREASON\n"
# The environment of a job: the package on PYTHONPATH, as the rules set it.
JOB_ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(
    [str(SCRIPTS)] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))


def job(name: str, *args: object, **kwargs: object) -> subprocess.CompletedProcess:
    """Runs python3 -m dornel_workflow.NAME ARGS as a rule does."""
    return subprocess.run([sys.executable, "-m", f"dornel_workflow.{name}",
                           *map(str, args)], env=JOB_ENV, capture_output=True, text=True,
                          **kwargs)


def job_process(name: str, *args: object, **kwargs: object) -> subprocess.Popen:
    """The job started, not waited for."""
    return subprocess.Popen([sys.executable, "-m", f"dornel_workflow.{name}",
                             *map(str, args)], env=JOB_ENV, text=True, **kwargs)


def variants_table(prefix: str, ncv: int, nrv: int, first_pos: int) -> str:
    """CVs and RVs named PREFIX_cvN / PREFIX_rvN at first_pos, first_pos + 10,
    ..., and one excluded variant after them."""
    rows, pos = [VARIANTS_HEADER], first_pos
    for kind, count in (("CV", ncv), ("RV", nrv)):
        for i in range(1, count + 1):
            rows.append(f"{kind}\t{i}\t{prefix}_{kind.lower()}{i}\t7\t{pos}\tA\tG\tG\t0.1\t5\t0\t.\n")
            pos += 10
    rows.append(f"excluded\t.\t{prefix}_x\t7\t{pos}\tA\tG\tG\t0\t0\t0\tmonomorphic\n")
    return "".join(rows)


def write_manifest(folder: pathlib.Path) -> None:
    """inputs.sha256 as dornel-prep writes it: sizes as comments, then the
    sums in sha256sum's format."""
    lines = []
    for f in ("readin.par", "readin.ped"):
        lines.insert(0, f"# size {(folder / f).stat().st_size} {f}\n")
        lines.append(f"{hashlib.sha256((folder / f).read_bytes()).hexdigest()}  {f}\n")
    (folder / "inputs.sha256").write_text("".join(lines))


def add_set(sets: pathlib.Path, name: str, case: str, ncv: int, nrv: int, pos: int) -> None:
    """A set folder with the inputs of a command-line case."""
    folder = sets / name
    folder.mkdir()
    for f in ("readin.par", "readin.ped"):
        shutil.copy(CASES / case / f, folder)
    write_manifest(folder)
    (folder / "variants.tsv").write_text(variants_table(name, ncv, nrv, pos))


def make_scan(work: pathlib.Path) -> pathlib.Path:
    """A prepared scan of five sets: two the program analyses, one it
    refuses, one that prep marked as too small, one without variants."""
    sets = work / "sets"
    sets.mkdir()
    for name, case, ncv, nrv, pos in (("BOTH", "final_both", 2, 6, 5000),
                                      ("NEG", "final_negative_only", 2, 5, 900),
                                      ("REFUSED", "error_ped_short", 0, 1, 100),
                                      ("FEW", "final_both", 2, 6, 300)):
        add_set(sets, name, case, ncv, nrv, pos)
    # sets.tsv in another order than the set list.
    (sets / "sets.tsv").write_text(
        "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND\n"
        "BOTH\t80\t2\t2\t6\tok\t0\n"
        "REFUSED\t6\t1\t0\t1\tok\t0\n"
        "FEW\t80\t2\t2\t6\ttoo few individuals for 12 covariates and CVs\t0\n"
        "EMPTY\t80\t2\t0\t0\tno variants\t0\n"
        "NEG\t80\t2\t2\t5\tok\t0\n")
    (work / "sets.txt").write_text(
        "NEG 7 900 a,b\nEMPTY 7 1 c\nBOTH 7 5000 d\nFEW 7 300 e\nREFUSED 7 100 f\n")
    (work / "sets.bed").write_text(
        "7\t800\t2000\tNEG\n7\t0\t10\tEMPTY\n7\t4999\t6000\tBOTH\n7\t299\t400\tFEW\n"
        "7\t99\t200\tREFUSED\n")
    return sets


class ScanTestCase(unittest.TestCase):
    """A test on a prepared scan (make_scan) in a temporary folder removed
    after it: self.work the folder, self.sets its set folders."""

    def setUp(self) -> None:
        self.tmp = tempfile.TemporaryDirectory()
        self.work = pathlib.Path(self.tmp.name)
        self.sets = make_scan(self.work)

    def tearDown(self) -> None:
        self.tmp.cleanup()


def chunk_args(sets: pathlib.Path, chunk: int, size: int, program: str | None,
               permutations: int, perm_stop: int, seed: int, out: pathlib.Path) -> list:
    return ["--sets-tsv", sets / "sets.tsv", "--sets-dir", sets, "--chunk", chunk,
            "--chunk-size", size, "--program", program or PROGRAM,
            "--permutations", permutations, "--perm-stop", perm_stop, "--seed", seed,
            "--out", out]


def run_chunks(work: pathlib.Path, sets: pathlib.Path, size: int = 2,
               program: str | None = None, permutations: int = 200, perm_stop: int = 10,
               seed: int = 1, nsets: int = 5):
    """Runs every chunk of the scan; returns (the failed job or None, the
    chunk tables written)."""
    outs = []
    for chunk in range(math.ceil(nsets / size)):
        out = work / f"chunk{chunk}.tsv"
        proc = job("run_sets", *chunk_args(sets, chunk, size, program, permutations,
                                           perm_stop, seed, out))
        if proc.returncode != 0:
            return proc, outs
        outs.append(out)
    return None, outs


def summary(work: pathlib.Path, sets: pathlib.Path, runs: list, mode: str = "--set-list",
            set_file: str = "sets.txt", *extra: str):
    """Runs the summary job; returns it and the path of its table."""
    out = work / "summary.tsv"
    proc = job("summarize", mode, work / set_file, "--sets-tsv", sets / "sets.tsv",
               "--sets-dir", sets, "--runs", *runs, "--out", out, *extra)
    return proc, out


# Summaries written by hand for the figures and the table.  OLD: the columns
# of a summary from before the results table; NEW: those the table added.
OLD = ["set", "chrom", "start", "end", "nind", "ncov", "ncv", "nrv", "cv_selected",
       "rv_positive", "rv_negative", "final_model", "pos_beta", "pos_t", "pos_p",
       "neg_beta", "neg_t", "neg_p", "min_cv_adjp"]
NEW = ["pos_se", "neg_se", "burden_f", "burden_f_p", "perm_p", "perm_log10p",
       "permutations", "exceedances"]

# set, chrom, start, end, final model, pos_p, neg_p, min_cv_adjp, burden_f_p,
# perm_p, permutations, exceedances, status.  RVSET has a strong burden
# p-value (and a permutation p that is only a bound: no exceedance); CVONLY
# has no RV class but the strongest CV; NULL1 and NULL2 are unremarkable;
# NOTRUN was not analysed.
SETS = [
    ("RVSET", "1", 1000, 2000, "positive", "1e-9", "NA", "0.3", "1e-9", "9.9999e-06", "100000", "0"),
    ("CVONLY", "1", 5000, 6000, "none", "NA", "NA", "1e-12", "1", "1", "10", "10"),
    ("NULL1", "2", 100, 900, "negative", "NA", "0.02", "0.6", "0.02", "0.4", "25", "10"),
    ("NULL2", "chr10", 300, 800, "both", "0.04", "0.001", "NA", "0.0005", "0.05", "200", "10"),
    ("NOTRUN", "2", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA"),
]


def write_summary(path: pathlib.Path, permuted: bool, untestable: tuple[str, ...] | None = None,
                  warnings: dict[str, str] | None = None) -> list[dict[str, str]]:
    """A summary of SETS, with the permutation columns or without; with the
    columns testable and warnings when `untestable` (the sets with fewer
    than 2 RVs) is given.  Returns its rows as the package reads them."""
    from dornel_workflow import ranking
    header = OLD + (NEW if permuted else []) + ["status"]
    if untestable is not None:
        header += ["testable", "warnings"]
    with open(path, "w") as f:
        f.write("\t".join(header) + "\n")
        for name, chrom, start, end, model, pos, neg, cv, fp, pp, b, s in SETS:
            row = dict.fromkeys(header, "NA")
            row.update(set=name, chrom=chrom, start=str(start), end=str(end),
                       final_model=model, pos_p=pos, neg_p=neg, min_cv_adjp=cv,
                       status="ok" if name != "NOTRUN" else "no variant of the set in the VCF")
            if permuted:
                row.update(burden_f_p=fp, perm_p=pp, permutations=b, exceedances=s)
            if untestable is not None and row["status"] == "ok":
                row.update(testable="no" if name in untestable else "yes",
                           warnings=(warnings or {}).get(name, "."))
            f.write("\t".join(row[c] for c in header) + "\n")
    return ranking.read_summary(str(path))


def png_dpi(path: pathlib.Path) -> float:
    """Horizontal resolution from the PNG's pHYs chunk, in dots per inch."""
    data = pathlib.Path(path).read_bytes()
    at = data.index(b"pHYs")
    x, _, unit = struct.unpack(">IIB", data[at + 4:at + 13])
    assert unit == 1, "pHYs not in pixels per metre"
    return x * 0.0254


def skip_without_matplotlib() -> None:
    """Exits 77 (skipped) when the figures cannot be drawn here."""
    try:
        import matplotlib  # noqa: F401
        import scipy  # noqa: F401
    except ImportError as e:
        print(f"skipped: {e} (apt-get install python3-matplotlib python3-scipy)")
        sys.exit(77)


def exit_unless_workflow_runs() -> None:
    """Ends the test program with status 77 (skipped) when snakemake is not
    installed or DORNEL_BIN_DIR does not hold the programs."""
    if shutil.which("snakemake") is None:
        print("skipped: snakemake is not installed (apt-get install snakemake)")
        sys.exit(77)
    if not BIN_DIR or os.environ.get("DORNEL_HAS_PREP") != "1":
        print("skipped: DORNEL_BIN_DIR with dornel-scan is not set")
        sys.exit(77)
