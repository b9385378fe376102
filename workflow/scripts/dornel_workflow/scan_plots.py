"""The scan's figures (the job scan_plots): the gene Manhattan plot and the
QQ plot, each a PNG at 300 dpi with a PDF beside it.

  python3 -m dornel_workflow.scan_plots [--numbers NUMBERS.json] --
      SUMMARY.tsv MANHATTAN.png QQ.png

The testable sets are drawn by the p-value they are ranked by
(ranking.rank_pvalue); the untestable ones (fewer than 2 RVs) only in the
CV panel, and the figures say how many were left out.  The Bonferroni line
is at 0.05 over the number of testable sets, the suggestive line at 1 over
it (one such set expected by chance per scan).
"""

from __future__ import annotations

import argparse
import json
import math
import re
import sys
from typing import Any

from .errors import InputError
from .files import stop_on_signals, write_whole
from .figures import CHROM_COLOURS, CV_COLOURS, pyplot, save
from .ranking import (NOT_CALIBRATED, P_FLOOR, Row, analysed, has_permutations, is_bound, number,
                      rank_log10p, rank_pvalue, read_summary, scan_numbers, testable)


def qq_band(n: int, level: float = 0.95) -> tuple[Any, Any, Any]:
    """Expected -log10 p of the n order statistics of uniform p-values, and
    the band in which each lies with probability `level`: the i-th smallest
    of n uniforms is Beta(i, n + 1 - i); its mean is i / (n + 1)."""
    from scipy.stats import beta
    import numpy as np
    i = np.arange(1, n + 1)
    tail = (1 - level) / 2
    expected = -np.log10(i / (n + 1))
    upper = -np.log10(beta.ppf(tail, i, n + 1 - i))      # small p: high on the plot
    lower = -np.log10(beta.ppf(1 - tail, i, n + 1 - i))
    return expected, lower, upper


def chrom_key(chrom: str) -> tuple[int, int, str]:
    name = re.sub(r"^chr", "", chrom, flags=re.IGNORECASE)
    if name.isdigit():
        return (0, int(name), "")
    return (1, {"X": 0, "Y": 1, "M": 3, "MT": 3}.get(name.upper(), 2), name)


def genome_axis(rows: list[Row]) -> dict[str, tuple[float, float]]:
    """Chromosomes in order, each a stretch of the x axis as long as the
    stretch its sets cover, with a gap between them: {chrom: (shift, mid)}."""
    spans = {}
    for r in rows:
        if r.get("start", "NA") == "NA" or r.get("end", "NA") == "NA":
            continue
        lo, hi = spans.get(r["chrom"], (math.inf, -math.inf))
        spans[r["chrom"]] = (min(lo, int(r["start"])), max(hi, int(r["end"])))
    total = sum(max(hi - lo, 1) for lo, hi in spans.values()) or 1
    gap = total * 0.02
    axis, offset = {}, 0.0
    for c in sorted(spans, key=chrom_key):
        lo, hi = spans[c]
        axis[c] = (offset - lo, offset + (hi - lo) / 2)
        offset += max(hi - lo, 1) + gap
    return axis


def label_top(ax: Any, points: list[tuple[float, float, str]], limit: float, count: int = 8,
              size: float = 7.5) -> list[str]:
    """Names the `count` highest points at or above `limit`.  Each name goes
    right of its point (left of it near the right edge), raised in steps
    until its box overlaps no name placed before it.  Call it once the
    axis limits are final."""
    top = sorted((p for p in points if p[1] >= limit), key=lambda p: -p[1])[:count]
    (x0, x1), (y0, y1) = ax.get_xlim(), ax.get_ylim()
    box = ax.get_window_extent()
    width, height = box.width * 72 / ax.figure.dpi, box.height * 72 / ax.figure.dpi
    placed = []
    for x, y, name in top:
        xp, yp = (x - x0) / (x1 - x0) * width, (y - y0) / (y1 - y0) * height
        w = len(name) * size * 0.62 + 4
        right = xp + 5 + w > width
        lo, hi = (xp - 5 - w, xp - 5) if right else (xp + 5, xp + 5 + w)
        level = 0
        while level < 8 and any(lo < b[1] and b[0] < hi and
                                abs(yp + 4 + 10 * level - b[2]) < size + 2 for b in placed):
            level += 1
        placed.append((lo, hi, yp + 4 + 10 * level))
        ax.annotate(name, (x, y), textcoords="offset points", fontsize=size,
                    xytext=(-5 if right else 5, 4 + 10 * level), ha="right" if right else "left",
                    arrowprops=dict(arrowstyle="-", color="#777777", lw=0.5))
    return [name for *_, name in top]


def manhattan(rows: list[Row], path: str) -> dict[str, Any]:
    """Two panels over the genome: the burden test of every analysed set,
    and the CV screening (the smallest adjusted CV p-value of each set with
    CVs), so that a set whose evidence lies in its CVs is seen too.  Returns
    the sets drawn in each panel, those named, the legend's labels and the
    title, for the tests."""
    plt = pyplot()
    from matplotlib.lines import Line2D
    permuted = has_permutations(rows)
    sets = [r for r in rows if analysed(r) and r.get("start", "NA") != "NA"]
    # The multiple-testing count: the testable sets (an untestable set's
    # p-value is 1 whatever the trait).
    n = sum(testable(r) for r in rows)
    untestable = sum(analysed(r) for r in rows) - n
    axis = genome_axis(sets)
    colour_of = {c: i % 2 for i, c in enumerate(axis)}
    fig = plt.figure(figsize=(10, 6.4))
    grid = fig.add_gridspec(3, 1, height_ratios=(0.55, 3.2, 2.0), hspace=0.2)
    legend_ax = fig.add_subplot(grid[0])
    ax = fig.add_subplot(grid[1])
    cv_ax = fig.add_subplot(grid[2], sharex=ax)
    legend_ax.set_axis_off()

    burden, cv, ymax, cvmax = [], [], 0.0, 0.0
    for r in sets:
        shift, _ = axis[r["chrom"]]
        x = shift + (int(r["start"]) + int(r["end"])) / 2
        colour = colour_of[r["chrom"]]
        y = rank_log10p(r, permuted)
        if y is not None:
            no_score = r.get("final_model") == "none"
            burden.append((x, y, r["set"], colour, is_bound(r, permuted), no_score))
            ymax = max(ymax, y)
        cvp = number(r, "min_cv_adjp")
        if cvp is not None:
            cv.append((x, -math.log10(max(cvp, P_FLOOR)), r["set"], colour))
            cvmax = max(cvmax, cv[-1][1])
    # One scatter call per kind of point (colour, marker, filled or open):
    # a call per point costs time that grows with the number of sets.
    groups: dict[tuple[int, bool, bool], tuple[list[float], list[float]]] = {}
    for (x, y, _, c, bound, no_score) in burden:
        xs, ys = groups.setdefault((c, bound, no_score), ([], []))
        xs.append(x)
        ys.append(y)
    for (c, bound, no_score), (xs, ys) in sorted(groups.items()):
        marker = "^" if bound else "o"
        if no_score:
            ax.scatter(xs, ys, s=16, marker=marker, facecolors="none",
                       edgecolors=CHROM_COLOURS[c], linewidths=0.8, zorder=2)
        else:
            ax.scatter(xs, ys, s=18, marker=marker, color=CHROM_COLOURS[c], zorder=3)
    for c in (0, 1):
        points = [(x, y) for (x, y, _, colour) in cv if colour == c]
        if points:
            cv_ax.scatter([x for x, _ in points], [y for _, y in points], s=16, marker="s",
                          color=CV_COLOURS[c], zorder=3)

    handles = []
    if n:
        bonferroni, suggestive = -math.log10(0.05 / n), -math.log10(1 / n)
        for a in (ax, cv_ax):
            a.axhline(bonferroni, color="#c0392b", linestyle="--", linewidth=1, zorder=1)
            a.axhline(suggestive, color="#555555", linestyle=":", linewidth=1, zorder=1)
        handles += [Line2D([], [], color="#c0392b", linestyle="--",
                           label=f"Bonferroni: p = 0.05 / {n} sets"),
                    Line2D([], [], color="#555555", linestyle=":",
                           label=f"suggestive: p = 1 / {n} sets")]
        ymax, cvmax = max(ymax, bonferroni), max(cvmax, bonferroni)
    handles.append(Line2D([], [], marker="o", linestyle="", color=CHROM_COLOURS[0],
                          label="set with RV classes"))
    if any(b[5] for b in burden):
        handles.append(Line2D([], [], marker="o", linestyle="", markerfacecolor="none",
                              color=CHROM_COLOURS[0], label="no RV class (F = 0)"))
    handles.append(Line2D([], [], marker="s", linestyle="", color=CV_COLOURS[0],
                          label="CV screening"))
    if any(b[4] for b in burden):
        handles.append(Line2D([], [], marker="^", linestyle="", color=CHROM_COLOURS[0],
                              label="p is a bound: no permutation reached F" if permuted
                              else "printed as 0: below 5e-15"))
    legend_ax.legend(handles=handles, loc="center", ncol=3, fontsize=8, frameon=False)

    what = "permutation p" if permuted else f"burden p, {NOT_CALIBRATED}"
    ax.set_ylabel("-log10 permutation p" if permuted
                  else "-log10 burden p\n(" + NOT_CALIBRATED + ")")
    cv_ax.set_ylabel("-log10 smallest\nadjusted CV p")
    ax.set_ylim(0, ymax * 1.25 + 0.3)
    cv_ax.set_ylim(0, cvmax * 1.25 + 0.3)
    skipped = len(rows) - n - untestable
    notes = ([f"{untestable} untestable (fewer than 2 RVs) left out"] if untestable else []) \
        + ([f"{skipped} not analysed"] if skipped else [])
    ax.set_title(f"Gene scan: burden test of {len(burden)} testable sets ({what})"
                 + "".join(f"; {note}" for note in notes), fontsize=10)
    cv_ax.set_title(f"CV screening: {len(cv)} sets with CVs", fontsize=9, loc="left")
    if not burden:
        ax.text(0.5, 0.5, "no testable set", transform=ax.transAxes, ha="center")
    if not cv:
        cv_ax.text(0.5, 0.5, "no set has CVs", transform=cv_ax.transAxes, ha="center")
    cv_ax.set_xticks([mid for _, mid in axis.values()])
    cv_ax.set_xticklabels(list(axis))
    cv_ax.set_xlabel("chromosome (sets at their positions)")
    plt.setp(ax.get_xticklabels(), visible=False)
    for a in (ax, cv_ax):
        a.spines[["top", "right"]].set_visible(False)
    fig.subplots_adjust(left=0.09, right=0.98, top=0.98, bottom=0.08)
    named = []
    if n:
        named += label_top(ax, [(x, y, s) for x, y, s, *_ in burden], suggestive)
        named += label_top(cv_ax, [(x, y, s) for x, y, s, _ in cv], suggestive, count=5)
    save(fig, path)
    plt.close(fig)
    return {"burden": [b[2] for b in burden], "cv": [c[2] for c in cv], "named": named,
            "legend": [h.get_label() for h in handles], "title": ax.get_title()}


def qq(rows: list[Row], path: str) -> dict[str, Any]:
    """The QQ plot of the testable sets' rank p-values against the uniform,
    with the 95 % band of the order statistics; beside it the inflation
    factor, the number of sets drawn and left out, and the shares of
    p-values at or below 0.05, 0.01 and 0.001.  Returns those numbers
    (ranking.scan_numbers) and, as figure_text, the text beside the plot."""
    plt = pyplot()
    permuted = has_permutations(rows)
    numbers = scan_numbers(rows)
    pvalues = sorted(p for p in (rank_pvalue(r, permuted) for r in rows) if p is not None)
    fig, ax = plt.subplots(figsize=(5.2, 5.2))
    n = len(pvalues)
    what = "permutation p-value" if permuted else f"burden p-value ({NOT_CALIBRATED})"
    if n:
        expected, lower, upper = qq_band(n)
        observed = [-math.log10(max(p, sys.float_info.min)) for p in pvalues]
        ax.fill_between(expected, lower, upper, color="#d5dbe6", linewidth=0, zorder=1,
                        label="95 % band of the expected order statistics")
        top = float(expected[0]) * 1.05
        ax.plot([0, top], [0, top], color="#777777", linewidth=1, zorder=2,
                label="expected under the null")
        ax.scatter(expected, observed, s=12, color="#1f3b73", zorder=3, label="sets")
        ax.set_xlim(0, top)
        ax.set_ylim(0, max(max(observed), float(max(upper))) * 1.08)
        lines = [f"λ = {numbers['lambda']:.3f}", f"{n} testable sets"]
        if numbers["untestable"]:
            lines.append(f"{numbers['untestable']} untestable left out")
        lines += [f"p ≤ {a}: {numbers['tails'][a]:.3f}" for a in numbers["tails"]]
        numbers = dict(numbers, figure_text="\n".join(lines))
        ax.text(0.04, 0.96, numbers["figure_text"], transform=ax.transAxes, fontsize=9,
                va="top", linespacing=1.35)
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=2, fontsize=7.5,
                  frameon=False)
    else:
        ax.text(0.5, 0.5, "no testable set", transform=ax.transAxes, ha="center")
    ax.set_xlabel("expected -log10 p")
    ax.set_ylabel("observed -log10 p")
    ax.set_title(f"QQ plot of the {what}", fontsize=9.5)
    ax.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    save(fig, path)
    plt.close(fig)
    return numbers


def main(argv: list[str] | None = None) -> None:
    p = argparse.ArgumentParser(prog="python3 -m dornel_workflow.scan_plots",
                                description=__doc__.splitlines()[0])
    p.add_argument("summary")
    p.add_argument("manhattan")
    p.add_argument("qq")
    p.add_argument("--numbers", help="also write the scan's numbers (ranking.scan_numbers) "
                   "as JSON to this file, for the report's captions")
    a = p.parse_args(argv)
    stop_on_signals()
    try:
        rows = read_summary(a.summary)
        if not has_permutations(rows):
            print(f"plots: {a.summary} has no perm_p column: the plots show the nominal "
                  "burden p-values, which are not calibrated", file=sys.stderr)
        manhattan(rows, a.manhattan)
        numbers = qq(rows, a.qq)
        if a.numbers:
            numbers.pop("figure_text", None)
            write_whole(a.numbers, json.dumps(numbers, indent=1, sort_keys=True) + "\n")
    except (InputError, OSError) as e:
        sys.exit(f"plots: {e}")


if __name__ == "__main__":
    main()
