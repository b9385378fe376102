// Generated sets of the permutation benchmarks: 3 covariates, 2 to 5 CVs
// (frequencies 0.05 to 0.5) and 10 to 50 RVs (0.001 to 0.02), the trait
// depending on two covariates and, with an effect, on a third of the RVs.
#ifndef BENCH_GENERATED_SETS_H
#define BENCH_GENERATED_SETS_H

#include <random>
#include <vector>

#include "dataset.h"

namespace bench_sets {

inline dornel::GenotypeColumn counts_column(const std::vector<double> &v) {
    dornel::GenotypeColumn g;
    for (double x : v) g.counts.push_back((uint8_t)x);
    return g;
}

// A set; effect 0 gives a null set, else a third of the RVs carry +-effect
// (alternating in sign).
inline dornel::Dataset make_set(std::mt19937_64 &rng, int n, double effect) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> ncv_of(2, 5), nrv_of(10, 50);
    dornel::Dataset d;
    d.nind = n;
    d.ncov = 3;
    d.ncv = ncv_of(rng);
    d.nrv = nrv_of(rng);
    std::vector<std::vector<double>> covariates(3, std::vector<double>(n));
    std::vector<double> trait(n);
    for (int i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) covariates[c][i] = normal(rng);
        trait[i] = 1.0 + 0.4 * covariates[0][i] - 0.2 * covariates[1][i] + normal(rng);
    }
    auto genotypes = [&](double f) {
        std::vector<double> v(n);
        for (double &x : v) x = (double)((unit(rng) < f) + (unit(rng) < f));
        return v;
    };
    for (int v = 0; v < d.ncv; v++) d.cvs.push_back(counts_column(genotypes(0.05 + 0.45 * unit(rng))));
    for (int r = 0; r < d.nrv; r++) {
        const std::vector<double> g = genotypes(0.001 + 0.019 * unit(rng));
        if (effect != 0.0 && r % 3 == 0) {
            const double beta = (r % 2 == 0 ? 1.0 : -1.0) * effect;
            for (int i = 0; i < n; i++) trait[i] += beta * g[i];
        }
        d.rvs.push_back(counts_column(g));
    }
    d.covariates.assign(covariates.begin(), covariates.end());
    d.trait = std::move(trait);
    return d;
}

}  // namespace bench_sets

#endif  // BENCH_GENERATED_SETS_H
