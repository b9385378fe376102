#!/usr/bin/env python3
"""Plots of the gene scan (matplotlib, Agg backend): PNG at 300 dpi and PDF.

  plots.py scan SUMMARY.tsv MANHATTAN.png QQ.png
  plots.py set SETDIR NAME OUT.png          the RV scan of one set
  plots.py top SUMMARY.tsv OUT.tsv [--n N]  the best sets, for the report page

Each PNG is written with a PDF of the same figure beside it (OUT.pdf).

The scan is ranked by the permutation p-value of each set's burden test
(summary column perm_p).  A summary without that column (a scan run before
the permutation test, or summarized from reports) is ranked by the nominal
burden p-value instead: burden_f_p when present, else the smallest of pos_p
and neg_p; the figures and the table then say that these are not
calibrated.  An analysed set without a burden score has the F test's
P = 1.  The Bonferroni line is at 0.05 over the number of analysed sets,
the suggestive line at 1 over it (one such set expected by chance per
scan).  The genomic inflation factor is the median of the
1-degree-of-freedom chi-square quantiles of the p-values over the
chi-square median 0.4549...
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
CHROM_COLOURS = ("#1f3b73", "#7f9fd6")
CV_COLOURS = ("#7a4a00", "#d9a441")
DPI = 300
NOT_CALIBRATED = "nominal, not calibrated"


class SummaryError(Exception):
    pass


NUMERIC_COLUMNS = ("start", "end", "pos_p", "neg_p", "min_cv_adjp", "burden_f_p", "perm_p",
                   "perm_log10p")


def read_summary(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        if "set" not in header or "status" not in header:
            raise SummaryError(f"{path}: line 1: expected a summary header with the columns "
                               "set ... status")
        rows = []
        for line_number, line in enumerate(f, 2):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != len(header):
                raise SummaryError(f"{path}: line {line_number}: expected {len(header)} "
                                   f"fields, found {len(fields)}")
            row = dict(zip(header, fields))
            for column in NUMERIC_COLUMNS:
                text = row.get(column, "NA")
                try:
                    float(text) if text != "NA" else None
                except ValueError:
                    raise SummaryError(f"{path}: line {line_number}: column {column}: expected a "
                                       f"number or NA, found '{text}'") from None
            rows.append(row)
    return rows


def number(row, column):
    """The value of a numeric column, or None for NA, a missing column or NaN."""
    text = row.get(column, "NA")
    if text in ("NA", ""):
        return None
    try:
        v = float(text)
    except ValueError:
        raise SummaryError(f"set {row.get('set')}: column {column}: expected a number, "
                           f"found '{text}'") from None
    return None if math.isnan(v) else v


def set_pvalue(row):
    """The smallest nominal burden-term p-value of a set, or None."""
    values = [max(v, P_FLOOR) for v in (number(row, "pos_p"), number(row, "neg_p"))
              if v is not None]
    return min(values) if values else None


def has_permutations(rows):
    """Whether the summary holds permutation p-values to rank by."""
    return bool(rows) and "perm_p" in rows[0]


def analysed(row):
    return row.get("status", "ok") == "ok"


def rank_pvalue(row, permuted):
    """The p-value a set is ranked and drawn by: its permutation p-value, or
    (permuted false) its nominal burden p-value, 1 without a burden score;
    None for a set that was not analysed."""
    if not analysed(row):
        return None
    if permuted:
        return number(row, "perm_p")
    p = number(row, "burden_f_p")
    if p is None:
        p = set_pvalue(row)
    return 1.0 if p is None else max(p, sys.float_info.min)


def rank_log10p(row, permuted):
    """-log10 of the rank p-value: perm_log10p (the table's LOG10P, which is
    -log10 p) when there is one."""
    p = rank_pvalue(row, permuted)
    if p is None:
        return None
    minus_log10p = number(row, "perm_log10p") if permuted else None
    return minus_log10p if minus_log10p is not None else -math.log10(p)


def is_bound(row, permuted):
    """The p-value is only an upper bound: no permutation reached the
    observed F (p = 1 / (B + 1)), or the report printed 0."""
    if permuted:
        return row.get("exceedances") == "0"
    p = rank_pvalue(row, permuted)
    return p is not None and p <= P_FLOOR


def inflation_factor(pvalues):
    """Median chi-square(1) quantile of the p-values over its expected median."""
    chi2 = [NormalDist().inv_cdf(p / 2) ** 2 if p < 1 else 0.0 for p in pvalues]
    return median(chi2) / CHI2_MEDIAN


def qq_band(n, level=0.95):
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


def chrom_key(chrom):
    name = re.sub(r"^chr", "", chrom, flags=re.IGNORECASE)
    if name.isdigit():
        return (0, int(name), "")
    return (1, {"X": 0, "Y": 1, "M": 3, "MT": 3}.get(name.upper(), 2), name)


def genome_axis(rows):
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


def pyplot():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    plt.rcParams.update({"font.size": 9, "pdf.fonttype": 42, "svg.fonttype": "none"})
    return plt


def save(fig, path):
    """The figure as PNG at 300 dpi at `path` and as PDF beside it."""
    fig.savefig(path, dpi=DPI)
    fig.savefig(os.path.splitext(path)[0] + ".pdf")


def label_top(ax, points, limit, count=8, size=7.5):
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


def manhattan(rows, path):
    """Two panels over the genome: the burden test of every analysed set,
    and the CV screening (the smallest adjusted CV p-value of each set with
    CVs), so that a set whose evidence lies in its CVs is seen too.  Returns
    the sets drawn in each panel and those named, for the tests."""
    plt = pyplot()
    from matplotlib.lines import Line2D
    permuted = has_permutations(rows)
    sets = [r for r in rows if analysed(r) and r.get("start", "NA") != "NA"]
    n = sum(analysed(r) for r in rows)
    axis = genome_axis(sets)
    order = list(axis)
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
        colour = order.index(r["chrom"]) % 2
        y = rank_log10p(r, permuted)
        if y is not None:
            no_score = r.get("final_model") == "none"
            burden.append((x, y, r["set"], colour, is_bound(r, permuted), no_score))
            ymax = max(ymax, y)
        cvp = number(r, "min_cv_adjp")
        if cvp is not None:
            cv.append((x, -math.log10(max(cvp, P_FLOOR)), r["set"], colour))
            cvmax = max(cvmax, cv[-1][1])
    for (x, y, _, c, bound, no_score) in burden:
        marker = "^" if bound else "o"
        if no_score:
            ax.scatter([x], [y], s=16, marker=marker, facecolors="none",
                       edgecolors=CHROM_COLOURS[c], linewidths=0.8, zorder=2)
        else:
            ax.scatter([x], [y], s=18, marker=marker, color=CHROM_COLOURS[c], zorder=3)
    for (x, y, _, c) in cv:
        cv_ax.scatter([x], [y], s=16, marker="s", color=CV_COLOURS[c], zorder=3)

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
    skipped = len(rows) - n
    ax.set_title(f"Gene scan: burden test of {len(burden)} analysed sets ({what})"
                 + (f"; {skipped} set{'s' if skipped != 1 else ''} not analysed"
                    if skipped else ""), fontsize=10)
    cv_ax.set_title(f"CV screening: {len(cv)} sets with CVs", fontsize=9, loc="left")
    if not burden:
        ax.text(0.5, 0.5, "no analysed set", transform=ax.transAxes, ha="center")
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
    return {"burden": [b[2] for b in burden], "cv": [c[2] for c in cv], "named": named}


def qq(rows, path):
    plt = pyplot()
    permuted = has_permutations(rows)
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
        lam = inflation_factor(pvalues)
        ax.text(0.04, 0.96, f"λ = {lam:.3f}\n{n} sets",
                transform=ax.transAxes, fontsize=10, va="top")
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=2, fontsize=7.5,
                  frameon=False)
    else:
        ax.text(0.5, 0.5, "no analysed set", transform=ax.transAxes, ha="center")
    ax.set_xlabel("expected -log10 p")
    ax.set_ylabel("observed -log10 p")
    ax.set_title(f"QQ plot of the {what}", fontsize=9.5)
    ax.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    save(fig, path)
    plt.close(fig)
    return lam if n else None


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]


def rv_scan(folder):
    """The set's RV scan as [(index, diff loglik, class)], from its results
    table when there is one, else from its report; None when neither exists."""
    results = os.path.join(folder, "results.tsv")
    if os.path.exists(results):
        scan = []
        for row in read_tsv(results):
            if row.get("SECTION") != "RV_SCAN":
                continue
            match = re.fullmatch(r"RV(\d+)", row.get("TERM", ""))
            kind = {"CLASS_POS": "positive", "CLASS_NEG": "negative",
                    "CLASS_NONE": "none"}.get(row.get("TEST"))
            if match is None or kind is None:
                raise SummaryError(f"{results}: RV_SCAN row '{row.get('TERM')}' "
                                   f"'{row.get('TEST')}': expected RVn and CLASS_POS, "
                                   "CLASS_NEG or CLASS_NONE")
            scan.append((int(match.group(1)), float(row["STAT"]), kind))
        return scan
    report = os.path.join(folder, "report.txt")
    if not os.path.exists(report):
        return None
    rep = dornel_report.read_report(report)
    classes = {i: "positive" for i in rep.positive_rvs}
    classes.update({i: "negative" for i in rep.negative_rvs})
    return [(row.index, row.diff_loglik.value, classes.get(row.index, "none"))
            for row in rep.scan]


def set_variants(folder):
    """{RV index: (ID, chrom, POS)} and the number of CVs, from variants.tsv."""
    path = os.path.join(folder, "variants.tsv")
    rvs, ncv = {}, 0
    if os.path.exists(path):
        for v in read_tsv(path):
            if v.get("KIND") == "RV":
                rvs[int(v["INDEX"])] = (v.get("ID", "?"), v.get("CHROM", ""), v.get("POS", ""))
            elif v.get("KIND") == "CV":
                ncv += 1
    return rvs, ncv


def set_plot(folder, name, path):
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


# The report page's table: (summary column, heading).
# The set's chromosome, start and end are one column, "chrom:start-end",
# so that the table fits the page's width.
TOP_COLUMNS = [("set", "set"), ("region", "region"), ("final_model", "final model"), ("perm_p", "permutation p"),
               ("permutations", "permutations"),
               ("burden_f_p", f"burden F p ({NOT_CALIBRATED})"),
               ("burden_p", f"smallest burden-term p ({NOT_CALIBRATED})"),
               ("rv_positive", "positive RVs"), ("rv_negative", "negative RVs"),
               ("min_cv_adjp", "smallest adjusted CV p"), ("cv_selected", "selected CVs"),
               ("status", "status")]


def top_sets(rows, n):
    """The n sets with the smallest rank p-value, then by the smallest
    adjusted CV p-value; sets not analysed last."""
    permuted = has_permutations(rows)

    def key(r):
        p = rank_pvalue(r, permuted)
        cvp = number(r, "min_cv_adjp")
        return (p if p is not None else 2.0, cvp if cvp is not None else 2.0)
    best = sorted(rows, key=key)[:n]
    out = []
    for r in best:
        p = set_pvalue(r)
        region = r.get("chrom", "NA")
        if r.get("start", "NA") != "NA":
            region += f":{r['start']}-{r.get('end', 'NA')}"
        out.append({**r, "burden_p": "NA" if p is None else f"{p:.3g}", "region": region})
    return out


def write_top(rows, path, permuted):
    columns = [(c, h) for c, h in TOP_COLUMNS
               if permuted or c not in ("perm_p", "permutations")]
    columns = [(c, h) for c, h in columns if c != "burden_f_p" or (rows and c in rows[0])]
    partial = f"{path}.partial"
    with open(partial, "w", encoding="utf-8") as f:
        f.write("\t".join(h for _, h in columns) + "\n")
        for r in rows:
            cells = []
            for c, _ in columns:
                v = r.get(c, "NA")
                if c in ("perm_p", "burden_f_p", "min_cv_adjp") and number(r, c) is not None:
                    v = f"{float(v):.3g}"
                cells.append(v.replace(",", ", "))   # lists of IDs wrap in the table
            f.write("\t".join(cells) + "\n")
    os.replace(partial, path)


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
    try:
        if a.what == "scan":
            rows = read_summary(a.summary)
            if not has_permutations(rows):
                print(f"plots: {a.summary} has no perm_p column: the plots show the nominal "
                      "burden p-values, which are not calibrated", file=sys.stderr)
            manhattan(rows, a.manhattan)
            qq(rows, a.qq)
        elif a.what == "set":
            set_plot(a.folder, a.name, a.out)
        else:
            rows = read_summary(a.summary)
            write_top(top_sets(rows, a.n), a.out, has_permutations(rows))
    except (SummaryError, dornel_report.ReportError, OSError, KeyError, ValueError) as e:
        raise SystemExit(f"plots: {e}")


if __name__ == "__main__":
    main()
