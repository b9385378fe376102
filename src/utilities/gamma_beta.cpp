/*
 * gamma_beta.cpp - gamma, log-gamma and complete beta functions.
 *
 * The extended-precision (long double, 64-bit mantissa) entries do the
 * work; the double entries convert and clamp to the double range.
 * Gamma of a positive argument up to 900: a Lanczos-type approximation
 * with nine coefficients and g = 9.656578153773315894 (Lanczos, SIAM J.
 * Numer. Anal. B 1, 1964).  From 900 up to 1755.5: Legendre's duplication
 * formula, which halves the argument.  Non-positive arguments: the
 * reflection formula, with poles at zero and the negative integers.
 * Log-gamma above 171: Stirling's asymptotic series with three correction
 * terms.  Beta: a quotient of gamma values while a + b <= 171, else the
 * exponential of a sum of log-gamma values.
 */
#include <float.h>
#include <math.h>

#include "utilities.h"

namespace {

// Largest arguments for which the double and extended gamma are computed.
const double max_double_arg = 171.0;
const long double max_long_double_arg = 1755.5L;

// Natural logarithm of LDBL_MAX; a larger log-beta overflows.
const long double ln_LDBL_MAX = 11356.5234062941435L;

const long double e = 2.7182818284590452354L;
const long double pi = 3.1415926535897932385L;

// Parameter g of the Lanczos-type approximation, exp(g) / sqrt(2 pi), and
// its nine coefficients a[i], used as a[i] / (x + i).
const long double g = 9.656578153773315894L;
const long double exp_g_o_sqrt_2pi = 6233.165698777225526L;
const long double a[] = {
    11440.052945385109567L,
    -32398.802015231833506L,
    35051.452350557166657L,
    -18164.130954126070261L,
    4632.329905366668184L,
    -536.97677770335678055L,
    22.875447339518100765L,
    -0.21792574873886511557L,
    0.00010831483627258936886L,
};

// ln sqrt(2 pi), rounded to double and held as a long double.
const long double log_sqrt_2pi = 0.91893853320467278056L;

// Coefficients of Stirling's series: B[k] = B(2k+2) / ((2k+2)(2k+1)) for
// the Bernoulli numbers B(m).  The series uses the first three.
const long double B[] = {
    0.083333333333333333336L,
    -0.0027777777777777777777L,
    0.0007936507936507936508L,
    -0.0005952380952380952380952L,
    0.0008417508417508417508418L,
    -0.001917526917526917526918L,
    0.00641025641025641025641L,
    -0.02955065359477124183007L,
    0.1796443723688305731649L,
    -1.392432216905901116427L,
};

// Number of correction terms of Stirling's series.
const int stirling_terms = 3;

}  // namespace

static long double xGamma(long double x);
static long double Duplication_Formula(long double two_x);
static long double xLnGamma_Asymptotic_Expansion(long double x);

/* gamma(x) in double: DBL_MAX above 171 without computing; otherwise the
 * extended value, clamped to -DBL_MAX or DBL_MAX when it does not fit (so
 * DBL_MAX at the poles, and for an x that is not a number). */
double Gamma_Function(double x) {
    if (x > max_double_arg) return DBL_MAX;
    const long double v = xGamma_Function((long double)x);
    if (fabsl(v) < DBL_MAX) return (double)v;
    return (v < 0.0L) ? -DBL_MAX : DBL_MAX;
}

/* gamma(x) in extended precision.  Positive x up to 1755.5 by xGamma,
 * LDBL_MAX above.  Otherwise the reflection formula
 * gamma(x) = pi / (sin(pi x) gamma(1 - x)); LDBL_MAX at zero and the
 * negative integers (also when the sine or the product comes out 0), 0.0
 * below -1754.5. */
long double xGamma_Function(long double x) {
    if (x > 0.0L) {
        if (x <= max_long_double_arg) return xGamma(x);
        return LDBL_MAX;
    }
    // An integral x is a pole; the test needs x to fit a 64-bit integer.
    if (x > -9223372036854775807.0L) {
        const long long n = (long long)x;
        if ((long double)n == x) return LDBL_MAX;
    }
    const long double sin_x = sinl(pi * x);
    if (sin_x == 0.0L) return LDBL_MAX;
    if (x < -(max_long_double_arg - 1.0L)) return 0.0L;
    const long double t = (sin_x * xGamma(1.0L - x)) / pi;
    if (t != 0.0L) return 1.0L / t;
    return LDBL_MAX;
}

/* Largest argument of the double gamma function: 171.0. */
double Gamma_Function_Max_Arg(void) { return max_double_arg; }

/* Largest argument of the extended gamma function: 1755.5. */
long double xGamma_Function_Max_Arg(void) { return max_long_double_arg; }

/* ln gamma(x) in double: the log of Gamma_Function up to 171 (not a number
 * where gamma is negative), Stirling's series above. */
double Ln_Gamma_Function(double x) {
    if (x <= Gamma_Function_Max_Arg()) return log(Gamma_Function(x));
    return (double)xLnGamma_Asymptotic_Expansion((long double)x);
}

/* ln gamma(x) in extended precision: the log of xGamma_Function up to the
 * double limit 171, Stirling's series above. */
long double xLn_Gamma_Function(long double x) {
    if (x <= Gamma_Function_Max_Arg()) return logl(xGamma_Function(x));
    return xLnGamma_Asymptotic_Expansion(x);
}

/* B(a, b) in double: the extended value, DBL_MAX when it does not fit in
 * a double or is not a number. */
double Beta_Function(double a, double b) {
    const long double v = xBeta_Function((long double)a, (long double)b);
    if (v < DBL_MAX) return (double)v;
    return DBL_MAX;
}

/* B(a, b) = gamma(a) gamma(b) / gamma(a + b) in extended precision, as a
 * quotient of gamma values while a + b <= 171, else as the exponential of
 * a sum of log-gamma values (LDBL_MAX when that overflows).  The parameters
 * a and b hide the coefficient table a inside this routine. */
long double xBeta_Function(long double a, long double b) {
    if ((a + b) <= Gamma_Function_Max_Arg())
        return xGamma_Function(a) / (xGamma_Function(a + b) / xGamma_Function(b));
    const long double lnbeta =
        xLn_Gamma_Function(a) + xLn_Gamma_Function(b) - xLn_Gamma_Function(a + b);
    if (lnbeta > ln_LDBL_MAX) return LDBL_MAX;
    return expl(lnbeta);
}

/* gamma(x) for 0 < x <= 1755.5 by the Lanczos-type approximation, with the
 * argument raised by 1 below 1 (and the result divided by x); the
 * duplication formula above 900, LDBL_MAX above 1755.5. */
static long double xGamma(long double x) {
    const long double xx = (x < 1.0L) ? x + 1.0L : x;
    const int n = sizeof(a) / sizeof(a[0]);

    if (x > max_long_double_arg) return LDBL_MAX;
    if (x > 900.0L) return Duplication_Formula(x);

    long double s = 0.0L;
    for (int i = n - 1; i >= 0; i--) s = s + a[i] / (xx + (long double)i);
    s = s + 1.0L;
    const long double q = powl(((g + xx) - 0.5L) / e, xx - 0.5L) / exp_g_o_sqrt_2pi;
    s = s * q;
    return (x < 1.0L) ? s / x : s;
}

/* gamma(x) for 900 < x <= 1755.5 by the duplication formula
 * gamma(x) = 2^(x-1) gamma(x/2) gamma(x/2 + 1/2) / sqrt(pi), the power of
 * two split into its fractional part (powl) and integral part (ldexpl).
 * Both halves lie below 900, so xGamma_Function does not come back here. */
static long double Duplication_Formula(long double two_x) {
    const long double h = 0.5L * two_x;
    const int n = (int)two_x - 1;
    long double f = powl(2.0L, (two_x - 1.0L) - (long double)n);
    f = ldexpl(f, n);
    // sqrt(pi) taken in double precision, then widened.
    const long double r = (long double)sqrt((double)pi);
    f = f / r;
    f = f * xGamma_Function(h);
    f = f * xGamma_Function(h + 0.5L);
    return f;
}

/* ln gamma(x) for x > 171 by Stirling's series
 * (x - 1/2) ln x - x + ln sqrt(2 pi) + sum B[k] / x^(2k+1), three terms,
 * the smallest added first. */
static long double xLnGamma_Asymptotic_Expansion(long double x) {
    const long double lngamma = logl(x) * (x - 0.5L) + (log_sqrt_2pi - x);
    long double term[stirling_terms];
    long double p = x;
    for (int k = 0; k < stirling_terms; k++) {
        term[k] = B[k] / p;
        p = p * (x * x);
    }
    long double sum = 0.0L;
    for (int k = stirling_terms - 1; k >= 0; k--) sum = sum + term[k];
    return lngamma + sum;
}
