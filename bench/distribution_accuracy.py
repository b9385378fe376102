#!/usr/bin/env python3
"""Measures the distribution routines of the utility library against mpmath.

Usage: python3 bench/distribution_accuracy.py PROBE
PROBE is the built bench/distribution_accuracy program.  Each routine is
evaluated on a grid of arguments; the reference values come from mpmath at
40 significant digits (its own normal, chi-square, incomplete beta and
gamma functions, not the library's methods).  Prints a Markdown table of the
largest absolute and relative errors with the argument where each occurs
(relative errors only where the true value is a normal double).
Needs python3-mpmath (a measurement tool, not part of the test suite).
"""
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 40


def linspace(a, b, n):
    return [a + (b - a) * i / (n - 1) for i in range(n)]


def logspace(a, b, n):
    return [10.0 ** (a + (b - a) * i / (n - 1)) for i in range(n)]


def chisq_upper(x, df):
    return mp.gammainc(mp.mpf(df) / 2, mp.mpf(x) / 2, mp.inf, regularized=True)


def t_two_sided(t, df):
    # P(|T| >= t) = I_{df/(df+t^2)}(df/2, 1/2)
    t = mp.mpf(t)
    return mp.betainc(mp.mpf(df) / 2, mp.mpf(1) / 2, 0, df / (df + t * t), regularized=True)


def f_cdf(f, d1, d2):
    f = mp.mpf(f)
    return mp.betainc(mp.mpf(d1) / 2, mp.mpf(d2) / 2, 0, d1 * f / (d1 * f + d2), regularized=True)


def bisect_decreasing(fun, target, lo, hi):
    """The c in [lo, hi] with fun(c) = target, fun decreasing; 100 halvings."""
    for _ in range(100):
        mid = (lo + hi) / 2
        if fun(mid) > target:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


CASES = []  # (label, probe line, reference)


def add(label, line, ref):
    CASES.append((label, line, ref))


for z in linspace(-6.5, 6.5, 2601):
    add("poz(z), -6.5 <= z <= 6.5", "poz %.17g" % z, mp.ncdf(z))
for p in logspace(-6, 0, 200)[:-1] + [1 - q for q in logspace(-6, -0.31, 200)]:
    add("critz(p), 1e-6 <= p < 1", "critz %.17g" % p, mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1))
for df in (1,):
    for x in logspace(-6, mp.log10(35.9), 1500):
        add("pochisq(x, 1), 1e-6 <= x < 36", "pochisq %.17g 1" % x, chisq_upper(x, 1))
    for x in linspace(36, 80, 200):
        add("pochisq(x, 1), 36 <= x <= 80", "pochisq %.17g 1" % x, chisq_upper(x, 1))
for x in linspace(22, 26, 400):
    add("pochisq(x, 1), 22 <= x <= 26 (p from 2.7e-6 to 3.5e-7)", "pochisq %.17g 1" % x,
        chisq_upper(x, 1))
for df in (2, 3, 4, 5, 10, 30):
    for x in logspace(-4, 2.3, 400):
        add("pochisq(x, df), df in 2..30, 1e-4 <= x <= 200", "pochisq %.17g %d" % (x, df),
            chisq_upper(x, df))
for df in (1, 2, 5):
    for p in logspace(-8, -0.01, 60):
        # bisection target: pochisq(c, df) = p; the reference quantile is in x.
        q = bisect_decreasing(lambda c: chisq_upper(c, df), p, mp.mpf(0), mp.mpf(300))
        add("critchi(p, df), df in 1, 2, 5, 1e-8 <= p < 1", "critchi %.17g %d" % (p, df), q)
for df in (1, 2, 3, 5, 10, 30, 100, 1000, 10000):
    for t in linspace(0.01, 12, 120):
        add("1 - F_Distribution(t*t, 1, df), df 1 to 10000", "F_pvalue %.17g 1 %d" % (t, df),
            t_two_sided(t, df))
for df in (3, 10, 100, 1000):
    for t in linspace(3, 5.5, 60):
        add("1 - F_Distribution(t*t, 1, df), 3 <= t <= 5.5, df 3 to 1000",
            "F_pvalue %.17g 1 %d" % (t, df), t_two_sided(t, df))
for d1, d2 in ((2, 2), (3, 7), (5, 20), (10, 10), (20, 3), (50, 200)):
    for f in logspace(-3, 2, 80):
        add("F_Distribution(f, df1, df2), df1 >= 2", "F_Distribution %.17g %d %d" % (f, d1, d2),
            f_cdf(f, d1, d2))
for a, b in ((0.5, 0.5), (0.5, 3), (2, 3), (3, 0.7), (1, 5), (7, 1), (10, 40), (150, 150)):
    for x in linspace(0.001, 0.999, 100):
        add("Beta_Distribution(x, a, b), a, b in 0.5 to 150",
            "Beta_Distribution %.17g %.17g %.17g" % (x, a, b),
            mp.betainc(a, b, 0, x, regularized=True))
for x in logspace(-2, mp.log10(170.9), 600):
    add("Gamma_Function(x), 0.01 <= x <= 171", "Gamma_Function %.17g" % x, mp.gamma(x))
    add("xGamma_Function(x), 0.01 <= x <= 171", "xGamma_Function %.17g" % x, mp.gamma(x))
    add("Ln_Gamma_Function(x), 0.01 <= x <= 171, |result| > 0.1",
        "Ln_Gamma_Function %.17g" % x, mp.loggamma(x)) if abs(mp.loggamma(x)) > 0.1 else None
for x in linspace(-9.95, -0.05, 199):
    if abs(x - round(x)) > 1e-6:
        add("xGamma_Function(x), -10 < x < 0 (reflection)", "xGamma_Function %.17g" % x,
            mp.gamma(x))
for x in logspace(mp.log10(171.5), 5, 300):
    add("Ln_Gamma_Function(x), 171 < x <= 1e5 (Stirling)", "Ln_Gamma_Function %.17g" % x,
        mp.loggamma(x))
    add("xLn_Gamma_Function(x), 171 < x <= 1e5 (Stirling)", "xLn_Gamma_Function %.17g" % x,
        mp.loggamma(x))
for x in linspace(901, 1755, 100):
    add("xGamma_Function(x), 900 < x <= 1755 (duplication)", "xGamma_Function %.17g" % x,
        mp.gamma(x))
for a, b in ((0.5, 0.5), (2, 3), (10, 20), (0.3, 100), (80, 90), (100, 200)):
    add("Beta_Function(a, b)", "Beta_Function %.17g %.17g" % (a, b), mp.beta(a, b))
for x in linspace(-8, 8, 1601):
    add("NorCDF(x), -8 <= x <= 8", "NorCDF %.17g" % x, mp.ncdf(x))
    add("Normal(x), -8 <= x <= 8", "Normal %.17g" % x, mp.npdf(x))
for p in logspace(-12, -0.302, 400) + [1 - q for q in logspace(-12, -0.302, 400)]:
    add("normsinv(p), 1e-12 <= p <= 1 - 1e-12", "normsinv %.17g" % p,
        mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1))

CASES = [c for c in CASES if c is not None]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    lines = "\n".join(c[1] for c in CASES) + "\n"
    out = subprocess.run([sys.argv[1]], input=lines, capture_output=True, text=True, check=True)
    values = out.stdout.split()
    assert len(values) == len(CASES), "probe printed %d values for %d lines" % (
        len(values), len(CASES))
    worst = {}
    order = []
    for (label, line, ref), text in zip(CASES, values):
        got = mp.mpf(text)
        abs_err = abs(got - ref)
        # Relative errors only where the true value is a normal double.
        rel_err = abs_err / abs(ref) if abs(ref) >= 2.2250738585072014e-308 else mp.mpf(0)
        if label not in worst:
            worst[label] = [mp.mpf(-1), "", mp.mpf(-1), "", 0]
            order.append(label)
        w = worst[label]
        w[4] += 1
        if abs_err > w[0]:
            w[0], w[1] = abs_err, line
        if rel_err > w[2]:
            w[2], w[3] = rel_err, line
    print("| routine and range | points | max abs error | at | max rel error | at |")
    print("|---|---|---|---|---|---|")
    for label in order:
        a, at_a, r, at_r, n = worst[label]
        print("| %s | %d | %s | `%s` | %s | `%s` |" % (
            label, n, mp.nstr(a, 2), at_a, mp.nstr(r, 2), at_r))


if __name__ == "__main__":
    main()
