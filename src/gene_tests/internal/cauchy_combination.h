/*
 * cauchy_combination.h - the Cauchy combination of p-values (Liu, Y. and
 * Xie, J. 2020, Cauchy combination test: a powerful test with analytic
 * p-value calculation under arbitrary dependency structures, Journal of
 * the American Statistical Association 115, 393-402), the combining step
 * of ACAT-V and ACAT-O (Liu, Y. et al. 2019, ACAT: a fast and powerful
 * p value combination method for rare-variant analysis in sequencing
 * studies, American Journal of Human Genetics 104, 410-421).
 */
#ifndef GENE_TESTS_CAUCHY_COMBINATION_H
#define GENE_TESTS_CAUCHY_COMBINATION_H

#include <vector>

namespace dornel {
namespace gene_tests {

// One p-value to combine, by its natural logarithm, and its weight (> 0).
struct WeightedP {
    double log_p;
    double weight;
};

struct Combined {
    double stat;   // T = sum_k w_k tan((1/2 - p_k) pi) / sum_k w_k
    double p;      // P(C > T), C standard Cauchy
    double log_p;  // its natural logarithm, finite where p underflows
};

/* Combines the p-values: T as above, tan((1/2 - p) pi) taken as
 * 1 / tan(pi p), and 1 / (pi p) for p below 1e-15 (where the two agree to
 * the last bit); p = atan(1 / T) / pi for T > 0, 1/2 + atan(-T) / pi else.
 * Where some p_k is below about 1e-300 the sum is formed on the log
 * scale and log p = -log(pi T), its value for such a T.  A p_k of 1
 * enters as 1 / tan(pi) in double, about -8.2e15: it pulls T far down,
 * as it does in exact arithmetic.  An empty list gives NaN. */
Combined cauchy_combination(const std::vector<WeightedP> &ps);

}  // namespace gene_tests
}  // namespace dornel

#endif  // GENE_TESTS_CAUCHY_COMBINATION_H
