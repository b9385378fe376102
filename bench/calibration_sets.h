// Generated sets and tail summaries of the calibration and power studies
// (bench/resampling_calibration.cpp, bench/gene_tests_study.cpp).
//
// A set: 3 covariates (COV1 and COV3 N(0, 1), COV2 a group of probability
// 1/2), 2 to 4 CVs (frequencies 0.1 to 0.4), 10 to 30 RVs (frequencies
// 0.005 to 0.02), the trait 1 + 0.4 COV1 + 0.3 COV2 - 0.2 COV3 + a CV 1
// effect + the RV effects + error.  The error is Gaussian, t(3) or a
// centred chi-square(1), with SD `high_sd` (times the unit error) in group
// COV2 = 1; the RV alleles can be enriched on the haplotypes that carry CV
// 1's minor allele (linkage disequilibrium) and in group COV2 = 1, with the
// mean frequency kept.  A set depends only on its model and its seed.
#ifndef BENCH_CALIBRATION_SETS_H
#define BENCH_CALIBRATION_SETS_H

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "dataset.h"
#include "xoshiro.h"

namespace calibration {

enum class Error { gaussian, t3, chisq1 };

// The RVs with an effect: RV r (from 0) is causal when r % every == 0, with
// +effect, or with alternating signs over the causal RVs (+, -, +, ...).
struct RvEffects {
    double effect = 0.0;  // 0: no RV affects the trait
    int every = 3;
    bool alternate = false;
};

struct SetModel {
    int n;
    Error error;
    double cv_effect;         // per allele of CV 1
    double ld_enrichment;     // RV alleles on CV 1 minor-allele haplotypes, times (1: none)
    double high_sd;           // error SD of group COV2 = 1 (1: equal variances)
    double group_enrichment;  // RV alleles in group COV2 = 1 against 0, times (1: none)
    RvEffects rv = {};
};

// Uniform and normal deviates from xoshiro256** (Box-Muller, both values used).
class Random {
  public:
    explicit Random(uint64_t seed) : x_(seed) {}
    double unit() { return ((x_.next() >> 11) + 0.5) * 0x1.0p-53; }
    double normal() {
        if (have_) {
            have_ = false;
            return held_;
        }
        const double r = sqrt(-2.0 * log(unit())), a = 6.283185307179586 * unit();
        held_ = r * sin(a);
        have_ = true;
        return r * cos(a);
    }
    double error(Error kind) {
        if (kind == Error::gaussian) return normal();
        if (kind == Error::chisq1) {
            const double z = normal();
            return z * z - 1.0;
        }
        const double z = normal();
        double c = 0.0;
        for (int k = 0; k < 3; k++) {
            const double w = normal();
            c += w * w;
        }
        return z / sqrt(c / 3.0);
    }

  private:
    dornel::Xoshiro256 x_;
    bool have_ = false;
    double held_ = 0.0;
};

inline dornel::GenotypeColumn counts_column(const std::vector<int> &g) {
    dornel::GenotypeColumn c;
    for (int v : g) c.counts.push_back((uint8_t)v);
    return c;
}

inline dornel::Dataset make_set(const SetModel &s, uint64_t seed) {
    Random rng(seed);
    const int n = s.n;
    dornel::Dataset d;
    d.nind = n;
    d.ncov = 3;
    d.ncv = 2 + (int)(rng.unit() * 3);
    d.nrv = 10 + (int)(rng.unit() * 21);
    d.covariates.assign(3, std::vector<double>(n));
    for (int i = 0; i < n; i++) {
        d.covariates[0][i] = rng.normal();
        d.covariates[1][i] = rng.unit() < 0.5 ? 1.0 : 0.0;
        d.covariates[2][i] = rng.normal();
    }
    // CV haplotypes: two per individual.
    std::vector<std::vector<int>> cv_hap(d.ncv, std::vector<int>(2 * n));
    for (int v = 0; v < d.ncv; v++) {
        const double f = 0.1 + 0.3 * rng.unit();
        for (int h = 0; h < 2 * n; h++) cv_hap[v][h] = rng.unit() < f;
        std::vector<int> g(n);
        for (int i = 0; i < n; i++) g[i] = cv_hap[v][2 * i] + cv_hap[v][2 * i + 1];
        d.cvs.push_back(counts_column(g));
    }
    // RV alleles per haplotype: frequency q scaled by the LD and group
    // enrichments, normalised so that the mean frequency stays q.
    int cv1_minor = 0;
    for (int h = 0; h < 2 * n; h++) cv1_minor += cv_hap[0][h];
    const double f1 = (double)cv1_minor / (2.0 * n);
    const double ld0 = 1.0 / (f1 * s.ld_enrichment + 1.0 - f1), ld1 = s.ld_enrichment * ld0;
    const double g0 = 2.0 / (1.0 + s.group_enrichment), g1 = s.group_enrichment * g0;
    for (int r = 0; r < d.nrv; r++) {
        const double q = 0.005 + 0.015 * rng.unit();
        std::vector<int> g(n, 0);
        for (int i = 0; i < n; i++)
            for (int k = 0; k < 2; k++) {
                const double p = q * (cv_hap[0][2 * i + k] ? ld1 : ld0) *
                                 (d.covariates[1][i] != 0.0 ? g1 : g0);
                g[i] += rng.unit() < p;
            }
        d.rvs.push_back(counts_column(g));
    }
    d.trait.resize(n);
    for (int i = 0; i < n; i++) {
        const double sd = d.covariates[1][i] != 0.0 ? s.high_sd : 1.0;
        double rv_part = 0.0;
        if (s.rv.effect != 0.0)
            for (int r = 0, causal = 0; r < d.nrv; r += s.rv.every, causal++)
                rv_part += (s.rv.alternate && causal % 2 ? -s.rv.effect : s.rv.effect) *
                           d.rvs[r].value(i);
        d.trait[i] = 1.0 + 0.4 * d.covariates[0][i] + 0.3 * d.covariates[1][i] -
                     0.2 * d.covariates[2][i] + s.cv_effect * d.cvs[0].value(i) + rv_part +
                     sd * rng.error(s.error);
    }
    return d;
}

// The exact binomial 99 % interval of the fraction below `level` of m
// p-values of a calibrated test: the 0.5 % and 99.5 % quantiles of
// Binomial(m, level) over m.
inline void binomial_interval(double level, int m, double *low, double *high) {
    double cumulative = 0.0;
    *low = *high = -1.0;
    for (int k = 0; k <= m; k++) {
        const double log_pmf = lgamma(m + 1.0) - lgamma(k + 1.0) - lgamma(m - k + 1.0) +
                               k * log(level) + (m - k) * log1p(-level);
        cumulative += exp(log_pmf);
        if (*low < 0 && cumulative >= 0.005) *low = (double)k / m;
        if (*high < 0 && cumulative >= 0.995) {
            *high = (double)k / m;
            break;
        }
    }
}

// The fraction of p below level (a NaN counts as not below).
inline double fraction_below(const std::vector<double> &p, double level) {
    return (double)std::count_if(p.begin(), p.end(), [&](double v) { return v < level; }) /
           (double)p.size();
}

}  // namespace calibration

#endif  // BENCH_CALIBRATION_SETS_H
