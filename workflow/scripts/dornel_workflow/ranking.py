"""The summary read back, and the rules by which its sets are ranked and
drawn: one home for them, used by the plots, the report page's table and
the benchmarks.

The scan is ranked by the permutation p-value of each set's burden test
(summary column perm_p).  A summary without that column (a scan run before
the permutation test, or summarized from reports) is ranked by the nominal
burden p-value instead: burden_f_p when present, else the smallest of pos_p
and neg_p; the figures and the table then say that these are not
calibrated.  An analysed set without a burden score has the F test's
P = 1.  Only testable sets (summary column testable; an analysed set with at
least two RVs) are ranked, drawn in the burden panel and QQ plot, and enter
the inflation factor, the tail fractions and the Bonferroni count: an
untestable set's p-value is 1 whatever the trait, and would make a null
scan look deflated.  The genomic inflation factor is the median of the
1-degree-of-freedom chi-square quantiles of the p-values over the
chi-square median 0.4549...
"""

from __future__ import annotations

import math
import sys
from collections.abc import Iterable
from typing import Any
from statistics import NormalDist, median

from .errors import InputError
from .tsv import read_table

Row = dict[str, str]

# The report prints p-values with 14 decimals: 0.00000000000000 is below 5e-15.
P_FLOOR = 5e-15
NA_TEXT = "NA"
CHI2_MEDIAN = NormalDist().inv_cdf(0.75) ** 2        # median of chi-square(1)
NOT_CALIBRATED = "nominal, not calibrated"
TAIL_LEVELS = (0.05, 0.01, 0.001)
NUMERIC_COLUMNS = ("start", "end", "pos_p", "neg_p", "min_cv_adjp", "burden_f_p", "perm_p",
                   "perm_log10p")


def read_summary(path: str) -> list[Row]:
    """The rows of summary.tsv; every numeric column holds a number or NA."""
    table = read_table(path, required=("set", "status"))
    for row, line in zip(table.rows, table.lines):
        for column in NUMERIC_COLUMNS:
            text = row.get(column, "NA")
            try:
                float(text) if text != "NA" else None
            except ValueError:
                raise InputError(f"{path}: line {line}: column {column}: expected a number "
                                 f"or NA, found '{text}'") from None
    return table.rows


def number(row: Row, column: str) -> float | None:
    """The value of a numeric column, or None for NA, a missing column or NaN."""
    text = row.get(column, "NA")
    if text in ("NA", ""):
        return None
    try:
        v = float(text)
    except ValueError:
        raise InputError(f"set {row.get('set')}: column {column}: expected a number, "
                         f"found '{text}'") from None
    return None if math.isnan(v) else v


def set_pvalue(row: Row) -> float | None:
    """The smallest nominal burden-term p-value of a set, or None."""
    values = [max(v, P_FLOOR) for v in (number(row, "pos_p"), number(row, "neg_p"))
              if v is not None]
    return min(values) if values else None


def has_permutations(rows: list[Row]) -> bool:
    """Whether the summary holds permutation p-values to rank by."""
    return bool(rows) and "perm_p" in rows[0]


def analysed(row: Row) -> bool:
    return row.get("status", "ok") == "ok"


def testable(row: Row) -> bool:
    """An analysed set that can have an RV class.  A summary from before
    the testable column counts every analysed set with at least two RVs,
    or with an unknown number of them."""
    if not analysed(row):
        return False
    if "testable" in row:
        return row["testable"] == "yes"
    nrv = number(row, "nrv")
    return nrv is None or nrv >= 2


def rank_pvalue(row: Row, permuted: bool) -> float | None:
    """The p-value a set is ranked and drawn by: its permutation p-value, or
    (permuted false) its nominal burden p-value, 1 without a burden score;
    None for a set that was not analysed or is not testable."""
    if not testable(row):
        return None
    if permuted:
        return number(row, "perm_p")
    p = number(row, "burden_f_p")
    if p is None:
        p = set_pvalue(row)
    return 1.0 if p is None else max(p, sys.float_info.min)


def rank_log10p(row: Row, permuted: bool) -> float | None:
    """-log10 of the rank p-value: perm_log10p (the table's LOG10P, which is
    -log10 p) when there is one."""
    p = rank_pvalue(row, permuted)
    if p is None:
        return None
    minus_log10p = number(row, "perm_log10p") if permuted else None
    return minus_log10p if minus_log10p is not None else -math.log10(p)


def is_bound(row: Row, permuted: bool) -> bool:
    """The p-value is only an upper bound: no permutation reached the
    observed F (p = 1 / (B + 1)), or the report printed 0."""
    if permuted:
        return row.get("exceedances") == "0"
    p = rank_pvalue(row, permuted)
    return p is not None and p <= P_FLOOR


def inflation_factor(pvalues: Iterable[float]) -> float:
    """Median chi-square(1) quantile of the p-values over its expected median."""
    chi2 = [NormalDist().inv_cdf(p / 2) ** 2 if p < 1 else 0.0 for p in pvalues]
    return median(chi2) / CHI2_MEDIAN


def tail_fractions(pvalues: list[float]) -> dict[float, float]:
    """The share of the p-values at or below each level of TAIL_LEVELS
    (under the null, the level itself)."""
    return {a: sum(p <= a for p in pvalues) / len(pvalues) for a in TAIL_LEVELS} \
        if pvalues else {}


def scan_numbers(rows: list[Row]) -> dict[str, Any]:
    """What the figures and the report's captions say of the scan: the
    numbers of sets, analysed, testable and not; the inflation factor and
    the tail fractions of the testable sets' rank p-values; the number of
    sets with design warnings."""
    permuted = has_permutations(rows)
    pvalues = [p for p in (rank_pvalue(r, permuted) for r in rows) if p is not None]
    analysed_sets = sum(analysed(r) for r in rows)
    tested = sum(testable(r) for r in rows)
    return {"sets": len(rows), "analysed": analysed_sets, "testable": tested,
            "untestable": analysed_sets - tested, "drawn": len(pvalues),
            "permuted": permuted,
            "lambda": inflation_factor(pvalues) if pvalues else None,
            "tails": {str(a): f for a, f in tail_fractions(pvalues).items()},
            "warned": sum(r.get("warnings", NA_TEXT) not in (".", NA_TEXT) for r in rows)}


def top_sets(rows: list[Row], n: int) -> list[Row]:
    """The n sets with the smallest rank p-value, then by the smallest
    adjusted CV p-value; untestable sets after the testable ones (by their
    adjusted CV p-value), sets not analysed last."""
    permuted = has_permutations(rows)

    def key(r: Row) -> tuple[int, float, float]:
        p = rank_pvalue(r, permuted)
        cvp = number(r, "min_cv_adjp")
        group = 0 if testable(r) else 1 if analysed(r) else 2
        return (group, p if p is not None else 2.0, cvp if cvp is not None else 2.0)
    return sorted(rows, key=key)[:n]
