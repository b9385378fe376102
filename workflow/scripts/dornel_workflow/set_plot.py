"""The RV scan of one set (the job set_plot): the change in log-likelihood
when each RV is left out, coloured by its class; PNG at 300 dpi with a PDF
beside it.

  python3 -m dornel_workflow.set_plot -- SETDIR NAME OUT.png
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


def rv_scan(folder: str) -> list[tuple[int, float, str]] | None:
    """The set's RV scan as [(index, diff loglik, class)], from its results
    table when there is one, else from its report; None when neither exists."""
    results = os.path.join(folder, "results.tsv")
    if os.path.exists(results):
        scan = []
        for row in read_table(results, required=("SECTION", "TERM", "TEST", "STAT")).rows:
            if row.get("SECTION") != "RV_SCAN":
                continue
            match = re.fullmatch(r"RV(\d+)", row.get("TERM", ""))
            kind = {"CLASS_POS": "positive", "CLASS_NEG": "negative",
                    "CLASS_NONE": "none"}.get(row.get("TEST"))
            if match is None or kind is None:
                raise InputError(f"{results}: RV_SCAN row '{row.get('TERM')}' "
                                   f"'{row.get('TEST')}': expected RVn and CLASS_POS, "
                                   "CLASS_NEG or CLASS_NONE")
            scan.append((int(match.group(1)), float(row["STAT"]), kind))
        return scan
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


def set_plot(folder: str, name: str, path: str) -> tuple[list[str], list[str]]:
    """Diff loglik of every RV of the set's scan, coloured by class, with the
    threshold 1.25 x the mean absolute diff loglik on both sides of 0; the
    axis names each RV by ID and position.  Returns the texts on the figure
    and the axis names, for the tests."""
    plt = pyplot()
    from matplotlib.patches import Patch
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
    p.add_argument("folder")
    p.add_argument("name")
    p.add_argument("out")
    a = p.parse_args(argv)
    stop_on_signals()
    try:
        set_plot(a.folder, a.name, a.out)
    except (InputError, OSError) as e:
        sys.exit(f"plots: {e}")


if __name__ == "__main__":
    main()
