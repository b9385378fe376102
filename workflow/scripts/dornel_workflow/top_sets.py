"""The report page's table of the best sets (the job top_sets).

  python3 -m dornel_workflow.top_sets [--n N] -- SUMMARY.tsv OUT.tsv

The sets in the order of ranking.top_sets, with the columns of TOP_COLUMNS;
the nominal p-values' headings say that they are not calibrated, an
untestable set's status says so, and the sets' design warnings are shown
when one of them has some.
"""

from __future__ import annotations

import argparse
import sys

from .errors import InputError
from .files import stop_on_signals, write_whole
from .ranking import (NOT_CALIBRATED, Row, has_permutations, number, read_summary, set_pvalue,
                      testable, top_sets)
from .tsv import format_table


# The report page's table: (summary column, heading).
# The set's chromosome, start and end are one column, "chrom:start-end",
# so that the table fits the page's width.
TOP_COLUMNS = [("set", "set"), ("region", "region"), ("final_model", "final model"),
               ("perm_p", "permutation p"), ("permutations", "permutations"),
               ("burden_f_p", f"burden F p ({NOT_CALIBRATED})"),
               ("burden_p", f"smallest burden-term p ({NOT_CALIBRATED})"),
               ("rv_positive", "positive RVs"), ("rv_negative", "negative RVs"),
               ("min_cv_adjp", "smallest adjusted CV p"), ("cv_selected", "selected CVs"),
               ("status", "status"), ("warnings", "design warnings")]


def table_rows(rows: list[Row], n: int) -> list[Row]:
    """The n best sets (ranking.top_sets) with the columns the table adds:
    the region and the smallest burden-term p-value."""
    out = []
    for r in top_sets(rows, n):
        p = set_pvalue(r)
        region = r.get("chrom", "NA")
        if r.get("start", "NA") != "NA":
            region += f":{r['start']}-{r.get('end', 'NA')}"
        status = r.get("status", "NA")
        if status == "ok" and not testable(r):
            status = "ok; untestable: fewer than 2 RVs (no RV class possible)"
        out.append({**r, "burden_p": "NA" if p is None else f"{p:.3g}", "region": region,
                    "status": status})
    return out


def has_warnings(row: Row) -> bool:
    return row.get("warnings", "NA") not in ("NA", ".")


def write_top(rows: list[Row], path: str, permuted: bool) -> None:
    """The table of the report page: TOP_COLUMNS with their headings."""
    columns = [(c, h) for c, h in TOP_COLUMNS
               if permuted or c not in ("perm_p", "permutations")]
    columns = [(c, h) for c, h in columns if c != "burden_f_p" or (rows and c in rows[0])]
    # The design warnings only when a set of the table has some.
    columns = [(c, h) for c, h in columns if c != "warnings" or any(map(has_warnings, rows))]
    lines = []
    for r in rows:
        cells = []
        for c, _ in columns:
            v = r.get(c, "NA")
            if c in ("perm_p", "burden_f_p", "min_cv_adjp") and number(r, c) is not None:
                v = f"{float(v):.3g}"
            if c == "warnings" and not has_warnings(r):
                v = ""
            cells.append(v.replace(",", ", "))   # lists of IDs wrap in the table
        lines.append(cells)
    write_whole(path, format_table([h for _, h in columns], lines))


def main(argv: list[str] | None = None) -> None:
    p = argparse.ArgumentParser(prog="python3 -m dornel_workflow.top_sets",
                                description=__doc__.splitlines()[0])
    p.add_argument("summary")
    p.add_argument("out")
    p.add_argument("--n", type=int, default=25)
    a = p.parse_args(argv)
    stop_on_signals()
    try:
        rows = read_summary(a.summary)
        write_top(table_rows(rows, a.n), a.out, has_permutations(rows))
    except (InputError, OSError) as e:
        sys.exit(f"plots: {e}")


if __name__ == "__main__":
    main()
