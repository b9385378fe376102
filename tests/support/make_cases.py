#!/usr/bin/python3
"""Writes the command-line cases and the bundled example.

    /usr/bin/python3 tests/support/make_cases.py          write everything
    /usr/bin/python3 tests/support/make_cases.py --check  verify only, write nothing
    /usr/bin/python3 tests/support/make_cases.py --search NAME [FIRST]
                                  print the first seed >= FIRST meeting NAME's aim

For each case of the table CASES it draws the data from
numpy.random.default_rng(seed) with the seed given there, writes
tests/cli/cases/<name>/readin.par and readin.ped, runs the reference
(report.py in this folder) on them and writes expected.out.  The case
"example" goes to examples/ instead.  "lines_rearranged" holds the numbers
of "final_both" laid out over lines differently, with surplus numbers after
the last one needed in both files, so its expected.out is a copy of
final_both's.

Each case states what its report must show (the final model's heading, the
CVs selected, the number of inversion messages ...); the script checks it,
checks that no ratio lies near the 1.25 threshold and no adjusted p-value
near 0.05 (where a last-bit difference could change the classing), and
compares the report's numbers with a plain numpy least-squares analysis of
the same data.  It stops with an error if a check fails.
"""

import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import report  # noqa: E402

HEADINGS = {
    "both": "Final Combined Model Results ",
    "positive": "Positive RVs and no negative RVs ",
    "negative": "Negative and no positive RVs ",
    "none": "No positive & No negative RVs ",
}


# --------------------------------------------------------------------------
# Simulation.

def covariate_column(rng, j, nind):
    """Age-like, sex-like and body-mass-like covariates in turn."""
    kind = j % 3
    if kind == 0:
        return np.round(rng.normal(50.0, 12.0, nind), 1), "%.1f"
    if kind == 1:
        return rng.integers(0, 2, nind).astype(float), "%d"
    return rng.normal(27.0, 4.0, nind), "%.6f"


def simulate(seed, nind, ncov, ncv, nrv, cov_effects=None, cv_maf=None,
             cv_effects=None, rv_carriers=None, rv_homozygous=None,
             rv_effects=None, noise=1.0, intercept=10.0, dosage=False,
             zero_covariate=None, monomorphic=False):
    """Returns (par text, ped text) of one simulated data set.

    rv_carriers[r] individuals carry RV r, rv_homozygous[r] of them with
    two copies; carriers are drawn independently per RV, so some
    individuals carry several RVs."""
    rng = np.random.default_rng(seed)
    cov_effects = cov_effects or [0.04, 0.8, 0.1][:ncov] + [0.2] * max(0, ncov - 3)
    cv_maf = cv_maf or [0.2 + 0.05 * (v % 5) for v in range(ncv)]
    cv_effects = cv_effects or [0.0] * ncv
    rv_carriers = rv_carriers or [3 + (r % 4) for r in range(nrv)]
    rv_homozygous = rv_homozygous or [0] * nrv
    rv_effects = rv_effects or [0.0] * nrv

    columns, formats = [], []
    trait = intercept + rng.normal(0.0, noise, nind)
    for j in range(ncov):
        col, fmt = covariate_column(rng, j, nind)
        if zero_covariate is not None and j == zero_covariate:
            col, fmt = np.zeros(nind), "%d"
        trait = trait + cov_effects[j] * col
        columns.append(col)
        formats.append(fmt)
    cvs = []
    for v in range(ncv):
        g = rng.binomial(2, cv_maf[v], nind).astype(float)
        if dosage:
            g = np.clip(g + rng.choice([-0.5, 0.0, 0.0, 0.5], nind), 0.0, 2.0)
        trait = trait + cv_effects[v] * g
        cvs.append(g)
    rvs = []
    for r in range(nrv):
        g = np.zeros(nind)
        if not monomorphic:
            carriers = rng.choice(nind, rv_carriers[r], replace=False)
            g[carriers] = 1.0
            g[carriers[:rv_homozygous[r]]] = 2.0
            if dosage:
                g[carriers] = rng.choice([0.5, 1.0, 1.5, 2.0], len(carriers))
        trait = trait + rv_effects[r] * g
        rvs.append(g)

    gfmt = "%.1f" if dosage else "%d"
    lines = []
    for i in range(nind):
        fields = ["%d" % (i + 1)]
        fields += [formats[j] % columns[j][i] for j in range(ncov)]
        fields.append("%.6f" % trait[i])
        fields += [gfmt % cvs[v][i] for v in range(ncv)]
        fields += [gfmt % rvs[r][i] for r in range(nrv)]
        lines.append(" ".join(fields))
    par = "%d %d %d %d\n" % (nind, ncov, ncv, nrv)
    return par, "\n".join(lines) + "\n"


def rearrange(par, ped, seed):
    """The same numbers over lines of varying length and mixed blanks, with
    surplus numbers after the last one needed."""
    rng = np.random.default_rng(seed)
    words = ped.split()
    out, i = [], 0
    while i < len(words):
        take = int(rng.integers(1, 18))
        seps = [rng.choice([" ", "\t", "   ", " \t "]) for _ in range(take - 1)]
        chunk = words[i:i + take]
        line = chunk[0]
        for s, w in zip(seps, chunk[1:]):
            line += s + w
        out.append(line)
        i += take
    ped_text = "\n".join(out) + "\n\n7.25 -3 1e3\n"
    counts = par.split()
    par_text = "%s\n\t%s %s\n\n  %s   12 0\n" % tuple(counts)
    return par_text, ped_text


# --------------------------------------------------------------------------
# The cases: name -> (seed, simulate arguments, aims).
# Aims: heading (key of HEADINGS), selected (list of selected CV numbers),
# messages (number of inversion messages), plus free predicates.

CASES = {
    "example": (20240, dict(nind=100, ncov=2, ncv=3, nrv=5,
                            cv_maf=[0.3, 0.35, 0.25], cv_effects=[0.0, 0.9, 0.0],
                            rv_carriers=[5, 3, 4, 2, 4], rv_homozygous=[1, 0, 0, 0, 0],
                            rv_effects=[2.5, 0.3, 0.2, 0.0, 0.3]),
                dict(heading="positive", selected=[2], messages=0,
                     positive=[1], negative=[])),
    "ncv0": (101, dict(nind=40, ncov=2, ncv=0, nrv=4,
                       rv_carriers=[4, 3, 5, 3], rv_effects=[2.0, 0.0, 0.3, 0.0]),
             dict(selected=[], messages=0)),
    "ncov0_ncv0": (102, dict(nind=30, ncov=0, ncv=0, nrv=3,
                             rv_carriers=[4, 3, 3], rv_effects=[1.5, 0.0, 0.0]),
                   dict(selected=[], messages=0)),
    "nrv0": (103, dict(nind=40, ncov=2, ncv=2, nrv=0, cv_effects=[0.9, 0.0]),
             dict(heading="none", messages=2)),
    "nrv1": (104, dict(nind=30, ncov=1, ncv=1, nrv=1, cv_effects=[0.8],
                       rv_carriers=[4], rv_effects=[1.0]),
             dict(heading="none", messages=2)),
    "no_cv_selected": (105, dict(nind=50, ncov=2, ncv=3, nrv=4,
                                 rv_carriers=[4, 3, 3, 5], rv_effects=[2.0, 0.0, 0.0, 0.2]),
                       dict(selected=[], messages=0)),
    "monomorphic_rvs": (106, dict(nind=40, ncov=2, ncv=2, nrv=3, cv_effects=[0.9, 0.0],
                                  monomorphic=True),
                        dict(heading="none", messages=8)),
    "dosages": (107, dict(nind=60, ncov=2, ncv=2, nrv=4, cv_effects=[0.9, 0.0],
                          rv_carriers=[5, 4, 4, 3], rv_effects=[1.5, 0.0, 0.2, 0.0],
                          dosage=True),
                dict(messages=0)),
    "final_both": (110, dict(nind=80, ncov=2, ncv=2, nrv=6, cv_effects=[0.0, 0.9],
                             rv_carriers=[5, 4, 3, 4, 5, 3],
                             rv_effects=[2.5, 0.3, 0.2, -2.5, 0.3, 0.2]),
                   dict(heading="both", messages=0)),
    "final_positive_only": (109, dict(nind=80, ncov=2, ncv=2, nrv=5, cv_effects=[0.9, 0.0],
                                      rv_carriers=[5, 4, 3, 4, 3],
                                      rv_effects=[2.5, 0.3, 0.2, 0.3, 0.2]),
                            dict(heading="positive", messages=0)),
    "final_negative_only": (111, dict(nind=80, ncov=2, ncv=2, nrv=5, cv_effects=[0.9, 0.0],
                                      rv_carriers=[5, 4, 3, 4, 3],
                                      rv_effects=[1.0, 1.0, -2.5, 1.0, 1.0]),
                            dict(heading="negative", messages=0)),
    "final_no_class": (122, dict(nind=60, ncov=2, ncv=2, nrv=3, cv_effects=[0.9, 0.0],
                                 rv_carriers=[4, 4, 4], rv_effects=[1.0, 1.0, 1.0]),
                       dict(heading="none", messages=0)),
    "zero_covariate": (112, dict(nind=50, ncov=3, ncv=2, nrv=4, cv_effects=[0.9, 0.0],
                                 rv_carriers=[5, 3, 4, 3], rv_effects=[2.0, 0.0, 0.2, 0.0],
                                 zero_covariate=1),
                       dict(messages=1 + 2 + 2 + 2 * 4 + 1)),
    "ncov0_ncv1": (113, dict(nind=40, ncov=0, ncv=1, nrv=3, cv_effects=[1.0],
                             rv_carriers=[4, 3, 4], rv_effects=[1.5, 0.0, 0.0]),
                   dict(messages=0)),
    "capped_adjusted": (114, dict(nind=80, ncov=2, ncv=5, nrv=4,
                                  cv_effects=[0.0, 0.0, 0.8, 0.0, 0.0],
                                  rv_carriers=[4, 3, 5, 3], rv_effects=[2.0, 0.0, 0.2, 0.0]),
                        dict(selected=[3], messages=0, capped=True)),
    "realistic_500": (115, dict(nind=500, ncov=3, ncv=6, nrv=12,
                                cv_maf=[0.15, 0.3, 0.4, 0.25, 0.35, 0.2],
                                cv_effects=[0.0, 0.5, 0.0, 0.0, 0.35, 0.0],
                                rv_carriers=[6, 12, 4, 8, 15, 5, 10, 7, 3, 9, 11, 6],
                                rv_homozygous=[1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0],
                                rv_effects=[2.0, 0.3, 0.0, 0.2, 0.4, -2.0,
                                            0.0, 0.3, 0.0, 0.2, 0.5, 0.0]),
                      dict(heading="both", selected=[2, 5], messages=0)),
}

COPIES = {"lines_rearranged": ("final_both", 116)}


# --------------------------------------------------------------------------
# Checks.

def parse_report(text):
    """The numbers of a report, by section."""
    cv = [(float(a), float(b)) for a, b in
          re.findall(r"CV +\d+  with pvalue = +(\S+) , and  adjpvalue = +(\S+) ", text)]
    full = re.search(r"Full Model Loglik = (\S+) &  beta = (\S+)  ", text)
    rows = [tuple(float(x) for x in m) for m in
            re.findall(r"^ \d+ , (\S+) , (\S+) , (\S+) , (\S+) , (\S+)  $", text, re.M)]
    final = [tuple(float(x) for x in m) for m in
             re.findall(r"beta = (\S+)  , tvalue = (\S+)  , pvalue = +(\S+) ", text)]
    return cv, (float(full.group(1)), float(full.group(2))), rows, final


def numpy_analysis(folder):
    """The analysis with numpy least squares: CV p-values (scipy chi-square),
    full and leave-one-out log-likelihoods and mean coefficients, final
    estimates, t values and p-values (scipy t)."""
    from scipy import stats
    par = open(os.path.join(folder, "readin.par")).read().split()
    nind, ncov, ncv, nrv = (int(t) for t in par[:4])
    ncol = ncov + ncv + nrv + 2
    words = open(os.path.join(folder, "readin.ped")).read().split()
    data = np.array([float(w) for w in words[:nind * ncol]]).reshape(nind, ncol)
    y = data[:, ncov + 1]

    def fit(x):
        design = np.column_stack([np.ones(nind), x]) if x.shape[1] else np.ones((nind, 1))
        coef, _, rank, _ = np.linalg.lstsq(design, y, rcond=None)
        rss = float(np.sum((y - design @ coef) ** 2))
        return design, coef, rss, rank

    def loglik(x):
        _, _, rss, _ = fit(x)
        return -(nind / 2.0) * (np.log(rss / (nind - 2)) + np.log(6.28318)) - (nind - 2) / 2.0

    def beta(x):
        _, coef, _, _ = fit(x)
        return float(np.sum(coef)) / (x.shape[1] + 1)

    covs = data[:, 1:ncov + 1]
    cvs = data[:, ncov + 2:ncov + 2 + ncv]
    rvs = data[:, ncov + ncv + 2:]
    full_x = np.column_stack([covs, cvs])
    full = loglik(full_x)
    cv_p, selected = [], []
    for v in range(ncv):
        stat = 2.0 * (full - loglik(np.delete(full_x, ncov + v, axis=1)))
        p = float(stats.chi2.sf(stat, 1)) if stat > 0 else 1.0
        cv_p.append((p, min(1.0, ncv * p)))
        if ncv * p < 0.05:
            selected.append(v)
    base = np.column_stack([covs, cvs[:, selected]])
    status = np.where((rvs > 1.0).any(axis=1), 2.0, np.where(rvs.sum(axis=1) > 0, 1.0, 0.0))
    full_scan = np.column_stack([base, status])
    f_llh, f_beta = loglik(full_scan), beta(full_scan)
    rows = []
    for r in range(nrv):
        g = rvs[:, r]
        red = np.where(((status == 2) & (g <= 2) & (g == np.round(g)) & (g >= 0)) |
                       ((status == 1) & ((g == 0) | (g == 1))), status - g, 0.0)
        x = np.column_stack([base, red])
        rows.append((loglik(x), beta(x)))
    diffs = np.array([r[0] - f_llh for r in rows])
    bdiffs = np.array([r[1] - f_beta for r in rows])
    with np.errstate(invalid="ignore"):
        ratios = np.abs(diffs) / np.mean(np.abs(diffs)) if nrv else np.array([])
    pos = (ratios > 1.25) & (bdiffs < 0)
    neg = (ratios > 1.25) & (bdiffs > 0)
    extra = []
    if pos.any():
        extra.append(rvs[:, pos].sum(axis=1))
    if neg.any():
        extra.append(rvs[:, neg].sum(axis=1))
    final_x = np.column_stack([base] + extra) if extra else base
    design, coef, rss, _ = fit(final_x)
    keep = [0] + [j + 1 for j in range(final_x.shape[1]) if np.any(final_x[:, j] != 0)]
    d = design[:, keep]
    df = nind - len(keep)
    cov = np.linalg.inv(d.T @ d) * (rss / df)
    final = [(0.0, float("nan"), float("nan"))] * design.shape[1]
    for pos_k, j in enumerate(keep):
        t = coef[j] / np.sqrt(cov[pos_k, pos_k])
        final[j] = (coef[j], t, 2.0 * stats.t.sf(abs(t), df))
    scan = [(rows[r][0], rows[r][1], diffs[r], ratios[r], bdiffs[r]) for r in range(nrv)]
    return cv_p, (f_llh, f_beta), scan, final


def close(a, b, tol):
    if np.isnan(a) or np.isnan(b):
        return np.isnan(a) and np.isnan(b)
    return abs(a - b) <= tol * max(1.0, abs(b))


def compare_with_numpy(name, folder, text):
    cv, full, rows, final = parse_report(text)
    n_cv, n_full, n_rows, n_final = numpy_analysis(folder)
    problems = []
    # Printed with 14 decimals; ACM 209's normal probability is good to about 1e-9.
    for (p, q), (np_p, np_q) in zip(cv, n_cv):
        if not (close(p, np_p, 1e-7) and close(q, np_q, 1e-7)):
            problems.append("CV p-values %r vs %r" % ((p, q), (np_p, np_q)))
    # Printed with 6 decimals.
    for a, b in zip(full, n_full):
        if not close(a, b, 2e-6):
            problems.append("full model %r vs %r" % (full, n_full))
    for row, n_row in zip(rows, n_rows):
        for a, b in zip(row, n_row):
            if not close(a, b, 2e-6):
                problems.append("scan row %r vs %r" % (row, n_row))
                break
    if len(final) != len(n_final):
        problems.append("final model has %d lines, numpy %d" % (len(final), len(n_final)))
    for line, n_line in zip(final, n_final):
        if not (close(line[0], n_line[0], 2e-6) and close(line[1], n_line[1], 2e-6)
                and close(line[2], n_line[2], 1e-9)):
            problems.append("final line %r vs %r" % (line, n_line))
    if len(cv) != len(n_cv) or len(rows) != len(n_rows):
        problems.append("numbers of CV lines or scan rows differ")
    if problems:
        raise SystemExit("%s: the reference and numpy disagree:\n  %s"
                         % (name, "\n  ".join(problems)))


def heading_of(text):
    for key, line in HEADINGS.items():
        if "\n" + line + "\n" in text:
            return key
    return None


def aims_failed(text, summary, aims):
    """The aims that the report misses, as a list of texts."""
    failed = []
    if "heading" in aims and heading_of(text) != aims["heading"]:
        failed.append("heading %s, wanted %s" % (heading_of(text), aims["heading"]))
    if "selected" in aims and summary["selected"] != aims["selected"]:
        failed.append("selected %s, wanted %s" % (summary["selected"], aims["selected"]))
    if "messages" in aims and summary["messages"] != aims["messages"]:
        failed.append("%d messages, wanted %d" % (summary["messages"], aims["messages"]))
    flags = [r + 1 for r, f in enumerate(summary["positive"]) if f]
    if "positive" in aims and flags != aims["positive"]:
        failed.append("positive RVs %s, wanted %s" % (flags, aims["positive"]))
    flags = [r + 1 for r, f in enumerate(summary["negative"]) if f]
    if "negative" in aims and flags != aims["negative"]:
        failed.append("negative RVs %s, wanted %s" % (flags, aims["negative"]))
    if aims.get("capped"):
        cv, _, _, _ = parse_report(text)
        if not any(q == 1.0 and p < 1.0 and p * len(cv) > 1.0 for p, q in cv):
            failed.append("no adjusted p-value capped")
    return failed


def margins_failed(text, summary):
    """Values so close to a decision boundary that a last-bit difference
    could change the report's choices."""
    failed = []
    for r, ratio in enumerate(summary["ratio"]):
        if abs(ratio - 1.25) < 1e-6:
            failed.append("ratio of RV %d is %r" % (r + 1, ratio))
        if ratio > 1.25 and abs(summary["beta_diff"][r]) < 1e-12:
            failed.append("beta diff of RV %d is %r" % (r + 1, summary["beta_diff"][r]))
    cv, _, _, _ = parse_report(text)
    for v, (_, q) in enumerate(cv):
        if abs(q - 0.05) < 1e-9:
            failed.append("adjusted p-value of CV %d is %r" % (v + 1, q))
    return failed


# --------------------------------------------------------------------------
# Writing.

def case_folder(name):
    if name == "example":
        return os.path.join(ROOT, "examples")
    return os.path.join(ROOT, "tests", "cli", "cases", name)


def write_inputs(folder, par, ped):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "readin.par"), "w") as f:
        f.write(par)
    with open(os.path.join(folder, "readin.ped"), "w") as f:
        f.write(ped)


def build(name, seed, folder):
    """Writes the inputs of a case into folder; returns (text, summary)."""
    par, ped = simulate(seed, **CASES[name][1])
    write_inputs(folder, par, ped)
    return report.run(folder)


def search(name, first):
    import tempfile
    _, args, aims = CASES[name]
    with tempfile.TemporaryDirectory() as tmp:
        for seed in range(first, first + 5000):
            par, ped = simulate(seed, **args)
            write_inputs(tmp, par, ped)
            try:
                text, summary = report.run(tmp)
            except report.ReferenceError_:
                continue
            if not aims_failed(text, summary, aims) and not margins_failed(text, summary):
                print(name, seed)
                return
    print(name, "no seed found")


def main(argv):
    if len(argv) >= 3 and argv[1] == "--search":
        search(argv[2], int(argv[3]) if len(argv) > 3 else 1)
        return 0
    check_only = "--check" in argv
    import tempfile
    texts = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, (seed, _, aims) in CASES.items():
            folder = os.path.join(tmp, name)
            text, summary = build(name, seed, folder)
            failed = aims_failed(text, summary, aims) + margins_failed(text, summary)
            if failed:
                raise SystemExit("%s (seed %d): %s" % (name, seed, "; ".join(failed)))
            compare_with_numpy(name, folder, text)
            texts[name] = text
            print("%-20s %-9s selected %-8s messages %2d" % (
                name, heading_of(text), summary["selected"], summary["messages"]))
            if not check_only:
                target = case_folder(name)
                write_inputs(target, open(os.path.join(folder, "readin.par")).read(),
                             open(os.path.join(folder, "readin.ped")).read())
                with open(os.path.join(target, "expected.out"), "w") as f:
                    f.write(text)
        for name, (source, seed) in COPIES.items():
            src = os.path.join(tmp, source)
            par, ped = rearrange(open(os.path.join(src, "readin.par")).read(),
                                 open(os.path.join(src, "readin.ped")).read(), seed)
            folder = os.path.join(tmp, name)
            write_inputs(folder, par, ped)
            text, summary = report.run(folder)
            if text != texts[source]:
                raise SystemExit("%s: the rearranged input gives another report" % name)
            print("%-20s %-9s same report as %s" % (name, heading_of(text), source))
            if not check_only:
                target = case_folder(name)
                write_inputs(target, par, ped)
                with open(os.path.join(target, "expected.out"), "w") as f:
                    f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
