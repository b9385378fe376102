/*
 * table_pvalues.cpp - the results table's p-values on R's standalone math
 * library.  Each upper tail is taken as a natural logarithm from the
 * library (lower_tail = 0, log_p = 1), where it keeps full relative
 * precision far below the smallest double; p is its exponential (0 once it
 * underflows) and log10p is the logarithm divided by ln 10.
 */
#include "table_pvalues.h"

#include <cmath>
#include <limits>

#define MATHLIB_STANDALONE
#include <Rmath.h>

namespace dornel::report {

namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double ln_10 = 2.302585092994045684;
const double ln_2 = 0.6931471805599453094;

const TailProbability undefined{not_a_number, not_a_number};
const TailProbability certain{1.0, 0.0};

// The pair for a natural-log tail probability.
TailProbability from_log(double log_p) {
    return TailProbability{std::exp(log_p), log_p / ln_10};
}

}  // namespace

TailProbability chisq_upper(double statistic, double df) {
    if (std::isnan(statistic) || std::isnan(df)) {
        return undefined;
    }
    if (statistic <= 0.0) {
        return certain;
    }
    return from_log(pchisq(statistic, df, /*lower_tail=*/0, /*log_p=*/1));
}

TailProbability f_upper(double f, double df1, double df2) {
    if (std::isnan(f) || std::isnan(df1) || std::isnan(df2) || df1 <= 0.0 ||
        df2 <= 0.0) {
        return undefined;
    }
    if (f <= 0.0) {
        return certain;
    }
    return from_log(pf(f, df1, df2, /*lower_tail=*/0, /*log_p=*/1));
}

TailProbability t_two_sided(double t, double df) {
    if (std::isnan(t) || std::isnan(df) || df <= 0.0) {
        return undefined;
    }
    if (t == 0.0) {
        return certain;
    }
    if (std::isinf(t)) {
        return TailProbability{0.0, -std::numeric_limits<double>::infinity()};
    }
    // The lower tail at -|t| is the upper tail at |t|.  Doubled, it is at
    // most 1 in exact arithmetic; the cap keeps a last-bit rounding of the
    // library from putting p above 1.
    double log_p = ln_2 + pt(-std::fabs(t), df, /*lower_tail=*/1, /*log_p=*/1);
    if (log_p > 0.0) {
        log_p = 0.0;
    }
    return from_log(log_p);
}

TailProbability tail_from_log(double log_p) {
    if (std::isnan(log_p)) {
        return undefined;
    }
    return from_log(log_p);
}

TailProbability bonferroni(TailProbability p, int tests) {
    if (std::isnan(p.p) || std::isnan(p.log10p) || tests < 1) {
        return undefined;
    }
    double scaled = static_cast<double>(tests) * p.p;
    double log10_scaled = std::log10(static_cast<double>(tests)) + p.log10p;
    return TailProbability{scaled < 1.0 ? scaled : 1.0,
                           log10_scaled < 0.0 ? log10_scaled : 0.0};
}

}  // namespace dornel::report
