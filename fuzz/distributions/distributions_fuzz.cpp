// Fuzz target of the distribution functions F_Distribution,
// Beta_Distribution, pochisq and normsinv over arbitrary doubles and
// degrees of freedom.
//   fuzz/run.sh distributions 60
// or, in a build configured by fuzz/run.sh:
//   build-fuzz/fuzz/fuzz_distributions -timeout=10 fuzz/distributions/corpus
//
// Input layout (missing bytes count as 0): x, a, b as doubles (bytes 0 to
// 23), df1 and df2 as 32-bit ints (bytes 24 to 31).  Every call must
// return, within the fuzzer's -timeout, either a probability in [0, 1], the
// documented fixed value, or not-a-number, and:
// - pochisq(x, df): 1.0 for x <= 0 or df < 1; with df 1 and 2 the closed
//   forms erfc(sqrt(x / 2)) and exp(-x / 2) (df within [-2^20, 2^20]);
// - F_Distribution(f, df1, df2): 0.0 for f <= 0, 1.0 for df2 = 0 and a
//   positive df1 and finite f; with df1 = 1 or 2 and df2 = 1 or 2 the
//   closed forms of those incomplete beta functions at the documented
//   quotient df1 f / (df2 + df1 f);
// - Beta_Distribution(x, a, b): 0.0 for x <= 0, 1.0 for x >= 1, not a
//   number for a shape parameter that is not positive and finite; for
//   x >= 0.5 (where 1 - x is exact) and moderate shapes the reflection
//   I_x(a, b) + I_1-x(b, a) = 1;
// - normsinv(p): errno EDOM and 0 outside [0, 1], ERANGE with -inf and
//   +inf at 0 and 1, errno 0 and a finite quantile inside, whose normal
//   probability (from erfc) is p within the approximation's stated
//   relative error of 1.15e-9 in the quantile.
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "utilities.h"

namespace {

[[noreturn]] void fault(const char *what, double x, double a, double b, int df1, int df2,
                        double result) {
    fprintf(stderr,
            "fuzz check failed: %s: x %.17g, a %.17g, b %.17g, df1 %d, df2 %d, result %.17g\n",
            what, x, a, b, df1, df2, result);
    abort();
}

bool probability_or_nan(double v) { return isnan(v) || (v >= 0.0 && v <= 1.0); }

// Agreement with a closed form within an absolute tolerance of a few
// hundred rounding errors.
bool close_to(double got, double want) { return fabs(got - want) <= 256 * DBL_EPSILON; }

void check_pochisq(double x, int df, double a, double b, int df2) {
    const double p = pochisq(x, df);
    if (isnan(x) && df >= 1) {
        if (!isnan(p)) fault("pochisq of not-a-number is a number", x, a, b, df, df2, p);
        return;
    }
    if (x <= 0.0 || df < 1) {
        if (p != 1.0) fault("pochisq fixed value 1.0", x, a, b, df, df2, p);
        return;
    }
    // For odd df the series divides by sqrt(x / 2), which is 0 for the
    // smallest subnormal x, and an infinite x makes the logarithmic terms
    // inf - inf: the documented algorithm then gives not a number.
    const bool nan_allowed = 0.5 * x == 0.0 || isinf(x);
    if (!(p >= 0.0 && p <= 1.0) && !(nan_allowed && isnan(p)))
        fault("pochisq outside [0, 1]", x, a, b, df, df2, p);
    // Closed forms: P(chi2_1 >= x) = erfc(sqrt(x / 2)); P(chi2_2 >= x) =
    // exp(-x / 2).  ACM 299's normal tail (ACM 209) is good to about 1e-9
    // absolute; its even case is exact apart from the cut-off below
    // exp(-20).
    if (df == 1 && !(fabs(p - erfc(sqrt(x / 2.0))) <= 1e-8))
        fault("pochisq with 1 degree of freedom", x, a, b, df, df2, p);
    if (df == 2 && !(fabs(p - exp(-x / 2.0)) <= 2.1e-9))
        fault("pochisq with 2 degrees of freedom", x, a, b, df, df2, p);
}

void check_f(double f, int df1, int df2, double a, double b) {
    const double p = F_Distribution(f, df1, df2);
    if (f <= 0.0) {
        if (p != 0.0) fault("F_Distribution fixed value 0.0", f, a, b, df1, df2, p);
        return;
    }
    if (!probability_or_nan(p)) fault("F_Distribution outside [0, 1]", f, a, b, df1, df2, p);
    // (df2 = 0 makes the quotient g / (0 + g) exactly 1, unless g =
    // df1 / 2 * f overflows, inf / inf, or underflows, 0 / 0.)
    const double g = df1 / 2.0 * f;
    if (df1 > 0 && df2 == 0 && isfinite(g) && g > 0.0 && p != 1.0)
        fault("F_Distribution with df2 0", f, a, b, df1, df2, p);
    if (!isfinite(f) || f > 1e300 || f < 1e-300) return;
    // Closed forms of the F distribution function for small degrees of
    // freedom, as functions of the documented quotient x = g / (b + g)
    // (which carries the rounding of x into 1 - x for large f): I_x(1/2,
    // 1/2) = (2 / pi) asin(sqrt(x)), I_x(1/2, 1) = sqrt(x), I_x(1, 1) = x,
    // I_x(1, 1/2) = 1 - sqrt(1 - x).
    const double x = g / (df2 / 2.0 + g);
    double want = NAN;
    // (For x >= 1/2, where 1 - x is exact, the arcsine is taken of the
    // complement: asin near 1 would magnify the rounding of sqrt(x).)
    if (df1 == 1 && df2 == 1)
        want = x < 0.5 ? 2.0 / M_PI * asin(sqrt(x)) : 1.0 - 2.0 / M_PI * asin(sqrt(1.0 - x));
    if (df1 == 1 && df2 == 2) want = sqrt(x);
    if (df1 == 2 && df2 == 2) want = x;
    if (df1 == 2 && df2 == 1) want = 1.0 - sqrt(1.0 - x);
    if (!isnan(want) && !close_to(p, want))
        fault("F_Distribution against its closed form", f, a, b, df1, df2, p);
}

void check_beta(double x, double a, double b, int df1, int df2) {
    const double p = Beta_Distribution(x, a, b);
    if (x <= 0.0 || x >= 1.0) {
        if (p != (x <= 0.0 ? 0.0 : 1.0)) fault("Beta_Distribution fixed value", x, a, b, df1, df2, p);
        return;
    }
    const bool shapes_ok = a > 0.0 && a <= DBL_MAX && b > 0.0 && b <= DBL_MAX;
    if (!shapes_ok) {
        if (!isnan(p)) fault("Beta_Distribution for a bad shape parameter", x, a, b, df1, df2, p);
        return;
    }
    if (!probability_or_nan(p)) fault("Beta_Distribution outside [0, 1]", x, a, b, df1, df2, p);
    if (x >= 0.5 && a >= 1e-3 && a <= 1e3 && b >= 1e-3 && b <= 1e3) {
        const double q = Beta_Distribution(1.0 - x, b, a);
        if (!(fabs(p + q - 1.0) <= 1e-12))
            fault("Beta_Distribution reflection", x, a, b, df1, df2, p);
    }
}

void check_normsinv(double p, double a, double b, int df1, int df2) {
    errno = 12345;
    const double z = normsinv(p);
    const int error = errno;
    if (p < 0.0 || p > 1.0) {
        if (z != 0.0 || error != EDOM) fault("normsinv outside [0, 1]", p, a, b, df1, df2, z);
        return;
    }
    if (p == 0.0 || p == 1.0) {
        if (error != ERANGE || z != (p == 0.0 ? -INFINITY : INFINITY))
            fault("normsinv at 0 or 1", p, a, b, df1, df2, z);
        return;
    }
    if (isnan(p)) {
        if (!isnan(z)) fault("normsinv of not-a-number is a number", p, a, b, df1, df2, z);
        return;
    }
    if (error != 0 || !isfinite(z)) fault("normsinv inside (0, 1)", p, a, b, df1, df2, z);
    // The tail probability on the side of z, against the one of p: a
    // relative error e in the quantile moves the tail probability by about
    // z^2 e relatively (z e near the centre).
    const double tail = 0.5 * erfc(fabs(z) / M_SQRT2);
    const double want = z < 0.0 ? p : 1.0 - p;
    const double bound = 2.3e-9 * fmax(1.0, z * z) * want + 4 * DBL_EPSILON;
    if (!(fabs(tail - want) <= bound)) fault("normsinv accuracy", p, a, b, df1, df2, z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t bytes[32] = {0};
    memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    double x, a, b;
    int32_t df1, df2;
    memcpy(&x, bytes, 8);
    memcpy(&a, bytes + 8, 8);
    memcpy(&b, bytes + 16, 8);
    memcpy(&df1, bytes + 24, 4);
    memcpy(&df2, bytes + 28, 4);

    // The series of pochisq has df / 2 terms, one logarithm and one
    // exponential each: about ten seconds at df = 2^31 - 1, so its degrees
    // of freedom are folded into [-2^20, 2^20] to keep every call short.
    check_pochisq(x, df1 % (1 << 20), a, b, df2);
    check_f(x, df1, df2, a, b);
    check_beta(x, a, b, df1, df2);
    check_normsinv(x, a, b, df1, df2);
    return 0;
}
