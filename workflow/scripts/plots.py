#!/usr/bin/env python3
"""Plots of the gene scan (matplotlib, Agg backend, PNG).

  plots.py scan SUMMARY.tsv MANHATTAN.png QQ.png
  plots.py set SETDIR NAME OUT.png          the RV scan of one set
  plots.py top SUMMARY.tsv OUT.tsv [--n N]  the best sets, for the report page

A set's p-value is the smallest burden-score p-value of its final model
(pos_p, neg_p); sets without a burden score have none and are not plotted.
The Bonferroni line is at 0.05 over the number of analysed sets.  The
genomic inflation factor is the median of the 1-degree-of-freedom
chi-square quantiles of the p-values over the chi-square median 0.4549...
"""

import argparse
import math
import os
import re
import sys
from statistics import NormalDist, median

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dornel_report  # noqa: E402

# The report prints p-values with 14 decimals: 0.00000000000000 is below 5e-15.
P_FLOOR = 5e-15
CHI2_MEDIAN = NormalDist().inv_cdf(0.75) ** 2        # median of chi-square(1)
CLASS_COLOURS = {"positive": "#c0392b", "negative": "#2a6fbb", "none": "#9a9a9a"}


def read_summary(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]


def set_pvalue(row):
    """The smallest burden p-value of a set, or None."""
    values = []
    for column in ("pos_p", "neg_p"):
        text = row.get(column, "NA")
        if text != "NA":
            v = float(text)
            if not math.isnan(v):
                values.append(max(v, P_FLOOR))
    return min(values) if values else None


def inflation_factor(pvalues):
    """Median chi-square(1) quantile of the p-values over its expected median."""
    chi2 = [NormalDist().inv_cdf(p / 2) ** 2 if p < 1 else 0.0 for p in pvalues]
    return median(chi2) / CHI2_MEDIAN


def chrom_key(chrom):
    name = re.sub(r"^chr", "", chrom, flags=re.IGNORECASE)
    if name.isdigit():
        return (0, int(name), "")
    return (1, {"X": 0, "Y": 1, "M": 3, "MT": 3}.get(name.upper(), 2), name)


def pyplot():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def manhattan(rows, path):
    plt = pyplot()
    analysed = sum(r["status"] == "ok" for r in rows)
    points = []
    for r in rows:
        p = set_pvalue(r)
        if p is None or r["start"] == "NA":
            continue
        mid = (int(r["start"]) + int(r["end"])) / 2
        points.append((r["chrom"], mid, p, r["set"]))
    chroms = sorted({c for c, *_ in points} | {r["chrom"] for r in rows}, key=chrom_key)
    fig, ax = plt.subplots(figsize=(10, 4.2), dpi=100)
    offset, ticks, labels = 0.0, [], []
    spans = {}
    for c in chroms:
        positions = [int(r["start"]) for r in rows if r["chrom"] == c and r["start"] != "NA"]
        positions += [int(r["end"]) for r in rows if r["chrom"] == c and r["end"] != "NA"]
        lo, hi = (min(positions), max(positions)) if positions else (0, 1)
        spans[c] = (offset - lo, lo, hi)
        ticks.append(offset + (hi - lo) / 2)
        labels.append(c)
        offset += (hi - lo) + max(hi - lo, 1) * 0.05
    for i, c in enumerate(chroms):
        xs = [spans[c][0] + x for cc, x, _, _ in points if cc == c]
        ps = [p for cc, _, p, _ in points if cc == c]
        colour = "#1f3b73" if i % 2 == 0 else "#6f8fcf"
        for capped, marker in ((False, "o"), (True, "^")):
            sel = [(x, -math.log10(p)) for x, p in zip(xs, ps) if (p <= P_FLOOR) == capped]
            if sel:
                ax.scatter(*zip(*sel), s=18 if capped else 14, marker=marker, color=colour,
                           zorder=2)
    if analysed:
        line = -math.log10(0.05 / analysed)
        ax.axhline(line, color="#c0392b", linestyle="--", linewidth=1,
                   label=f"Bonferroni 0.05 / {analysed} sets")
        top = sorted((p, c, x, s) for c, x, p, s in points if -math.log10(p) > line)[:8]
        for p, c, x, s in top:
            ax.annotate(s, (spans[c][0] + x, -math.log10(p)), textcoords="offset points",
                        xytext=(4, 3), fontsize=8)
        ax.legend(loc="upper right", fontsize=8, frameon=False)
    if any(p <= P_FLOOR for *_, p, _ in points):
        ax.text(0.99, 0.90, "▲ printed as 0: below 5e-15", transform=ax.transAxes, va="top",
                ha="right", fontsize=7, color="#444444")
    if not points:
        ax.text(0.5, 0.5, "no set has a burden-score p-value", transform=ax.transAxes,
                ha="center")
    ax.set_xticks(ticks)
    ax.set_xticklabels(labels)
    ax.set_xlabel("chromosome")
    ax.set_ylabel("-log10 smallest burden p-value")
    ax.set_title(f"Gene scan: {len(points)} of {len(rows)} sets with a burden score")
    ax.set_ylim(bottom=0)
    ax.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def qq(rows, path):
    plt = pyplot()
    pvalues = sorted(p for p in (set_pvalue(r) for r in rows) if p is not None)
    fig, ax = plt.subplots(figsize=(5, 5), dpi=100)
    n = len(pvalues)
    if n:
        expected = [-math.log10((i + 0.5) / n) for i in range(n)]
        observed = [-math.log10(p) for p in pvalues]
        ax.scatter(expected, observed, s=14, color="#1f3b73", zorder=2)
        top = expected[0] * 1.05
        ax.plot([0, top], [0, top], color="#9a9a9a", linewidth=1, zorder=1)
        ax.set_xlim(0, top * 1.05)
        ax.text(0.05, 0.92, f"λ = {inflation_factor(pvalues):.3f}  ({n} sets)",
                transform=ax.transAxes, fontsize=11)
    else:
        ax.text(0.5, 0.5, "no set has a burden-score p-value", transform=ax.transAxes,
                ha="center")
    ax.set_xlabel("expected -log10 p")
    ax.set_ylabel("observed -log10 p")
    ax.set_title("QQ plot of the smallest burden p-value per set")
    ax.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def set_plot(folder, name, path):
    """Diff loglik of every RV of the set's scan, coloured by class, with the
    threshold 1.25 x the mean absolute diff loglik on both sides of 0."""
    plt = pyplot()
    fig, ax = plt.subplots(figsize=(8, 4), dpi=100)
    report_path = os.path.join(folder, "report.txt")
    rep = dornel_report.read_report(report_path) if os.path.exists(report_path) else None
    if rep is None or not rep.scan:
        why = "the set was not analysed" if rep is None else "the set has no RV"
        ax.text(0.5, 0.5, f"{name}: no RV scan ({why})", transform=ax.transAxes, ha="center")
        ax.set_axis_off()
    else:
        ids = {}
        variants_path = os.path.join(folder, "variants.tsv")
        if os.path.exists(variants_path):
            with open(variants_path, encoding="utf-8") as f:
                header = f.readline().rstrip("\n").split("\t")
                for line in f:
                    v = dict(zip(header, line.rstrip("\n").split("\t")))
                    if v.get("KIND") == "RV":
                        ids[int(v["INDEX"])] = v["ID"]
        classes = {i: "positive" for i in rep.positive_rvs}
        classes.update({i: "negative" for i in rep.negative_rvs})
        xs = [row.index for row in rep.scan]
        ys = [row.diff_loglik.value for row in rep.scan]
        colours = [CLASS_COLOURS[classes.get(i, "none")] for i in xs]
        ax.bar(xs, ys, color=colours, zorder=2)
        finite = [abs(y) for y in ys if not math.isnan(y)]
        mean = sum(finite) / len(ys) if finite else float("nan")
        if mean == mean and mean > 0:
            for sign in (1, -1):
                ax.axhline(sign * 1.25 * mean, color="#444444", linestyle="--", linewidth=1,
                           label="±1.25 × mean |diff loglik|" if sign == 1 else None)
        ax.axhline(0, color="black", linewidth=0.6)
        from matplotlib.patches import Patch
        handles, _ = ax.get_legend_handles_labels()
        handles += [Patch(color=CLASS_COLOURS[k], label=k)
                    for k in ("positive", "negative", "none")]
        ax.legend(handles=handles, fontsize=8, frameon=False, loc="best")
        ax.set_xticks(xs)
        ax.set_xticklabels([ids.get(i, f"RV {i}") for i in xs], rotation=60, ha="right",
                           fontsize=7)
        ax.set_ylabel("diff loglik (RV left out)")
        ax.set_title(f"{name}: RV scan, final model '{rep.final_model}'")
        ax.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


TOP_COLUMNS = ["set", "chrom", "start", "end", "final_model", "burden_p", "rv_positive",
               "rv_negative", "min_cv_adjp", "cv_selected", "status"]


def top_sets(rows, n):
    """The n sets with the smallest burden p-value, then by CV adjusted p."""
    def key(r):
        p = set_pvalue(r)
        cv = r.get("min_cv_adjp", "NA")
        cvp = float(cv) if cv not in ("NA",) and float(cv) == float(cv) else 2.0
        return (p if p is not None else 2.0, cvp)
    best = sorted(rows, key=key)[:n]
    out = []
    for r in best:
        p = set_pvalue(r)
        out.append({**r, "burden_p": "NA" if p is None else f"{p:.3g}"})
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="what", required=True)
    s = sub.add_parser("scan")
    s.add_argument("summary")
    s.add_argument("manhattan")
    s.add_argument("qq")
    s = sub.add_parser("set")
    s.add_argument("folder")
    s.add_argument("name")
    s.add_argument("out")
    s = sub.add_parser("top")
    s.add_argument("summary")
    s.add_argument("out")
    s.add_argument("--n", type=int, default=25)
    a = p.parse_args()
    if a.what == "scan":
        rows = read_summary(a.summary)
        manhattan(rows, a.manhattan)
        qq(rows, a.qq)
    elif a.what == "set":
        set_plot(a.folder, a.name, a.out)
    else:
        rows = top_sets(read_summary(a.summary), a.n)
        with open(a.out, "w", encoding="utf-8") as f:
            f.write("\t".join(TOP_COLUMNS) + "\n")
            for r in rows:
                f.write("\t".join(r[c] for c in TOP_COLUMNS) + "\n")


if __name__ == "__main__":
    main()
