/*
 * trait_transform.cpp - the rank-based inverse normal transform of the
 * trait (resampling.h).
 *
 * Ranks 1 .. n by value, tied values sharing the mean of their ranks; each
 * rank r becomes the standard normal quantile at Blom's (r - 3/8) /
 * (n + 1/4) (Blom, Statistical Estimates and Transformed Beta-Variables,
 * 1958), from R's standalone math library (qnorm, Wichura's algorithm AS
 * 241, accurate to about 1e-16 relative).
 */
#include <algorithm>
#include <numeric>

#include "resampling.h"

#define MATHLIB_STANDALONE
#include <Rmath.h>

namespace dornel {

std::vector<double> rank_inverse_normal(const std::vector<double> &y) {
    const size_t n = y.size();
    std::vector<size_t> by_value(n);
    std::iota(by_value.begin(), by_value.end(), (size_t)0);
    std::stable_sort(by_value.begin(), by_value.end(),
                     [&](size_t a, size_t b) { return y[a] < y[b]; });
    std::vector<double> out(n);
    for (size_t first = 0; first < n;) {
        size_t last = first;
        while (last + 1 < n && y[by_value[last + 1]] == y[by_value[first]]) last++;
        const double rank = 0.5 * (double)(first + last) + 1.0;  // mean of ranks first+1 .. last+1
        const double q = qnorm((rank - 0.375) / ((double)n + 0.25), 0.0, 1.0, 1, 0);
        for (size_t k = first; k <= last; k++) out[by_value[k]] = q;
        first = last + 1;
    }
    return out;
}

}  // namespace dornel
