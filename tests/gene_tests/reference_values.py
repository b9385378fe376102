#!/usr/bin/python3
"""Reference values of the gene-test tests, computed independently of the
program with mpmath (and, for the end-to-end rows, the R script beside this
file).  The values are pasted into the C++ tests, which do not need Python,
R or mpmath when they run.

    reference_values.py tails            chi-square mixture tails (Imhof, 30 digits)
    reference_values.py skato            SKAT-O of the hand-made cases
    reference_values.py table R_OUTPUT   the GENE_TEST rows from the R script's output

Methods, none of them the program's:
- Mixture tails P(sum_j l_j X_j > x), X_j chi-square(1): Imhof's (1961)
  inversion formula
      P(Q > x) = 1/2 + (1/pi) int_0^inf sin(theta(u)) / (u rho(u)) du,
      theta(u) = sum_j atan(l_j u) / 2 - x u / 2,
      rho(u)   = prod_j (1 + l_j^2 u^2)^(1/4),
  integrated with mpmath.quadosc at 30 significant digits; where the
  weights come in equal pairs the closed form of a chi-square(2) mixture
  (sum_j c_j exp(-x / (2 a_j)), c_j = prod_{k != j} a_j / (a_j - a_k))
  checks it.  A single weight: erfc(sqrt(x / (2 l))).
- Ruben's (1962) series of chi-square tails with positive coefficients for
  mixtures whose weights lie within a factor 100 (fast at 30 digits), its
  coefficients from the generating function's differential equation,
  checked against the classic recurrence and Imhof's formula (check_ruben,
  run first).
- Quantiles by mpmath.findroot (Anderson's method on a bracket) on the log
  tail; eigenvalues by mpmath.eigsy; R^(1/2) from the eigen-decomposition of
  R; the SKAT-O integral by mpmath.quad (tanh-sinh) over the pieces between
  the kinks of delta, in t = sqrt(x).
"""
import sys

import mpmath as mp

mp.mp.dps = 30


def imhof_upper(lams, x):
    lams = [mp.mpf(l) for l in lams]
    x = mp.mpf(x)

    def f(u):
        if u == 0:
            return (sum(lams) - x) / 2
        th = sum(mp.atan(l * u) for l in lams) / 2 - x * u / 2
        rho = mp.fprod((1 + (l * u) ** 2) ** mp.mpf(0.25) for l in lams)
        return mp.sin(th) / (u * rho)

    return mp.mpf(1) / 2 + mp.quadosc(f, [0, mp.inf], omega=x / 2) / mp.pi


def ruben_upper(lams, x):
    """Ruben's series, sum_k a_k P(chi2_{r+2k} > x / beta), beta = min l,
    sum_k a_k z^k = prod_j (beta / l_j)^(1/2) (1 - g_j z)^(-1/2) with
    g_j = 1 - beta / l_j (positive terms).  The a_k from the differential
    equation of the generating function F: with P(z) = prod_j (1 - g_j z),
    P F' = -P' F / 2, so (k + 1) a_{k+1} = -sum_i P_i (k + 1 - i) a_{k+1-i}
    - sum_i (i + 1) P_{i+1} a_{k-i} / 2; the tails upward by
    Q_{v+2} = Q_v + exp(-y/2) (y/2)^(v/2) / Gamma(v/2 + 1).  Summed until
    the a_k left are below 1e-25 of the sum; check_ruben holds it against
    the classic recurrence a_k = (1/k) sum_m g_m a_{k-m} and Imhof.  At 80
    digits, so that the a_k left, 1 minus their sum, are resolved to 1e-25
    of tails down to 1e-50."""
    with mp.workdps(80):  # 1 - sum a_k resolved far below the tail
        return +_ruben(lams, x)


def _ruben(lams, x):
    r = len(lams)
    beta = min(lams)
    gam = [1 - beta / l for l in lams]
    poly = [mp.mpf(1)] + [mp.mpf(0)] * r
    for gj in gam:
        for i in range(r, 0, -1):
            poly[i] -= gj * poly[i - 1]
    a = [mp.fprod(mp.sqrt(beta / l) for l in lams)]
    y = x / beta
    tail = mp.gammainc(mp.mpf(r) / 2, y / 2, mp.inf, regularized=True)
    term = mp.exp(-y / 2 + (mp.mpf(r) / 2) * mp.log(y / 2) - mp.loggamma(mp.mpf(r) / 2 + 1))
    total, mass, k = a[0] * tail, a[0], 0
    while 1 - mass > mp.mpf(10) ** -25 * total:
        nxt = mp.mpf(0)
        for i in range(0, min(r, k + 1)):
            nxt -= (i + 1) * poly[i + 1] * a[k - i] / 2
        for i in range(1, min(r, k + 1) + 1):
            nxt -= poly[i] * (k + 1 - i) * a[k + 1 - i]
        nxt /= k + 1
        a.append(nxt)
        tail += term
        term *= (y / 2) / (mp.mpf(r) / 2 + k + 1)
        total += nxt * tail
        mass += nxt
        k += 1
    return total


def ruben_classic(lams, x, terms):
    """The same series with the classic recurrence, to a fixed length."""
    r = len(lams)
    beta = min(lams)
    gam = [1 - beta / l for l in lams]
    a = [mp.fprod(mp.sqrt(beta / l) for l in lams)]
    g = [mp.mpf(0)] + [sum(gj ** m for gj in gam) / 2 for m in range(1, terms + 1)]
    for k in range(1, terms + 1):
        a.append(sum(g[m] * a[k - m] for m in range(1, k + 1)) / k)
    return sum(a[k] * mp.gammainc(mp.mpf(r) / 2 + k, x / beta / 2, mp.inf, regularized=True)
               for k in range(terms + 1))


def mixture_upper(lams, x):
    """P(Q > x), Q = sum l_j chi2_1, for the positive l_j: Ruben's series
    where the weights are within a factor 100 of each other, Imhof's
    inversion otherwise."""
    x = mp.mpf(x)
    lams = [mp.mpf(l) for l in lams if l > 0]
    if not lams:
        return mp.mpf(1) if x < 0 else mp.mpf(0)
    if x <= 0:
        return mp.mpf(1)
    if len(lams) == 1:
        return mp.erfc(mp.sqrt(x / (2 * lams[0])))
    if max(lams) < 100 * min(lams):
        return ruben_upper(lams, x)
    return imhof_upper(lams, x)


def pair_upper(pairs, x):
    """Closed form for sum_j a_j chi2_2 (each a_j a pair of equal weights)."""
    x = mp.mpf(x)
    total = mp.mpf(0)
    for j, a in enumerate(pairs):
        c = mp.mpf(1)
        for k, b in enumerate(pairs):
            if k != j:
                c *= mp.mpf(a) / (mp.mpf(a) - mp.mpf(b))
        total += c * mp.exp(-x / (2 * mp.mpf(a)))
    return total


def g(v):
    return mp.nstr(v, 17, min_fixed=-5, max_fixed=5) if v != 0 else "0"


TAIL_SETS = {
    "pairs": [2, 2, 1, 1],
    "two": [1, 0.5],
    "five": [10, 5, 2, 1, 0.5],
    "spread": [100, 1, 0.01],
    "close": [1, 0.999, 0.998],
    "thirty": [float(mp.nstr(20 * mp.mpf(0.8) ** j, 6)) for j in range(30)],
}
TAIL_TARGETS = [0.5, 1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 1e-14]


def tails():
    for name, lams in TAIL_SETS.items():
        lmax = max(lams)
        rest = sum(lams) - lmax
        for t in TAIL_TARGETS:
            z = mp.findroot(lambda z: mp.log(mp.erfc(mp.sqrt(z / 2))) - mp.log(t),
                            1.0 if t > 0.1 else -2 * mp.log(t))
            q0 = rest + lmax * z
            if t < 0.4:
                q0 = mp.findroot(lambda q: mp.log(imhof_upper(lams, q)) - mp.log(t), q0,
                                 tol=1e-6, maxsteps=20)
            q = float(mp.nstr(q0, 6))
            p = imhof_upper(lams, q)
            if name == "pairs":
                closed = pair_upper([2, 1], q)
                assert abs(closed - p) < mp.mpf(10) ** -20 * p, (q, p, closed)
            print(f'    {{"{name}", {q!r}, {g(p)}}},')
            sys.stdout.flush()


def sqrtm_sym(a):
    e, v = mp.eigsy(a)
    n = a.rows
    d = mp.zeros(n, n)
    for i in range(n):
        d[i, i] = mp.sqrt(max(e[i], 0))
    return v * d * v.T


def positive(values, floor=mp.mpf(10) ** -20):
    top = max(values)
    return [v for v in values if v > floor * top]


def quantile(lams, log_p, start):
    """q > start with log P(Q > q) = log_p."""
    f = lambda q: mp.log(mixture_upper(lams, q)) - log_p
    a = mp.mpf(start)
    if f(a) <= 0:
        return a
    b = a + 2 * max(lams) * (f(a) + 1)
    while f(b) > 0:
        a, b = b, b + 2 * (b - a)
    return mp.findroot(f, (a, b), solver="anderson", tol=mp.mpf(10) ** -18)


RHOS = [mp.mpf(0), mp.mpf("0.01"), mp.mpf("0.04"), mp.mpf("0.09"), mp.mpf("0.25"),
        mp.mpf("0.5"), mp.mpf(1)]


def skato(kmat, s):
    """SKAT-O p-value of the scaled scores s with null covariance kmat."""
    m = len(s)
    k = mp.matrix(kmat)
    s = mp.matrix(s)
    one = mp.matrix([1] * m)
    ss = (s.T * s)[0]
    sum_s = (one.T * s)[0]
    log_p, lams, qs = [], [], []
    for rho in RHOS:
        q = (1 - rho) * ss + rho * sum_s ** 2
        r = (1 - rho) * mp.eye(m) + rho * one * one.T
        h = sqrtm_sym(r)
        e, _ = mp.eigsy(h * k * h)
        lam = positive(list(e))
        lams.append(lam)
        qs.append(q)
        log_p.append(mp.log(mixture_upper(lam, q)))
    best = min(range(len(RHOS)), key=lambda i: log_p[i])
    log_t = log_p[best]
    quant = [quantile(lams[i], log_t, qs[i]) for i in range(len(RHOS))]
    total = (one.T * k * one)[0]
    k1 = k * one
    k2 = (k1.T * k1)[0]
    k3 = (k1.T * k * k1)[0]
    e, _ = mp.eigsy(k - k1 * k1.T / total)
    mu = positive(list(e))
    mean = sum(mu)
    var_x = 2 * sum(v * v for v in mu)
    var_k = var_x + 4 * (k3 / total - (k2 / total) ** 2)
    ratio = mp.sqrt(var_x / var_k)
    tau = [rho * total + (1 - rho) * k2 / total for rho in RHOS]
    lines = [(quant[i] / (1 - RHOS[i]), tau[i] / (1 - RHOS[i])) for i in range(len(RHOS) - 1)]

    def delta(x):
        return min(c - sl * x for c, sl in lines)

    # b: the chi2_1 quantile at T, i.e. quant[-1] / tau[-1].
    b = quant[-1] / tau[-1]
    floor_y = mean * (1 - 1 / ratio)
    upper = min([b] + [(c - floor_y) / sl for c, sl in lines])
    cuts = {mp.mpf(0), upper}
    for i in range(len(lines)):
        for j in range(i + 1, len(lines)):
            (ci, si), (cj, sj) = lines[i], lines[j]
            if si == sj:
                continue
            x = (ci - cj) / (si - sj)
            if 0 < x < upper and abs(delta(x) - (ci - si * x)) < mp.mpf(10) ** -15 * abs(ci):
                cuts.add(x)
    cuts = sorted(cuts)

    def integrand(t):
        y = delta(t * t)
        arg = mean + (y - mean) * ratio
        return mixture_upper(mu, arg) * 2 * mp.npdf(t)

    old = mp.mp.dps
    mp.mp.dps = 20
    integral = mp.quad(integrand, [mp.sqrt(c) for c in cuts])
    mp.mp.dps = old
    p = mp.erfc(mp.sqrt(upper / 2)) + integral
    return p, mp.exp(log_t), RHOS[best]


# Hand-made SKAT-O cases: k = W C W for a covariance of four RVs and scores
# s with a small, a moderate and a large statistic.
SKATO_K = [[4.0, 0.6, 0.2, 0.0],
           [0.6, 3.0, 0.4, 0.1],
           [0.2, 0.4, 2.0, 0.3],
           [0.0, 0.1, 0.3, 1.5]]
SKATO_S = [
    [0.5, -1.0, 0.8, 0.3],    # moderate, mixed signs
    [2.5, 2.0, 1.8, 1.2],     # one direction
    [-4.0, 3.5, -2.0, 2.5],   # large, mixed
    [6.0, 5.0, 4.5, 3.0],     # large, one direction
]


def skato_cases():
    for s in SKATO_S:
        p, t, rho = skato(SKATO_K, s)
        print(f"    {{{{{', '.join(repr(v) for v in s)}}}, {g(t)}, {mp.nstr(rho, 3)}, {g(p)}}},")
        sys.stdout.flush()


def table(path):
    """The GENE_TEST rows from the R script's output (key value lines)."""
    values = {}
    for line in open(path):
        key, *rest = line.split()
        values[key] = [mp.mpf(v) for v in rest]
    lam = values["skat_eigenvalues"]
    q = values["skat_q"][0]
    p_skat = mixture_upper(lam, q)
    m = int(mp.sqrt(len(values["k"])))
    kmat = [[values["k"][i * m + j] for j in range(m)] for i in range(m)]
    p_skato, t, rho = skato(kmat, values["s"])
    # ACAT-V: Cauchy combination of the score tests and the pooled burden.
    logs, weights = values["acatv_log_p"], values["acatv_weight"]
    stat = sum(w * mp.cot(mp.pi * mp.exp(l)) for l, w in zip(logs, weights)) / sum(weights)
    p_acatv = mp.mpf(1) / 2 - mp.atan(stat) / mp.pi
    burden_log_p = values["burden_log_p"][0]
    parts = [mp.exp(burden_log_p), p_skat, p_acatv]
    stat_o = sum(mp.cot(mp.pi * v) for v in parts) / 3
    p_acato = mp.mpf(1) / 2 - mp.atan(stat_o) / mp.pi
    print(f"    BURDEN  beta {g(values['burden_beta'][0])} se {g(values['burden_se'][0])} "
          f"F {g(values['burden_f'][0])} df {int(values['burden_df'][0])} "
          f"log10p {g(burden_log_p / mp.log(10))}")
    print(f"    SKAT    Q {g(q)} p {g(p_skat)}")
    print(f"    SKATO   minp {g(t)} rho {mp.nstr(rho, 3)} p {g(p_skato)}")
    print(f"    ACATV   T {g(stat)} p {g(p_acatv)}")
    print(f"    ACATO   T {g(stat_o)} p {g(p_acato)}")


def check_ruben():
    for lams, x in (([4, 3, 2, 1.5], 3.0), ([4, 3, 2, 1.5], 40.0), ([5068, 4000, 1553], 30000.0),
                    ([30, 2, 1, 0.5], 400.0)):
        lm = [mp.mpf(v) for v in lams]
        a, b = ruben_upper(lm, mp.mpf(x)), imhof_upper(lams, x)
        assert abs(a - b) < mp.mpf(10) ** -20 * b, (lams, x, a, b)
    lm = [mp.mpf(v) for v in (4, 3, 2, 1.5)]
    assert abs(ruben_upper(lm, mp.mpf(3)) - ruben_classic(lm, mp.mpf(3), 200)) < mp.mpf(10) ** -25


if __name__ == "__main__":
    check_ruben()
    if sys.argv[1] == "tails":
        tails()
    elif sys.argv[1] == "skato":
        skato_cases()
    elif sys.argv[1] == "table":
        table(sys.argv[2])
