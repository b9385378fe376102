/*
 * normal_random.cpp - normal density, cumulative probability and quantile,
 * and uniform and normal pseudo-random deviates.
 *
 * NorCDF:      polynomial approximation of Abramowitz and Stegun 26.2.17
 *              (absolute error below 7.5e-8).
 * Normal:      the density exp(-x^2 / 2) / sqrt(2 pi), with sqrt(2 pi) as a
 *              fixed literal.
 * normsinv:    Acklam's rational approximation of the normal quantile
 *              (relative error about 1.15e-9), without a refinement step.
 * Utl_uniform: the multiplicative congruential generator of Lewis, Goodman
 *              and Miller (seed = 16807 seed mod 2^31 - 1, the "minimal
 *              standard" of Park and Miller), in exact 32-bit arithmetic by
 *              splitting the seed into 16-bit and 15-bit halves.
 * Utl_gasdev:  the polar method of Marsaglia and Bray, deviates in pairs.
 */
#include <errno.h>
#include <math.h>

#include "utilities.h"

namespace {

const double kModulus = 2147483647.0;  // 2^31 - 1

// The held-back deviate of Utl_gasdev, shared by every caller whatever
// seed it passes: iset says whether gset holds a deviate.
int iset = 0;
double gset = 0.0;

// True for the whole numbers 0 to 2^31 - 1, on which the 32-bit arithmetic
// of the generator is exact.
bool is_exact_seed(double s) {
    return s >= 0.0 && s <= kModulus && s == trunc(s);
}

// Maps any double to a whole number from 0 to 2^31 - 2: not-a-number and
// infinities give 1; otherwise the whole part (truncated toward zero) is
// reduced modulo 2^31 - 1 with fmod (exact), and 2^31 - 1 is added to a
// negative remainder.  A remainder of minus zero is returned as 0.
double reduce_seed(double s) {
    if (!isfinite(s)) return 1.0;
    double r = fmod(trunc(s), kModulus);
    if (r < 0.0) r += kModulus;
    return r + 0.0;
}

}  // namespace

/* Standard normal P(Z <= x) by Abramowitz and Stegun 26.2.17, with the
 * density factor 0.39894228 as a literal.  NorCDF(0) is 0.500000001, not
 * 0.5; the absolute error stays below 7.5e-8. */
double NorCDF(double x) {
    const double p = 0.2316419;
    const double b1 = 0.31938153;
    const double b2 = -0.356563782;
    const double b3 = 1.781477937;
    const double b4 = -1.821255978;
    const double b5 = 1.330274429;

    const double e = exp((-x * x) / 2);
    // The tail beyond |x|, for t = 1 / (1 + p |x|).
    auto tail = [&](double t) {
        return ((e * 0.39894228) * t) * ((((b5 * t + b4) * t + b3) * t + b2) * t + b1);
    };
    if (x >= 0) return 1 - tail(1 / (p * x + 1));
    return tail(1 / (1 - p * x));
}

/* Standard normal density at x.  The divisor is the literal
 * 2.5066282745951782 (it differs from sqrt(2 pi) in the eleventh digit). */
double Normal(double x) {
    return exp((-x * x) / 2) / 2.5066282745951782;
}

/* Standard normal quantile of p by Acklam's rational approximation: a
 * rational function of (p - 0.5)^2 on [0.02425, 0.97575] (bounds included),
 * of sqrt(-2 log p) below and of sqrt(-2 log(1 - p)) above.  errno is 0 on
 * return, EDOM for p outside [0, 1] (result 0), ERANGE for p = 0 (-inf) and
 * p = 1 (+inf).  A not-a-number p falls through to the central formula and
 * gives not-a-number with errno 0. */
double normsinv(double p) {
    static const double a[6] = {-39.69683028665376, 220.9460984245205, -275.9285104469687,
                                138.357751867269,   -30.66479806614716, 2.506628277459239};
    static const double b[5] = {-54.47609879822406, 161.5858368580409, -155.6989798598866,
                                66.80131188771972,  -13.28068155288572};
    static const double c[6] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                                -2.549732539343734,    4.374664141464968,   2.938163982698783};
    static const double d[4] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996,
                                3.754408661907416};
    static const double LOW = 0.02425;
    static const double HIGH = 0.97575;

    errno = 0;
    if (p < 0 || p > 1) {
        errno = EDOM;
        return 0.0;
    }
    if (p == 0) {
        errno = ERANGE;
        return -HUGE_VAL;
    }
    if (p == 1) {
        errno = ERANGE;
        return HUGE_VAL;
    }
    // The tail formula in q = sqrt(-2 log(tail probability)); negating its
    // result for the upper tail is exact.
    auto tail = [&](double q) {
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    };
    if (p < LOW) return tail(sqrt(-2 * log(p)));
    if (p > HIGH) return -tail(sqrt(-2 * log(1 - p)));
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

/* Uniform deviate in [0, 1): *seed becomes 16807 *seed mod (2^31 - 1) and
 * the result is the new seed times 4.656612875e-10 (a literal).  Valid seeds
 * are the whole numbers 1 to 2^31 - 2; 0 (and 2^31 - 1) lead to the fixed
 * point 0.  Any other seed (negative, 2^31 - 1 or more, fractional, infinite
 * or not-a-number) is first reduced into 0 to 2^31 - 2: not-a-number and
 * infinities become 1, otherwise the whole part (truncated toward zero) is
 * taken modulo 2^31 - 1 (fmod) and 2^31 - 1 is added if it is negative. */
double Utl_uniform(double *seed) {
    if (!is_exact_seed(*seed)) *seed = reduce_seed(*seed);

    // Split into halves: 16807 * seed is never formed whole and no int
    // product exceeds 31 bits.
    const int hi = (int)(*seed / 65536);
    const int lo = (int)(16807 * (*seed - hi * 65536.0));
    const int t = 16807 * hi + lo / 65536;
    const int next = (lo - (lo / 65536) * 65536) - 2147483647 +
                     (t - (t / 32768) * 32768) * 65536 + t / 32768;

    *seed = next;
    if (*seed < 0) *seed += 2147483647;
    return *seed * 4.656612875e-10;
}

/* Standard normal deviate by the polar method: uniforms are drawn in pairs
 * (x1 first, then x2, each 2u - 1) until 0 < r = x1^2 + x2^2 < 1; x2 * fac is
 * returned and x1 * fac held back for the next call, which returns it
 * without touching its seed.  A seed that the generator would take to the
 * fixed point 0 (0, 2^31 - 1, a fraction below 1 in magnitude, a multiple
 * of 2^31 - 1) is replaced by 1 before drawing, so the call always ends. */
double Utl_gasdev(double *seed) {
    if (iset != 0) {
        iset = 0;
        return gset;
    }

    if (reduce_seed(*seed) == 0.0) *seed = 1.0;

    double x1 = 0.0;
    double x2 = 0.0;
    double r = 0.0;
    do {
        x1 = 2 * Utl_uniform(seed) - 1;
        x2 = 2 * Utl_uniform(seed) - 1;
        r = x1 * x1 + x2 * x2;
    } while (r >= 1 || r == 0);

    const double fac = sqrt(-2 * log(r) / r);
    gset = x1 * fac;
    iset = 1;
    return x2 * fac;
}
