// Generated data sets of the engine's and the resampling tests: covariates
// N(0, 1), CVs with frequencies 0.05 to 0.5, RVs 0.005 to 0.055, the trait
// 2 + 0.3 per covariate + a CV effect on the first half of the CVs + RV
// effects of alternating sign + N(0, 1); features make the edge cases
// (columns of zeros, no carriers, dosages, a copied RV).
#ifndef TESTS_SUPPORT_GENERATED_DATASETS_H
#define TESTS_SUPPORT_GENERATED_DATASETS_H

#include <math.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "dataset.h"

namespace generated {

using dornel::Dataset;
using dornel::GenotypeColumn;

enum Feature : unsigned {
    kZeroCv = 1u << 0,          // CV 1 is zero for everyone
    kZeroCovariate = 1u << 1,   // covariate 1 is zero for everyone
    kNoCarriers = 1u << 2,      // every RV genotype is 0
    kDosages = 1u << 3,         // genotypes are dosages in [0, 2]
    kCopiedRv = 1u << 5,        // RV 2 equals RV 1
    kZeroRv = 1u << 6,          // RV 1 is zero for everyone
};

struct Shape {
    const char *name;
    int nind, ncov, ncv, nrv;
    double cv_effect, rv_effect;
    unsigned features;
};

inline GenotypeColumn column_of(const std::vector<double> &v) {
    GenotypeColumn g;
    for (double x : v)
        if (x != floor(x) || x < 0.0 || x > 255.0) g.compact = false;
    if (g.compact)
        for (double x : v) g.counts.push_back((uint8_t)x);
    else
        g.values = v;
    return g;
}

inline Dataset make_dataset(const Shape &s, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    auto genotype = [&](double f) { return (double)((unit(rng) < f) + (unit(rng) < f)); };
    Dataset d;
    d.nind = s.nind;
    d.ncov = s.ncov;
    d.ncv = s.ncv;
    d.nrv = s.nrv;
    std::vector<std::vector<double>> cov(s.ncov, std::vector<double>(s.nind));
    std::vector<std::vector<double>> cv(s.ncv, std::vector<double>(s.nind));
    std::vector<std::vector<double>> rv(s.nrv, std::vector<double>(s.nind));
    for (auto &c : cov)
        for (double &x : c) x = normal(rng);
    for (auto &c : cv) {
        const double f = 0.05 + 0.45 * unit(rng);
        for (double &x : c) x = genotype(f);
    }
    for (auto &c : rv) {
        const double f = 0.005 + 0.05 * unit(rng);
        for (double &x : c) x = genotype(f);
    }
    if (s.features & kDosages) {
        for (auto &c : cv)
            for (double &x : c) x = fmin(2.0, fmax(0.0, x + 0.25 * (unit(rng) - 0.5)));
        for (auto &c : rv)
            for (double &x : c)
                if (x > 0.0) x = fmin(2.0, x + 0.5 * unit(rng));
    }
    if ((s.features & kZeroCv) && s.ncv > 0) cv[0].assign(s.nind, 0.0);
    if ((s.features & kZeroCovariate) && s.ncov > 0) cov[0].assign(s.nind, 0.0);
    if (s.features & kNoCarriers)
        for (auto &c : rv) c.assign(s.nind, 0.0);
    if ((s.features & kCopiedRv) && s.nrv > 1) rv[1] = rv[0];
    if ((s.features & kZeroRv) && s.nrv > 0) rv[0].assign(s.nind, 0.0);
    d.trait.resize(s.nind);
    for (int i = 0; i < s.nind; i++) {
        double t = 2.0 + normal(rng);
        for (int c = 0; c < s.ncov; c++) t += 0.3 * cov[c][i];
        for (int v = 0; v < s.ncv / 2; v++) t += s.cv_effect * cv[v][i];
        for (int r = 0; r < s.nrv; r++) t += (r % 2 ? -1.0 : 1.0) * s.rv_effect * rv[r][i];
        d.trait.mutable_data()[i] = t;
    }
    d.covariates.assign(cov.begin(), cov.end());
    for (auto &c : cv) d.cvs.push_back(column_of(c));
    for (auto &c : rv) d.rvs.push_back(column_of(c));
    return d;
}

}  // namespace generated

#endif  // TESTS_SUPPORT_GENERATED_DATASETS_H
