/*
 * f_beta.cpp - F distribution and regularised incomplete beta function.
 *
 * F_Distribution maps P(F <= f) onto I_x(df1/2, df2/2) with
 * x = df1 f / (df2 + df1 f).  I_x(a, b) is worked out in extended
 * precision (long double): recurrence relations in a and b reduce it to a
 * case with both shape parameters above 1, or one equal to 1, and the
 * first is evaluated by the continued fraction of the incomplete beta
 * function (Abramowitz and Stegun 26.5.8) through its forward three-term
 * recurrences, switched to the symmetric form I_x(a, b) = 1 - I_1-x(b, a)
 * beyond x = (a - 1) / (a + b - 2), where it converges faster.
 */
#include <float.h>
#include <math.h>

#include "utilities.h"

static long double xBeta_Distribution(double xx, double aa, double bb);
static long double Beta_Continued_Fraction(long double x, long double a, long double b);

/* P(F <= f) for the F distribution with df1 and df2 degrees of freedom;
 * 0.0 for f <= 0.  Degrees of freedom that are not positive give the fixed
 * values of Beta_Distribution for the quotient they lead to (1.0 for
 * df2 = 0, 0.0 or 1.0 for a negative df2, 0.0 for df1 = 0). */
double F_Distribution(double f, int df1, int df2) {
    const double a = (double)df1 / 2.0;
    const double b = (double)df2 / 2.0;
    const double g = a * f;
    if (f <= 0.0) return 0.0;
    return Beta_Distribution(g / (b + g), a, b);
}

/* I_x(a, b), the regularised incomplete beta function.  x is checked
 * first: 0.0 for x <= 0, 1.0 for x >= 1, whatever a and b.  Then a shape
 * parameter that is not a positive finite number gives not-a-number (the
 * recurrences would divide by zero or not end); an x that is not a number
 * gives not-a-number.  Where B(a, b) falls below the normal long double
 * range (ln B below about -11355, as for a = b above about 8190) the
 * quotient that ends the continued fraction loses its precision and then
 * becomes 0 / 0, not a number.  A result is never outside [0, 1]. */
double Beta_Distribution(double x, double a, double b) {
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    if (!(a > 0.0 && a <= DBL_MAX) || !(b > 0.0 && b <= DBL_MAX)) return NAN;
    // The recurrences subtract nearly equal terms when a shape parameter is
    // tiny (b = 1e-321 next to a = 2), which can leave the result a few
    // rounding errors outside [0, 1]; it is brought back to the nearer end.
    const double value = (double)xBeta_Distribution(x, a, b);
    if (value < 0.0) return 0.0;
    if (value > 1.0) return 1.0;
    return value;
}

/* I_x(a, b) for 0 < x < 1 and positive a, b, in extended precision.  The
 * comparisons with 1 use the double shape parameters, and the shifted
 * parameters a + 1, b + 1 of the recursive calls are formed in double; the
 * recursion ends after at most three levels. */
static long double xBeta_Distribution(double xx, double aa, double bb) {
    const long double x = (long double)xx;
    const long double a = (long double)aa;
    const long double b = (long double)bb;

    // Both above 1: the continued fraction, directly up to its turning
    // point (a - 1) / (a + b - 2), in the symmetric form beyond.
    if (aa > 1.0 && bb > 1.0) {
        if (x <= (a - 1.0L) / (a + b - 2.0L))
            return Beta_Continued_Fraction(x, a, b);
        return 1.0L - Beta_Continued_Fraction(1.0L - x, b, a);
    }

    // Both below 1: I(a, b) = (a I(a + 1, b) + b I(a, b + 1)) / (a + b).
    if (aa < 1.0 && bb < 1.0)
        return (a * xBeta_Distribution(xx, aa + 1.0, bb) +
                b * xBeta_Distribution(xx, aa, bb + 1.0)) /
               (a + b);

    // One of them 1: closed forms.
    if (aa == 1.0) return 1.0L - powl(1.0L - x, b) / (b * xBeta_Function(a, b));
    if (bb == 1.0) return powl(x, a) / (a * xBeta_Function(a, b));

    // One below and one above 1: raise the small one by 1,
    // I(a, b) = I(a + 1, b) + x^a (1-x)^b / (a B(a, b)) and
    // I(a, b) = I(a, b + 1) - x^a (1-x)^b / (b B(a, b)).
    if (aa < 1.0)
        return xBeta_Distribution(xx, aa + 1.0, bb) +
               powl(x, a) * powl(1.0L - x, b) / (a * xBeta_Function(a, b));
    return xBeta_Distribution(xx, aa, bb + 1.0) -
           powl(x, a) * powl(1.0L - x, b) / (b * xBeta_Function(a, b));
}

/* I_x(a, b) = x^a (1-x)^b / (a B(a, b)) times the continued fraction
 * 1 / (1 + d1 / (1 + d2 / (1 + ...))), with
 * d(2m+1) = -(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1)) and
 * d(2m+2) = (m + 1)(b - m - 1) x / ((a + 2m + 1)(a + 2m + 2)).
 * Evaluated forward, one odd and one even step per pass, the numerators
 * and denominators rescaled when the denominator exceeds 1; the passes
 * stop when two successive even convergents agree to a relative eps. */
static long double Beta_Continued_Fraction(long double x, long double a, long double b) {
    static long double eps = 10.0L * LDBL_EPSILON;

    if (x == 0.0L) return 0.0L;

    // A2, B2: the numerator and denominator before the previous ones;
    // A1, B1: the previous ones; A, Bn: the current ones.
    long double A2 = 1.0L;
    long double A1 = 0.0L;
    long double B2 = 0.0L;
    long double B1 = 1.0L;
    long double d = 1.0L;
    long double A = A1 + d * A2;
    long double Bn = B1 + d * B2;
    // The two convergent slots, filled alternately.
    long double c1 = A / Bn;
    long double c2 = 0.0L;
    int m = 0;
    long double q = a;
    bool odd_pass = true;

    while (2.0L * fabsl(c2 - c1) > eps * fabsl(c2 + c1)) {
        A2 = A1;
        A1 = A;
        B2 = B1;
        B1 = Bn;

        // Odd coefficient d(2m+1).
        const long double p = a + m;
        d = (-p) * (p + b) * x / ((q + 1.0L) * q);
        A = d * A2 + A1;
        Bn = d * B2 + B1;

        if (fabsl(Bn) > 1.0L) {
            A2 = A1 / Bn;
            A1 = A / Bn;
            B2 = B1 / Bn;
            B1 = 1.0L;
        } else {
            A2 = A1;
            A1 = A;
            B2 = B1;
            B1 = Bn;
        }

        // Even coefficient d(2m+2), written with the new m = m + 1.
        m = m + 1;
        q = a + 2 * m;
        d = m * (b - m) * x / ((q - 1.0L) * q);
        A = d * A2 + A1;
        Bn = d * B2 + B1;

        if (odd_pass)
            c2 = A / Bn;
        else
            c1 = A / Bn;
        odd_pass = !odd_pass;
    }

    return expl(a * logl(x) + b * logl(1.0L - x) + logl(A / Bn)) / (a * xBeta_Function(a, b));
}
