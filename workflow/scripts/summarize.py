#!/usr/bin/env python3
"""Collects the scan into one table, summary.tsv.

  summarize.py (--set-list FILE | --regions FILE.bed) --sets-tsv OUT/sets/sets.tsv
               --sets-dir OUT/sets --runs CHUNK.tsv... --out OUT/summary.tsv

One row per set, in the order of the set file, with the columns of COLUMNS
(tab-separated, `NA` where a value is absent).  Numbers are copied as the
program printed them.  A report or table that does not have the expected
form stops the step with a message naming the file and line.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dornel_report  # noqa: E402
from run_sets import read_sets_table  # noqa: E402

COLUMNS = ["set", "chrom", "start", "end", "nind", "ncov", "ncv", "nrv",
           "cv_selected", "rv_positive", "rv_negative", "final_model",
           "pos_beta", "pos_t", "pos_p", "neg_beta", "neg_t", "neg_p",
           "min_cv_adjp", "status"]
NA = "NA"


class InputError(Exception):
    pass


def read_set_file(path, bed):
    """(name, chrom, start, end) per set in file order; start and end are
    None for a set list (they come from the set's variants)."""
    sets = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#") or fields[0] in ("track", "browser"):
                continue
            if bed:
                if len(fields) < 4:
                    raise InputError(f"{path}: line {number}: expected chrom, start, end, name")
                sets.append((fields[3], fields[0], fields[1], fields[2]))
            else:
                if len(fields) < 4:
                    raise InputError(f"{path}: line {number}: expected NAME CHROM POS IDS")
                sets.append((fields[0], fields[1], None, None))
    return sets


def read_runs(paths):
    status = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            header = f.readline().rstrip("\n")
            if header != "SET\tSTATUS":
                raise InputError(f"{path}: line 1: expected the header SET STATUS")
            for number, line in enumerate(f, 2):
                fields = line.rstrip("\n").split("\t")
                if len(fields) != 2:
                    raise InputError(f"{path}: line {number}: expected SET and STATUS")
                status[fields[0]] = fields[1]
    return status


def read_variants(path):
    """The rows of a set's variants.tsv as dicts."""
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for column in ("KIND", "INDEX", "ID", "POS"):
            if column not in header:
                raise InputError(f"{path}: line 1: no column {column} in the header")
        rows = []
        for number, line in enumerate(f, 2):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != len(header):
                raise InputError(f"{path}: line {number}: expected {len(header)} fields, "
                                 f"found {len(fields)}")
            rows.append(dict(zip(header, fields)))
    return rows


def variant_ids(variants, kind, indices, path):
    by_index = {row["INDEX"]: row["ID"] for row in variants if row["KIND"] == kind}
    ids = []
    for i in indices:
        if str(i) not in by_index:
            raise InputError(f"{path}: the report names {kind} {i}, which the table lacks")
        ids.append(by_index[str(i)])
    return ",".join(ids) if ids else "."


def summarize_set(name, chrom, start, end, prep_row, run_status, folder):
    row = dict.fromkeys(COLUMNS, NA)
    row.update(set=name, chrom=chrom, start=start or NA, end=end or NA)
    if prep_row is not None:
        for column in ("nind", "ncov", "ncv", "nrv"):
            row[column] = prep_row[column.upper()]
    variants_path = os.path.join(folder, "variants.tsv")
    variants = read_variants(variants_path) if os.path.exists(variants_path) else []
    if start is None and variants:
        positions = [int(v["POS"]) for v in variants]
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

    report_path = os.path.join(folder, "report.txt")
    rep = dornel_report.read_report(report_path)
    counts = (int(prep_row["NCOV"]), int(prep_row["NCV"]), int(prep_row["NRV"]))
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
    return row


def summarize(set_file, bed, sets_tsv, sets_dir, runs):
    prep = {row["SET"]: row for row in read_sets_table(sets_tsv)}
    run_status = read_runs(runs)
    rows = []
    for name, chrom, start, end in read_set_file(set_file, bed):
        rows.append(summarize_set(name, chrom, start, end, prep.get(name),
                                  run_status.get(name), os.path.join(sets_dir, name)))
    return rows


def write_table(rows, path):
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for row in rows:
            f.write("\t".join(row[c] for c in COLUMNS) + "\n")
    os.replace(partial, path)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = p.add_mutually_exclusive_group(required=True)
    mode.add_argument("--set-list")
    mode.add_argument("--regions")
    p.add_argument("--sets-tsv", required=True)
    p.add_argument("--sets-dir", required=True)
    p.add_argument("--runs", nargs="+", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    try:
        rows = summarize(a.set_list or a.regions, bool(a.regions), a.sets_tsv, a.sets_dir,
                         a.runs)
    except (InputError, dornel_report.ReportError, OSError) as e:
        raise SystemExit(f"summarize: {e}")
    write_table(rows, a.out)
    ok = sum(r["status"] == "ok" for r in rows)
    print(f"summarize: {len(rows)} sets, {ok} analysed, {len(rows) - ok} not", file=sys.stderr)


if __name__ == "__main__":
    main()
