"""Collects the scan into one table, summary.tsv (the job summary).

  python3 -m dornel_workflow.summarize (--set-list FILE | --regions FILE.bed)
      --sets-tsv OUT/sets/sets.tsv --sets-dir OUT/sets --runs CHUNK.tsv...
      [--from-reports] --out OUT/summary.tsv

One row per set, in the order of the set file, with the columns of COLUMNS
(tab-separated, `NA` where a value is absent).  The values come from each
set's results table (OUT/sets/NAME/results.tsv, written by the program with
--results and --permutations) and are copied as the table gives them.
--from-reports reads the program's reports (report.txt) instead, for scans
run before the table existed: the columns the report does not hold
(pos_se, neg_se, burden_f, burden_f_p and the permutation columns) are NA
and the numbers are as the report prints them.  A report or table that
does not have the expected form stops the step with a message naming the
file and line.

`testable` is `yes` for an analysed set with at least MIN_RVS_FOR_CLASS
RVs and `no` for one with fewer: with one RV the leave-one-out change is the
mean change itself, never above 1.25 times it, so no RV can be classed, the
burden F is 0 and its permutation p-value 1 whatever the trait.  The plots,
the inflation factor and the ranking leave such sets out.  `warnings` holds
the program's design warnings of the set (the "warning: " lines of its
standard error, OUT/sets/NAME/program.log), joined by " | ", or `.` for
none; both are NA for a set that was not analysed.
"""

from __future__ import annotations

import argparse
import os
import sys

from . import program_report, set_names
from .errors import InputError
from .files import stop_on_signals, write_whole
from .run_sets import read_sets_table
from .tsv import format_table, read_table

COLUMNS = ["set", "chrom", "start", "end", "nind", "ncov", "ncv", "nrv",
           "cv_selected", "rv_positive", "rv_negative", "final_model",
           "pos_beta", "pos_t", "pos_p", "neg_beta", "neg_t", "neg_p",
           "min_cv_adjp", "pos_se", "neg_se", "burden_f", "burden_f_p",
           "perm_p", "perm_log10p", "permutations", "exceedances", "status",
           "testable", "warnings"]
RESULTS_HEADER = ["SECTION", "TERM", "TEST", "BETA", "SE", "STAT", "DF1", "DF2", "P", "LOG10P",
                  "PERMUTATIONS", "EXCEEDANCES"]
NA = "NA"
# The fewest RVs of which one can be classed positive or negative.
MIN_RVS_FOR_CLASS = 2
WARNING = "warning: "


def read_runs(paths: list[str]) -> dict[str, str]:
    """{set: status} from the chunk tables."""
    status = {}
    for path in paths:
        for row in read_table(path, header=["SET", "STATUS"]).rows:
            status[row["SET"]] = row["STATUS"]
    return status


def read_variants(path: str) -> list[dict[str, str]]:
    """The rows of a set's variants.tsv."""
    return read_table(path, required=("KIND", "INDEX", "ID", "POS")).rows


def variant_ids(variants: list[dict[str, str]], kind: str, indices: list[int],
                path: str) -> str:
    by_index = {row["INDEX"]: row["ID"] for row in variants if row["KIND"] == kind}
    ids = []
    for i in indices:
        if str(i) not in by_index:
            raise InputError(f"{path}: the report names {kind} {i}, which the table lacks")
        ids.append(by_index[str(i)])
    return ",".join(ids) if ids else "."


class Results:
    """A set's results table: its rows, each with its line number."""

    def __init__(self, path: str) -> None:
        self.path = path
        table = read_table(path, header=RESULTS_HEADER)
        self.rows = [dict(row, line=str(line)) for row, line in zip(table.rows, table.lines)]

    def select(self, section: str, tests: tuple[str, ...]) -> list[dict[str, str]]:
        return [r for r in self.rows if r["SECTION"] == section and r["TEST"] in tests]

    def one(self, section: str, test: str) -> dict[str, str]:
        rows = self.select(section, (test,))
        if len(rows) != 1:
            raise InputError(f"{self.path}: expected one {section} {test} row, found "
                             f"{len(rows)} (run the program with --permutations)")
        return rows[0]


def term_index(row: dict[str, str], prefix: str, path: str) -> int:
    """k of a term CVk, RVk or COVk."""
    term = row["TERM"]
    if not (term.startswith(prefix) and term[len(prefix):].isdigit()):
        raise InputError(f"{path}: line {row['line']}: expected a term {prefix}k, found {term}")
    return int(term[len(prefix):])


def as_number(text: str) -> float:
    try:
        return float(text)
    except ValueError:
        return float("nan")


def from_results(row: dict[str, str], folder: str, counts: tuple[int, int, int],
                 variants: list[dict[str, str]], variants_path: str) -> None:
    path = os.path.join(folder, "results.tsv")
    res = Results(path)
    cvs = res.select("CV_SCREEN", ("LRT_ADJ",))
    rvs = res.select("RV_SCAN", ("CLASS_POS", "CLASS_NEG", "CLASS_NONE"))
    final = res.select("FINAL", ("T",))
    ncov = sum(1 for r in final if r["TERM"].startswith("COV"))
    if (ncov, len(cvs), len(rvs)) != counts:
        raise InputError(
            f"{path}: the table has {ncov} covariates, {len(cvs)} CVs and {len(rvs)} RVs, but "
            f"sets.tsv has {counts[0]}, {counts[1]} and {counts[2]} (a table left from "
            "another run?)")
    # The selected CVs are those of the final model.
    selected = [term_index(r, "CV", path) for r in final if r["TERM"].startswith("CV")]
    row["cv_selected"] = variant_ids(variants, "CV", selected, variants_path)
    for test, column in (("CLASS_POS", "rv_positive"), ("CLASS_NEG", "rv_negative")):
        indices = [term_index(r, "RV", path) for r in rvs if r["TEST"] == test]
        row[column] = variant_ids(variants, "RV", indices, variants_path)
    terms = {r["TERM"]: r for r in final}
    pos, neg = terms.get("BURDEN_POS"), terms.get("BURDEN_NEG")
    row["final_model"] = ("both" if pos and neg else "positive" if pos else
                          "negative" if neg else "none")
    for line, prefix in ((pos, "pos"), (neg, "neg")):
        if line is not None:
            row.update({f"{prefix}_beta": line["BETA"], f"{prefix}_se": line["SE"],
                        f"{prefix}_t": line["STAT"], f"{prefix}_p": line["P"]})
    finite = [r["P"] for r in cvs if as_number(r["P"]) == as_number(r["P"])]
    if finite:
        row["min_cv_adjp"] = min(finite, key=as_number)
    burden = res.one("SET", "BURDEN_F")
    row["burden_f"], row["burden_f_p"] = burden["STAT"], burden["P"]
    perm = res.one("SET", "BURDEN_F_PERM")
    row.update(perm_p=perm["P"], perm_log10p=perm["LOG10P"],
               permutations=perm["PERMUTATIONS"], exceedances=perm["EXCEEDANCES"])


def from_report(row: dict[str, str], folder: str, counts: tuple[int, int, int],
                variants: list[dict[str, str]], variants_path: str) -> None:
    report_path = os.path.join(folder, "report.txt")
    rep = program_report.read_report(report_path)
    if (rep.ncov, len(rep.cvs), len(rep.scan)) != counts:
        raise InputError(
            f"{report_path}: the report has {rep.ncov} covariates, {len(rep.cvs)} CVs and "
            f"{len(rep.scan)} RVs, but sets.tsv has {counts[0]}, {counts[1]} and "
            f"{counts[2]} (a report left from another run?)")
    row["cv_selected"] = variant_ids(variants, "CV", rep.selected_cvs, variants_path)
    row["rv_positive"] = variant_ids(variants, "RV", rep.positive_rvs, variants_path)
    row["rv_negative"] = variant_ids(variants, "RV", rep.negative_rvs, variants_path)
    row["final_model"] = rep.final_model
    for kind, prefix in (("positive", "pos"), ("negative", "neg")):
        line = rep.burden_line(kind)
        if line is not None:
            row[f"{prefix}_beta"] = line.beta.text
            row[f"{prefix}_t"] = line.tvalue.text
            row[f"{prefix}_p"] = line.pvalue.text
    finite = [cv.adjusted for cv in rep.cvs if cv.adjusted.value == cv.adjusted.value]
    if finite:
        row["min_cv_adjp"] = min(finite, key=lambda n: n.value).text


def design_warnings(folder: str) -> str:
    """The design warnings in the set's program.log, joined by " | ", `.`
    for none, NA when the log does not exist (a scan run before it)."""
    try:
        with open(os.path.join(folder, "program.log"), encoding="utf-8",
                  errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return NA
    found = [line[len(WARNING):].strip() for line in lines if line.startswith(WARNING)]
    return " | ".join(found) if found else "."


def summarize_set(name: str, chrom: str, start: str | None, end: str | None,
                  prep_row: dict[str, str] | None, run_status: str | None, folder: str,
                  from_reports: bool = False) -> dict[str, str]:
    row = dict.fromkeys(COLUMNS, NA)
    row.update(set=name, chrom=chrom, start=start or NA, end=end or NA)
    if prep_row is not None:
        for column in ("nind", "ncov", "ncv", "nrv"):
            row[column] = prep_row[column.upper()]
    variants_path = os.path.join(folder, "variants.tsv")
    variants = read_variants(variants_path) if os.path.exists(variants_path) else []
    # A listed ID that the VCF lacks has the POS "." (dornel-prep's variants.tsv).
    positions = [int(v["POS"]) for v in variants if v["POS"] != "."]
    if start is None and positions:
        row["start"], row["end"] = str(min(positions)), str(max(positions))
    if prep_row is None:
        row["status"] = "not in the sets.tsv of dornel-prep"
        return row
    status = prep_row["STATUS"]
    if status == "ok":
        if run_status is None:
            raise InputError(f"set {name}: no run recorded it (a chunk table is missing)")
        status = run_status
    row["status"] = status
    if status != "ok":
        return row
    counts = (int(prep_row["NCOV"]), int(prep_row["NCV"]), int(prep_row["NRV"]))
    read = from_report if from_reports else from_results
    read(row, folder, counts, variants, variants_path)
    row["testable"] = "yes" if counts[2] >= MIN_RVS_FOR_CLASS else "no"
    row["warnings"] = design_warnings(folder)
    return row


def summarize(set_file: str, bed: bool, sets_tsv: str, sets_dir: str, runs: list[str],
              from_reports: bool = False) -> list[dict[str, str]]:
    prep = {row["SET"]: row for row in read_sets_table(sets_tsv)}
    run_status = read_runs(runs)
    rows = []
    for name, chrom, start, end in set_names.read_set_file(set_file, bed):
        rows.append(summarize_set(name, chrom, start, end, prep.get(name),
                                  run_status.get(name), os.path.join(sets_dir, name),
                                  from_reports))
    return rows


def write_table(rows: list[dict[str, str]], path: str) -> None:
    write_whole(path, format_table(COLUMNS, ([row[c] for c in COLUMNS] for row in rows)))


def main(argv: list[str] | None = None) -> None:
    p = argparse.ArgumentParser(prog="python3 -m dornel_workflow.summarize",
                                description=__doc__.splitlines()[0])
    mode = p.add_mutually_exclusive_group(required=True)
    mode.add_argument("--set-list")
    mode.add_argument("--regions")
    p.add_argument("--sets-tsv", required=True)
    p.add_argument("--sets-dir", required=True)
    p.add_argument("--runs", nargs="+", required=True)
    p.add_argument("--from-reports", action="store_true",
                   help="read report.txt (scans run before the results table)")
    p.add_argument("--out", required=True)
    a = p.parse_args(argv)
    stop_on_signals()
    try:
        rows = summarize(a.set_list or a.regions, bool(a.regions), a.sets_tsv, a.sets_dir,
                         a.runs, a.from_reports)
        write_table(rows, a.out)
    except (InputError, OSError) as e:
        sys.exit(f"summarize: {e}")
    ok = sum(r["status"] == "ok" for r in rows)
    untestable = sum(r["testable"] == "no" for r in rows)
    warned = sum(r["warnings"] not in (".", NA) for r in rows)
    print(f"summarize: {len(rows)} sets, {ok} analysed, {len(rows) - ok} not; {untestable} "
          f"analysed sets untestable (fewer than {MIN_RVS_FOR_CLASS} RVs), {warned} with "
          "design warnings", file=sys.stderr)


if __name__ == "__main__":
    main()
