#!/usr/bin/python3
"""Independent reference of a whole DORNELsnp_RV run, used to compute the
expected reports of the command-line cases and of the bundled example.

Usage:  /usr/bin/python3 tests/support/report.py DIR
reads DIR/readin.par and DIR/readin.ped and writes to standard output the
report that the program prints for them.

Every floating-point operation is an IEEE double operation done in the same
order as in the program: the design, its transpose, products summed over
ascending k from 0.0, Crout's LU decomposition with implicit partial
pivoting (scaled, the last tie wins, 1e-20 for a zero pivot), the forward
and back substitution per unit column, the log-likelihood with its grouping
and constant 6.28318, the mean coefficient, the final t tests, and the
chi-square tail of ACM Algorithm 299 over the normal probability of ACM
Algorithm 209 (Horner's scheme in double).  Python floats are IEEE doubles
and math.log / math.sqrt call the same C library as the program.

The one value not mirrored step by step is the F distribution behind the
final p-values, which the program computes in extended precision: here
g / (b + g) is formed in double exactly as the program forms it, the
regularised incomplete beta function at that double is evaluated with mpmath
at 40 digits and rounded to the nearest double, and 1.0 minus it is taken in
double.

IEEE special values follow the C library on x86-64: 0/0 and inf - inf give
the default NaN, whose sign bit is set and which printf shows as "-nan"; an
operation on a NaN returns its first NaN operand.  The scalar steps where a
NaN can arise (the log-likelihood formula, the likelihood-ratio statistic and
its tail, the scan's differences and ratios) use the helpers below; the
matrix steps refuse a non-finite value instead of guessing its sign.

A fit whose normal matrix has an entirely zero row (a column of X that is
all zeros) prints the inversion message where the inversion is attempted and
is then refitted without the all-zero columns: the log-likelihood is that
refit's; the mean coefficient is the sum of the refit's coefficients divided
by the original p + 1; the final report prints the refit's values for the
kept columns and "beta = 0.000000  , tvalue = nan  , pvalue =             nan "
for each removed column, with df = n - (number of kept columns) - 1.
"""

import math
import os
import struct
import sys

import mpmath

NOT_INVERTIBLE = "\n mat_inv(): Matrix not invertible.\n\n"
LOG_2PI_CONSTANT = 6.28318
THRESHOLD = 1.25


class ReferenceError_(Exception):
    """A situation whose bit-exact result the reference does not model."""


# --------------------------------------------------------------------------
# IEEE helpers for the scalar steps that can meet zeros, infinities and NaNs.

def bits_to_double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


DEFAULT_NAN = bits_to_double(0xFFF8000000000000)  # x86 "real indefinite": -nan
POSITIVE_NAN = bits_to_double(0x7FF8000000000000)  # printed "nan"
INF = float("inf")


def is_nan(x):
    return x != x


def sign_bit(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0] >> 63 == 1


def f_add(a, b):
    if is_nan(a):
        return a
    if is_nan(b):
        return b
    if math.isinf(a) and math.isinf(b) and (a > 0) != (b > 0):
        return DEFAULT_NAN
    return a + b


def f_neg(x):
    return bits_to_double(struct.unpack("<Q", struct.pack("<d", x))[0] ^ (1 << 63))


def f_sub(a, b):
    if is_nan(a):
        return a
    if is_nan(b):
        return b
    if math.isinf(a) and math.isinf(b) and (a > 0) == (b > 0):
        return DEFAULT_NAN
    return a - b


def f_mul(a, b):
    if is_nan(a):
        return a
    if is_nan(b):
        return b
    if (math.isinf(a) and b == 0.0) or (math.isinf(b) and a == 0.0):
        return DEFAULT_NAN
    return a * b


def f_div(a, b):
    if is_nan(a):
        return a
    if is_nan(b):
        return b
    if b == 0.0:
        if a == 0.0:
            return DEFAULT_NAN
        negative = sign_bit(a) != sign_bit(b)
        return -INF if negative else INF
    if math.isinf(a) and math.isinf(b):
        return DEFAULT_NAN
    return a / b


def f_log(x):
    if is_nan(x):
        return x
    if x == 0.0:
        return -INF
    if x < 0.0:
        return DEFAULT_NAN
    if math.isinf(x):
        return INF
    return math.log(x)


def f_sqrt(x):
    if is_nan(x):
        return x
    if x < 0.0:
        return DEFAULT_NAN
    return math.sqrt(x)


def f_fabs(x):
    return bits_to_double(struct.unpack("<Q", struct.pack("<d", x))[0] & ~(1 << 63))


def require_finite(values, what):
    for v in values:
        if not math.isfinite(v):
            raise ReferenceError_("non-finite value in " + what)


# --------------------------------------------------------------------------
# printf formatting, with glibc's texts for NaN and infinity.

def special_text(x):
    if is_nan(x):
        return "-nan" if sign_bit(x) else "nan"
    return "-inf" if x < 0 else "inf"


def fmt_lf(x):
    """printf "%lf"."""
    if not math.isfinite(x):
        return special_text(x)
    return "%f" % x


def fmt_p(x):
    """printf "%15.14f"."""
    if not math.isfinite(x):
        return "%15s" % special_text(x)
    return "%15.14f" % x


# --------------------------------------------------------------------------
# Matrix algebra on lists of rows.

def new_matrix(rows, cols):
    return [[0.0] * cols for _ in range(rows)]


def mat_trsp(a, rows, cols):
    t = new_matrix(cols, rows)
    for i in range(rows):
        for j in range(cols):
            t[j][i] = a[i][j]
    return t


def mat_prod(a, m, n, b, p):
    c = new_matrix(m, p)
    for i in range(m):
        ai = a[i]
        ci = c[i]
        for j in range(p):
            s = 0.0
            for k in range(n):
                s = s + ai[k] * b[k][j]
            ci[j] = s
    return c


def mat_sub(a, b, rows, cols):
    return [[a[i][j] - b[i][j] for j in range(cols)] for i in range(rows)]


def mat_ssq(a, b, n):
    s = 0.0
    for i in range(n):
        e = a[i][0] - b[i][0]
        s = s + e * e
    return s


def ludcmp(a, n):
    """Crout's LU decomposition in place; returns (code, indx)."""
    vv = [0.0] * n
    for i in range(n):
        big = 0.0
        for j in range(n):
            t = abs(a[i][j])
            if t > big:
                big = t
        if big == 0.0:
            return -1, None
        vv[i] = 1.0 / big
    indx = [0] * n
    for j in range(n):
        for i in range(j):
            s = a[i][j]
            for k in range(i):
                s = s - a[i][k] * a[k][j]
            a[i][j] = s
        big = 0.0
        imax = -1
        for i in range(j, n):
            s = a[i][j]
            for k in range(j):
                s = s - a[i][k] * a[k][j]
            a[i][j] = s
            t = abs(s) * vv[i]
            if t >= big:
                big = t
                imax = i
        if imax < 0:
            raise ReferenceError_("pivot search found no row (NaN column)")
        if imax != j:
            for k in range(n):
                a[imax][k], a[j][k] = a[j][k], a[imax][k]
            vv[imax] = vv[j]
        indx[j] = imax
        if a[j][j] == 0.0:
            a[j][j] = 1e-20
        if j != n - 1:
            f = 1.0 / a[j][j]
            for i in range(j + 1, n):
                a[i][j] = a[i][j] * f
    return 0, indx


def lubksb(a, n, indx, b):
    ii = -1
    for i in range(n):
        ip = indx[i]
        s = b[ip]
        b[ip] = b[i]
        if ii != -1:
            for j in range(ii, i):
                s = s - a[i][j] * b[j]
        elif s != 0.0:
            ii = i
        b[i] = s
    for i in range(n - 1, -1, -1):
        s = b[i]
        for j in range(i + 1, n):
            s = s - a[i][j] * b[j]
        b[i] = s / a[i][i]


def mat_inv(a, n, out):
    """Inverse of a (left unchanged), or None after the message."""
    work = [row[:] for row in a]
    code, indx = ludcmp(work, n)
    if code != 0:
        out.append(NOT_INVERTIBLE)
        return None
    y = new_matrix(n, n)
    for j in range(n):
        col = [0.0] * n
        col[j] = 1.0
        lubksb(work, n, indx, col)
        for i in range(n):
            y[i][j] = col[i]
    return y


# --------------------------------------------------------------------------
# Regression engine.

def build_design(x, n, p):
    return [[1.0] + [x[i][j] for j in range(p)] for i in range(n)]


def zero_columns_removed(x, n, p):
    """Indices of the columns of x that are not entirely zero."""
    kept = [j for j in range(p) if any(x[i][j] != 0.0 for i in range(n))]
    if len(kept) == p:
        raise ReferenceError_("inversion failed without an all-zero column")
    return kept


def select_columns(x, n, cols):
    return [[x[i][j] for j in cols] for i in range(n)]


def llh(y, x, p, n, out):
    """Gaussian log-likelihood of the least-squares fit of y on 1 and x."""
    q = p + 1
    design = build_design(x, n, p)
    dt = mat_trsp(design, n, q)
    normal = mat_prod(dt, q, n, design, q)
    inverse = mat_inv(normal, q, out)
    if inverse is None:
        kept = zero_columns_removed(x, n, p)
        return llh(y, select_columns(x, n, kept), len(kept), n, out)
    projection = mat_prod(inverse, q, q, dt, n)
    coef = mat_prod(projection, q, n, y, 1)
    fitted = mat_prod(design, n, q, coef, 1)
    resid = mat_sub(y, fitted, n, 1)
    rt = mat_trsp(resid, n, 1)
    rss = mat_prod(rt, 1, n, resid, 1)[0][0]
    ssq = mat_ssq(y, fitted, n)
    require_finite([v for row in inverse for v in row] + [rss, ssq], "LLH")
    sigma2 = f_div(rss, float(n - 2))
    a = float(n) * -0.5
    c = math.log(LOG_2PI_CONSTANT)
    t = f_mul(a, f_add(f_log(sigma2), c))
    return f_add(f_div(ssq, f_mul(sigma2, -2.0)), t)


def bb(y, x, p, n, out, divisor_p=None):
    """Mean of the fitted coefficients, intercept included."""
    if divisor_p is None:
        divisor_p = p
    q = p + 1
    design = build_design(x, n, p)
    dt = mat_trsp(design, n, q)
    normal = mat_prod(dt, q, n, design, q)
    inverse = mat_inv(normal, q, out)
    if inverse is None:
        kept = zero_columns_removed(x, n, p)
        return bb(y, select_columns(x, n, kept), len(kept), n, out, divisor_p)
    projection = mat_prod(inverse, q, q, dt, n)
    coef = mat_prod(projection, q, n, y, 1)
    s = 0.0
    for i in range(q):
        s = s + coef[i][0]
    require_finite([s], "BB")
    return s / float(divisor_p + 1)


def exact_beta_distribution(x, a, b):
    """I_x(a, b) at the double x, evaluated at 40 digits, nearest double."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    with mpmath.workdps(40):
        v = mpmath.betainc(mpmath.mpf(a), mpmath.mpf(b), 0, mpmath.mpf(x),
                           regularized=True)
        return float(v)


def f_distribution(f, df1, df2):
    """P(F <= f) with g / (b + g) formed in double as the program does."""
    a = df1 / 2.0
    b = df2 / 2.0
    g = a * f
    if is_nan(f) or math.isinf(f):
        raise ReferenceError_("F distribution of a non-finite value")
    if f <= 0.0:
        return 0.0
    return exact_beta_distribution(g / (b + g), a, b)


def finalreg(y, x, n, p, out):
    q = p + 1
    design = build_design(x, n, p)
    dt = mat_trsp(design, n, q)
    normal = mat_prod(dt, q, n, design, q)
    inverse = mat_inv(normal, q, out)
    kept = list(range(p))
    if inverse is None:
        kept = zero_columns_removed(x, n, p)
        p_fit = len(kept)
        q_fit = p_fit + 1
        design = build_design(select_columns(x, n, kept), n, p_fit)
        dt = mat_trsp(design, n, q_fit)
        normal = mat_prod(dt, q_fit, n, design, q_fit)
        inverse = mat_inv(normal, q_fit, out)
        if inverse is None:
            raise ReferenceError_("refit without all-zero columns failed")
    else:
        p_fit, q_fit = p, q
    cross = mat_prod(dt, q_fit, n, y, 1)
    coef = mat_prod(inverse, q_fit, q_fit, cross, 1)
    fitted = mat_prod(design, n, q_fit, coef, 1)
    resid = mat_sub(y, fitted, n, 1)
    rt = mat_trsp(resid, n, 1)
    rss = mat_prod(rt, 1, n, resid, 1)[0][0]
    df = n - (p_fit + 1)
    if df <= 0:
        raise ReferenceError_("final model without residual degrees of freedom")
    variance = rss / float(df)
    tvals = []
    for i in range(q_fit):
        cov_ii = inverse[i][i] * variance
        if not (cov_ii > 0.0):
            raise ReferenceError_("non-positive variance of a coefficient")
        se = math.sqrt(cov_ii)
        tvals.append(coef[i][0] / se)
    require_finite([c[0] for c in coef] + tvals, "finalreg")
    pvals = [1.0 - f_distribution(t * t, 1, df) for t in tvals]
    fit_line = {}
    for pos, i in enumerate([-1] + kept):
        fit_line[i] = "beta = %s  , tvalue = %s  , pvalue = %s \n" % (
            fmt_lf(coef[pos][0]), fmt_lf(tvals[pos]), fmt_p(pvals[pos]))
    removed = "beta = %s  , tvalue = %s  , pvalue = %s \n" % (
        fmt_lf(0.0), fmt_lf(POSITIVE_NAN), fmt_p(POSITIVE_NAN))
    for i in [-1] + list(range(p)):
        out.append(fit_line.get(i, removed))


# --------------------------------------------------------------------------
# Chi-square tail (ACM 299) over the normal probability (ACM 209).

P1 = [0.000124818987, -0.001075204047, 0.005198775019, -0.019198292004,
      0.059054035642, -0.151968751364, 0.319152932694, -0.5319230073,
      0.797884560593]
P2 = [-0.000045255659, 0.000152529290, -0.000019538132, -0.000676904986,
      0.001390604284, -0.000794620820, -0.002034254874, 0.006549791214,
      -0.010557625006, 0.011630447319, -0.009279453341, 0.005353579108,
      -0.002141268741, 0.000535310849, 0.999936657524]


def horner(coefs, v):
    r = coefs[0]
    for c in coefs[1:]:
        r = f_add(f_mul(r, v), c)
    return r


def poz(z):
    if z == 0.0:
        x = 0.0
    else:
        y = f_mul(0.5, f_fabs(z))
        if y >= 3.0:
            x = 1.0
        elif y < 1.0:
            w = f_mul(y, y)
            x = f_mul(f_mul(horner(P1, w), y), 2.0)
        else:
            u = f_sub(y, 2.0)
            x = horner(P2, u)
    if z > 0.0:
        return f_mul(f_add(x, 1.0), 0.5)
    return f_mul(f_sub(1.0, x), 0.5)


def pochisq(x, df):
    if x <= 0.0 or df < 1:
        return 1.0
    if df != 1:
        raise ReferenceError_("only one degree of freedom is used")
    return f_mul(2.0, poz(f_neg(f_sqrt(x))))


# --------------------------------------------------------------------------
# The analyses.

def read_inputs(folder):
    with open(os.path.join(folder, "readin.par")) as f:
        counts = [int(t) for t in f.read().split()[:4]]
    nind, ncov, ncv, nrv = counts
    ncol = ncov + ncv + nrv + 2
    with open(os.path.join(folder, "readin.ped")) as f:
        tokens = f.read().split()
    need = nind * ncol
    if len(tokens) < need:
        raise ReferenceError_("readin.ped holds too few numbers")
    values = [float(t) for t in tokens[:need]]
    data = [values[i * ncol:(i + 1) * ncol] for i in range(nind)]
    for row in data:
        row[0] = 1.0
    return nind, ncov, ncv, nrv, data


def cv_screening(nind, ncov, ncv, data, out):
    y = [[data[i][ncov + 1]] for i in range(nind)]
    width = ncov + ncv
    full_x = [[data[i][c + 1] if c < ncov else data[i][c + 2] for c in range(width)]
              for i in range(nind)]
    full = llh(y, full_x, width, nind, out)
    out.append("\nCommon Variant (CV) Analysis Report \n")
    selected = [0] * ncv
    for i in range(ncv):
        keep = [c for c in range(width) if c != ncov + i]
        reduced_x = select_columns(full_x, nind, keep)
        reduced = llh(y, reduced_x, width - 1, nind, out)
        statistic = f_mul(2.0, f_sub(full, reduced))
        pvalue = pochisq(statistic, 1)
        adjusted = f_mul(float(ncv), pvalue)
        if adjusted > 1.0:
            adjusted = 1.0
        if adjusted < 0.05:
            selected[i] = i + 1
        out.append("CV %3d  with pvalue = %s , and  adjpvalue = %s \n"
                   % (i + 1, fmt_p(pvalue), fmt_p(adjusted)))
    out.append("\n")
    return selected


def carrier_status(genotypes):
    s = 0.0
    for g in genotypes:
        s = s + g
    for g in genotypes:
        if g > 1.0:
            return 2.0
    if s > 0.0:
        return 1.0
    return 0.0


def reduced_status(s, g):
    table = {(2.0, 2.0): 0.0, (2.0, 1.0): 1.0, (2.0, 0.0): 2.0,
             (1.0, 1.0): 0.0, (1.0, 0.0): 1.0}
    for (ts, tg), value in table.items():
        if s == ts and g == tg:
            return value
    return 0.0


def rv_analysis(nind, ncov, ncv, nrv, data, selected, out):
    chosen = [v for v in selected if v != 0]
    k = len(chosen)
    y = [[data[i][ncov + 1]] for i in range(nind)]
    base = [[data[i][j + 1] for j in range(ncov)] +
            [data[i][ncov + 1 + v] for v in chosen] for i in range(nind)]
    rv = [[data[i][ncov + ncv + 2 + r] for r in range(nrv)] for i in range(nind)]
    status = [carrier_status(rv[i]) for i in range(nind)]
    p = ncov + k + 1

    full_x = [base[i] + [status[i]] for i in range(nind)]
    full_llh = llh(y, full_x, p, nind, out)
    full_beta = bb(y, full_x, p, nind, out)
    out.append("Rare Variant (RV) Analysis Report \n")
    out.append("Full Model Loglik = %s &  beta = %s  \n"
               % (fmt_lf(full_llh), fmt_lf(full_beta)))

    loglik = [0.0] * nrv
    beta = [0.0] * nrv
    for r in range(nrv):
        loo_x = [base[i] + [reduced_status(status[i], rv[i][r])] for i in range(nind)]
        loglik[r] = llh(y, loo_x, p, nind, out)
        beta[r] = bb(y, loo_x, p, nind, out)

    beta_diff = [0.0] * nrv
    diff = [0.0] * nrv
    absdiff = [0.0] * nrv
    total = 0.0
    for r in range(nrv):
        beta_diff[r] = f_sub(beta[r], full_beta)
        diff[r] = f_sub(loglik[r], full_llh)
        absdiff[r] = f_neg(diff[r]) if diff[r] < 0.0 else diff[r]
        total = f_add(total, absdiff[r])
    mean = f_div(total, float(nrv))
    out.append(" \n")
    out.append(" RVs, loglik value, beta value, diff loglik, ratio,  beta diff  \n")
    ratio = [0.0] * nrv
    for r in range(nrv):
        ratio[r] = f_div(absdiff[r], mean)
        out.append(" %d , %s , %s , %s , %s , %s  \n"
                   % (r + 1, fmt_lf(loglik[r]), fmt_lf(beta[r]), fmt_lf(diff[r]),
                      fmt_lf(ratio[r]), fmt_lf(beta_diff[r])))

    positive = [1 if (ratio[r] > THRESHOLD and beta_diff[r] < 0.0) else 0
                for r in range(nrv)]
    negative = [1 if (ratio[r] > THRESHOLD and beta_diff[r] > 0.0) else 0
                for r in range(nrv)]
    pos_score = [0.0] * nind
    neg_score = [0.0] * nind
    for i in range(nind):
        for r in range(nrv):
            if positive[r]:
                pos_score[i] = pos_score[i] + rv[i][r]
            if negative[r]:
                neg_score[i] = neg_score[i] + rv[i][r]
    npos = sum(positive)
    nneg = sum(negative)
    if npos != 0 and nneg != 0:
        final_x = [base[i] + [pos_score[i], neg_score[i]] for i in range(nind)]
        heading = ("Final Combined Model Results \n", "Positive & Negative RVs  \n",
                   "intercept, %d COVs, %d  CVs, Positive RVs, Negative RVs \n")
    elif npos != 0:
        final_x = [base[i] + [pos_score[i]] for i in range(nind)]
        heading = ("Final Combined model report \n", "Positive RVs and no negative RVs \n",
                   "intercept, %d COVs , %d CVs, and Positive RVs \n")
    elif nneg != 0:
        final_x = [base[i] + [neg_score[i]] for i in range(nind)]
        heading = ("Final Combined model report \n", "Negative and no positive RVs \n",
                   "intercept,%d COVs, %d CVs, and Negative RVs \n")
    else:
        final_x = [row[:] for row in base]
        heading = ("Final Combined model report \n", "No positive & No negative RVs \n",
                   "intercept, %d COVs, %d CVs \n")
    out.append("\n")
    out.append(heading[0])
    out.append(heading[1])
    out.append(heading[2] % (ncov, k))
    finalreg(y, final_x, nind, len(final_x[0]) if nind else 0, out)
    return {"positive": positive, "negative": negative, "ratio": ratio,
            "beta_diff": beta_diff, "selected": chosen}


def run(folder):
    """Returns (report text, summary of the run)."""
    nind, ncov, ncv, nrv, data = read_inputs(folder)
    out = []
    selected = cv_screening(nind, ncov, ncv, data, out)
    summary = rv_analysis(nind, ncov, ncv, nrv, data, selected, out)
    text = "".join(out)
    summary["messages"] = text.count(NOT_INVERTIBLE.strip("\n"))
    return text, summary


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: report.py DIR\n")
        return 2
    text, _ = run(argv[1])
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
