"""The RV scan of one set (the job set_plot): the change in log-likelihood
when each RV is left out, coloured by its class; PNG at 300 dpi with a PDF
beside it.

  python3 -m dornel_workflow.set_plot --results=CHUNK.results.tsv.gz -- NAME OUT.png
  python3 -m dornel_workflow.set_plot -- SETDIR NAME OUT.png

The RV scan comes from the rows of the set in dornel-scan's results table
of the set's chunk (the workflow's step), or from a set folder: its
results.tsv, else its report.txt, with the variants from variants.tsv.
"""

from __future__ import annotations

import argparse
import math
import os
import re
import sys

from . import program_report
from .errors import InputError
from .files import stop_on_signals
from .figures import CLASS_COLOURS, pyplot, save
from .tsv import read_table


CLASSES = {"CLASS_POS": "positive", "CLASS_NEG": "negative", "CLASS_NONE": "none"}
ScanRows = list[tuple[int, float, str]]
Variants = dict[int, tuple[str, str, str]]


def rv_scan_rows(rows: list[dict[str, str]], path: str) -> ScanRows:
    """[(index, diff loglik, class)] of the RV_SCAN rows of a results table."""
    scan = []
    for row in rows:
        if row.get("SECTION") != "RV_SCAN":
            continue
        match = re.fullmatch(r"RV(\d+)", row.get("TERM", ""))
        kind = CLASSES.get(row.get("TEST", ""))
        if match is None or kind is None:
            raise InputError(f"{path}: RV_SCAN row '{row.get('TERM')}' "
                             f"'{row.get('TEST')}': expected RVn and CLASS_POS, "
                             "CLASS_NEG or CLASS_NONE")
        scan.append((int(match.group(1)), float(row["STAT"]), kind))
    return scan


def scan_table_set(path: str, name: str) -> tuple[ScanRows | None, Variants, int]:
    """The RV scan, the RVs {index: (ID, CHROM, POS)} and the number of CVs
    of one set from dornel-scan's results table; the scan is None when the
    table holds no row of the set (it was not analysed)."""
    table = read_table(path, required=("SET", "SECTION", "TERM", "TEST", "STAT", "CHROM",
                                       "POS", "ID"))
    rows = [r for r in table.rows if r["SET"] == name]
    if not rows:
        return None, {}, 0
    scan = rv_scan_rows(rows, path)
    rvs = {i: (r["ID"], r["CHROM"], r["POS"]) for (i, _, _), r in
           zip(scan, (r for r in rows if r["SECTION"] == "RV_SCAN"))}
    ncv = len({r["TERM"] for r in rows if r["SECTION"] == "CV_SCREEN"})
    return scan, rvs, ncv


def rv_scan(folder: str) -> list[tuple[int, float, str]] | None:
    """The set's RV scan as [(index, diff loglik, class)], from its results
    table when there is one, else from its report; None when neither exists."""
    results = os.path.join(folder, "results.tsv")
    if os.path.exists(results):
        return rv_scan_rows(read_table(results, required=("SECTION", "TERM", "TEST",
                                                          "STAT")).rows, results)
    report = os.path.join(folder, "report.txt")
    if not os.path.exists(report):
        return None
    rep = program_report.read_report(report)
    classes = {i: "positive" for i in rep.positive_rvs}
    classes.update({i: "negative" for i in rep.negative_rvs})
    return [(row.index, row.diff_loglik.value, classes.get(row.index, "none"))
            for row in rep.scan]


def set_variants(folder: str) -> tuple[dict[int, tuple[str, str, str]], int]:
    """{RV index: (ID, chrom, POS)} and the number of CVs, from variants.tsv."""
    path = os.path.join(folder, "variants.tsv")
    rvs: dict[int, tuple[str, str, str]] = {}
    ncv = 0
    if os.path.exists(path):
        for v in read_table(path, required=("KIND", "INDEX")).rows:
            if v.get("KIND") == "RV":
                rvs[int(v["INDEX"])] = (v.get("ID", "?"), v.get("CHROM", ""), v.get("POS", ""))
            elif v.get("KIND") == "CV":
                ncv += 1
    return rvs, ncv


def set_plot(folder: str | None, name: str, path: str,
             results: str | None = None) -> tuple[list[str], list[str]]:
    """Diff loglik of every RV of the set's scan, coloured by class, with the
    threshold 1.25 x the mean absolute diff loglik on both sides of 0; the
    axis names each RV by ID and position.  The set comes from dornel-scan's
    table `results` when it is given, else from its folder.  Returns the texts on the figure
    and the axis names, for the tests."""
    plt = pyplot()
    from matplotlib.patches import Patch
    if results is not None:
        scan, rvs, ncv = scan_table_set(results, name)
    else:
        assert folder is not None
        scan = rv_scan(folder)
        rvs, ncv = set_variants(folder)
    fig, ax = plt.subplots(figsize=(8, 4.4))
    if not scan:
        why = ("the set was not analysed" if scan is None
               else f"the set has no RV ({ncv} CV{'s' if ncv != 1 else ''}): "
                  "there is no RV scan to draw")
        ax.text(0.5, 0.55, f"{name}", transform=ax.transAxes, ha="center", fontsize=12,
                fontweight="bold")
        ax.text(0.5, 0.42, why, transform=ax.transAxes, ha="center", fontsize=10)
        ax.set_xticks([])
        ax.set_yticks([])
        for side in ax.spines.values():
            side.set_color("#bbbbbb")
    else:
        xs = list(range(len(scan)))
        ys = [d for _, d, _ in scan]
        ax.bar(xs, ys, color=[CLASS_COLOURS[k] for *_, k in scan], zorder=2)
        finite = [abs(y) for y in ys if not math.isnan(y)]
        mean = sum(finite) / len(ys) if finite else float("nan")
        handles = []
        if mean == mean and mean > 0:
            for sign in (1, -1):
                ax.axhline(sign * 1.25 * mean, color="#444444", linestyle="--", linewidth=1)
            from matplotlib.lines import Line2D
            handles.append(Line2D([], [], color="#444444", linestyle="--",
                                  label="±1.25 × mean |diff loglik|"))
        ax.axhline(0, color="black", linewidth=0.6)
        handles += [Patch(color=CLASS_COLOURS[k], label=k)
                    for k in ("positive", "negative", "none")]
        ax.legend(handles=handles, fontsize=8, frameon=False, loc="upper left",
                  bbox_to_anchor=(1.0, 1.0))
        labels = []
        for index, *_ in scan:
            rv_id, _, pos = rvs.get(index, (f"RV {index}", "", ""))
            labels.append(f"{rv_id}\n{pos}" if pos and pos not in rv_id else rv_id)
        step = max(1, math.ceil(len(xs) / 60))       # at most 60 names on the axis
        ax.set_xticks(xs[::step])
        ax.set_xticklabels(labels[::step], rotation=60, ha="right", fontsize=6.5)
        ax.set_xlabel("RV (ID, position)" + (f"; every {step}th named" if step > 1 else ""))
        ax.set_ylabel("diff loglik (RV left out)")
        classed = sum(k != "none" for *_, k in scan)
        title = (f"{name}: RV scan of {len(scan)} RV{'s' if len(scan) != 1 else ''}, "
                 f"{classed} classed")
        if len(scan) == 1:
            title += ("\nits one RV cannot be classed: its |diff loglik| is the mean itself, "
                      "never above 1.25 × the mean")
        ax.set_title(title, fontsize=10 if len(scan) > 1 else 9)
        ax.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    save(fig, path)
    texts = [t.get_text() for t in ax.texts] + [ax.get_title()]
    ticks = [t.get_text() for t in ax.get_xticklabels()]
    plt.close(fig)
    return texts, ticks


def main(argv: list[str] | None = None) -> None:
    p = argparse.ArgumentParser(prog="python3 -m dornel_workflow.set_plot",
                                description=__doc__.splitlines()[0])
    p.add_argument("--results", help="dornel-scan's results table of the set's chunk "
                                      "(then no SETDIR)")
    p.add_argument("args", nargs="+", metavar="[SETDIR] NAME OUT.png")
    a = p.parse_args(argv)
    if len(a.args) != (2 if a.results else 3):
        p.error("expected --results=TABLE NAME OUT.png, or SETDIR NAME OUT.png")
    folder = None if a.results else a.args[0]
    name, out = a.args[-2:]
    stop_on_signals()
    try:
        set_plot(folder, name, out, a.results)
    except (InputError, OSError) as e:
        sys.exit(f"plots: {e}")


if __name__ == "__main__":
    main()
