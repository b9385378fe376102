/*
 * normal_chisq.cpp - normal and chi-square tail probabilities.
 *
 * poz: the standard normal cumulative probability by the polynomial
 * approximation of ACM Algorithm 209 (two polynomials in |z|/2, one below
 * 1 and one from 1 up to 3, evaluated by Horner's scheme; 0 and 1 beyond
 * |z| = 6).  pochisq: the upper-tail chi-square probability by the series
 * of ACM Algorithm 299, built on poz for odd degrees of freedom, summed in
 * logarithms for a large statistic.  critz and critchi invert them by
 * bisection to an interval of 1e-06.  All in double precision, no state.
 */
#include <math.h>

#include "utilities.h"

namespace {

// Ends of the normal bisection; beyond |z| = 6 poz is exactly 0 or 1.
const double z_max = 6.0;

// Cut-off of the chi-square series: a half-statistic above it makes
// exp(-x/2) count as 0, and a series term whose logarithm is below its
// negative counts as 0.
const double big_x = 20.0;

// ln sqrt(pi) and 1 / sqrt(pi), the doubles nearest to them.
const double log_sqrt_pi = 0.5723649429247001;
const double i_sqrt_pi = 0.5641895835477563;

// Half-widths at which the bisections stop, and the upper end of the
// chi-square search.
const double z_epsilon = 1e-06;
const double chi_epsilon = 1e-06;
const double chi_max = 99999.0;

// A tail probability that the series' rounding (and poz's approximation
// error, about 1e-9) has carried above 1 is 1.
double at_most_one(double p) { return p > 1.0 ? 1.0 : p; }

}  // namespace

/* P(Z <= z) for a standard normal Z.  x below is P(|Z| < |z|), from a
 * polynomial in w = y * y for y = |z| / 2 < 1 and in u = y - 2 for
 * 1 <= y < 3; 1.0 for |z| >= 6. */
double poz(double z) {
    double x;
    if (z == 0.0) {
        x = 0.0;
    } else {
        double y = 0.5 * fabs(z);
        if (y >= 3.0) {
            x = 1.0;
        } else if (y < 1.0) {
            const double w = y * y;
            x = ((((((((0.000124818987 * w
                        - 0.001075204047) * w
                       + 0.005198775019) * w
                      - 0.019198292004) * w
                     + 0.059054035642) * w
                    - 0.151968751364) * w
                   + 0.319152932694) * w
                  - 0.5319230073) * w
                 + 0.797884560593) * y * 2.0;
        } else {
            const double u = y - 2.0;
            x = (((((((((((((-0.000045255659 * u
                             + 0.000152529290) * u
                            - 0.000019538132) * u
                           - 0.000676904986) * u
                          + 0.001390604284) * u
                         - 0.000794620820) * u
                        - 0.002034254874) * u
                       + 0.006549791214) * u
                      - 0.010557625006) * u
                     + 0.011630447319) * u
                    - 0.009279453341) * u
                   + 0.005353579108) * u
                  - 0.002141268741) * u
                 + 0.000535310849) * u
                + 0.999936657524;
        }
    }
    return z > 0.0 ? ((x + 1.0) * 0.5) : ((1.0 - x) * 0.5);
}

/* P(X >= x) for X chi-square with df degrees of freedom.  Even df start
 * from exp(-x/2), odd df from the two-sided normal tail, and the series
 * adds the terms for the remaining half-integers up to (df - 1) / 2.
 * 1.0 for x <= 0 or df < 1; not-a-number for an x that is not a number.
 * A sum above 1 (poz is good to about 1e-9) is returned as 1.0. */
double pochisq(double x, int df) {
    if (x <= 0.0 || df < 1) return 1.0;

    const double a = 0.5 * x;
    const bool even = (df == 2 * (df / 2));
    double y = 0.0;
    if (df > 1) y = (a > big_x) ? 0.0 : exp(-a);
    double s = even ? y : 2.0 * poz(-sqrt(x));
    if (df <= 2) return s;

    const double h = 0.5 * (df - 1.0);
    double z = even ? 1.0 : 0.5;
    if (a > big_x) {
        // Terms a^z e^-a / gamma(z + 1) summed through their logarithms,
        // e accumulating ln gamma(z + 1).
        double e = even ? 0.0 : log_sqrt_pi;
        const double c = log(a);
        while (z <= h) {
            e = e + log(z);
            const double t = c * z - a - e;
            s = s + ((t < -big_x) ? 0.0 : exp(t));
            z = z + 1.0;
        }
        return at_most_one(s);
    }
    double e = even ? 1.0 : i_sqrt_pi / sqrt(a);
    double c = 0.0;
    // Once a term has underflowed to 0 every later one is 0 and leaves c
    // as it is, so the loop stops there instead of running to h.
    while (z <= h && e != 0.0) {
        e = e * (a / z);
        c = c + e;
        z = z + 1.0;
    }
    return at_most_one(c * y + s);
}

/* The z with poz(z) = p, by bisection of [-6, 6] until the interval is no
 * wider than 1e-06 (24 halvings); 0.0 for p outside (0, 1). */
double critz(double p) {
    double minz = -z_max;
    double maxz = z_max;
    double zval = 0.0;
    if (p <= 0.0 || p >= 1.0) return 0.0;
    while (maxz - minz > z_epsilon) {
        if (poz(zval) > p)
            maxz = zval;
        else
            minz = zval;
        zval = (maxz + minz) * 0.5;
    }
    return zval;
}

/* The x with pochisq(x, df) = p, by bisection of [0, 99999] from a first
 * probe df / sqrt(p), which is not clamped to the interval; 99999.0 for
 * p <= 0, 0.0 for p >= 1. */
double critchi(double p, int df) {
    double minchisq = 0.0;
    double maxchisq = chi_max;
    if (p <= 0.0) return maxchisq;
    if (p >= 1.0) return 0.0;
    double chisqval = df / sqrt(p);
    while (maxchisq - minchisq > chi_epsilon) {
        if (pochisq(chisqval, df) < p)
            maxchisq = chisqval;
        else
            minchisq = chisqval;
        chisqval = (maxchisq + minchisq) * 0.5;
    }
    return chisqval;
}
