/*
 * cauchy_combination.cpp - the Cauchy combination of p-values
 * (cauchy_combination.h).
 *
 * Method (Liu and Xie 2020, JASA 115, 393-402).  Each p-value is mapped to
 * a standard Cauchy quantile, tan((1/2 - p) pi) = 1 / tan(pi p); the
 * weighted mean T of those is again standard Cauchy under the null
 * hypothesis when the p-values are independent, and close to it in the
 * upper tail under any dependence, so that P(C > T) is the combined
 * p-value.  For small p, 1 / tan(pi p) = 1 / (pi p) - pi p / 3 + ..., so
 * that below p = 1e-15 the first term is exact in double and its
 * logarithm, -log(pi) - log p, carries p-values that underflow.
 */
#include "cauchy_combination.h"

#include <math.h>

#include <algorithm>
#include <vector>

namespace dornel {
namespace gene_tests {

namespace {

const double kPi = 3.14159265358979323846;
const double kLogTiny = -34.538776394910684;  // log(1e-15)

}  // namespace

Combined cauchy_combination(const std::vector<WeightedP> &ps) {
    if (ps.empty()) return {NAN, NAN, NAN};
    double total_weight = 0.0;
    for (const WeightedP &x : ps) {
        total_weight += x.weight;
        if (x.log_p == -INFINITY) return {INFINITY, 0.0, -INFINITY};  // a p of 0
    }
    // The terms of small p-values through their logarithms,
    // log(w / (pi p)); the others as they are.
    double rest = 0.0, largest_log = -INFINITY;
    std::vector<double> logs;
    for (const WeightedP &x : ps) {
        if (x.log_p < kLogTiny) {
            const double l = log(x.weight) - log(kPi) - x.log_p;
            logs.push_back(l);
            largest_log = std::max(largest_log, l);
        } else {
            rest += x.weight / tan(kPi * exp(x.log_p));
        }
    }
    if (!logs.empty() && largest_log > 690.0) {
        // T overflows double; the other terms (below 1e16 in size) do not
        // count beside it.
        double s = 0.0;
        for (double l : logs) s += exp(l - largest_log);
        const double log_t = largest_log + log(s) - log(total_weight);
        return {INFINITY, 0.0, -log(kPi) - log_t};
    }
    double t = rest;
    for (double l : logs) t += exp(l);
    t /= total_weight;
    const double p = t > 0.0 ? atan(1.0 / t) / kPi : 0.5 + atan(-t) / kPi;
    return {t, p, log(p)};
}

}  // namespace gene_tests
}  // namespace dornel
