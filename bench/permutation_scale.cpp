// Speed of the permutation test at biobank scale, the straightforward path
// (the whole trait gathered, then the fast path over it) against the
// pieced one (the residuals permuted in place with their partners fetched
// ahead, the trait handed over a cache-sized piece at a time), in one run:
//   - milliseconds per permutation at 500,000 individuals and 30 variants
//     (3 CVs, 27 RVs; covariates age and sex) on one thread;
//   - the time of 10^6 permutations at 50,000 individuals and 30 variants
//     on 15 threads, the set carrying a true signal so that every
//     permutation runs (the stop set out of reach as well).
// Both paths must give the same F to the bit; the benchmark checks it on
// the draws it times.
//   cmake --build build --target bench_permutation_scale
//   build/bench/bench_permutation_scale [PERMUTATIONS_AT_500K] [PERMUTATIONS_AT_50K] [THREADS]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <random>
#include <vector>

#include "engine.h"
#include "permutation_paths.h"
#include "resampling.h"

namespace {

using Clock = std::chrono::steady_clock;
using dornel::resampling::DrawPath;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

dornel::GenotypeColumn counts_column(const std::vector<double> &v) {
    dornel::GenotypeColumn g;
    for (double x : v) g.counts.push_back((uint8_t)x);
    return g;
}

// n individuals: age (uniform 40-70, in days' precision) and sex (0/1) as
// covariates, 3 CVs (frequencies 0.1-0.4), 27 RVs (0.0005-0.005), the
// trait carrying age, sex, one CV and a third of the RVs.
dornel::Dataset make_set(int n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    dornel::Dataset d;
    d.nind = n;
    d.ncov = 2;
    d.ncv = 3;
    d.nrv = 27;
    d.covariates.assign(2, std::vector<double>(n));
    d.trait.resize(n);
    for (int i = 0; i < n; i++) {
        d.covariates[0][i] = floor((40.0 + 30.0 * unit(rng)) * 365.0) / 365.0;
        d.covariates[1][i] = unit(rng) < 0.5 ? 1.0 : 0.0;
        d.trait[i] = 0.02 * d.covariates[0][i] + 0.3 * d.covariates[1][i] + normal(rng);
    }
    auto genotypes = [&](double f) {
        std::vector<double> v(n);
        for (double &x : v) x = (double)((unit(rng) < f) + (unit(rng) < f));
        return v;
    };
    for (int v = 0; v < d.ncv; v++) {
        const std::vector<double> g = genotypes(0.1 + 0.3 * unit(rng));
        if (v == 0)
            for (int i = 0; i < n; i++) d.trait[i] += 0.1 * g[i];
        d.cvs.push_back(counts_column(g));
    }
    for (int r = 0; r < d.nrv; r++) {
        const std::vector<double> g = genotypes(0.0005 + 0.0045 * unit(rng));
        if (r % 3 == 0)
            for (int i = 0; i < n; i++) d.trait[i] += 0.5 * g[i];
        d.rvs.push_back(counts_column(g));
    }
    return d;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    const long long at_large = argc > 1 ? atoll(argv[1]) : 200;
    const long long at_small = argc > 2 ? atoll(argv[2]) : 1000000;
    const int threads = argc > 3 ? atoi(argv[3]) : 15;
    bool identical = true;

    {
        const int n = 500000;
        const dornel::Dataset d = make_set(n, 1);
        dornel::PermutationSettings settings;
        double ms[2];
        std::vector<double> f[2];
        const DrawPath paths[2] = {DrawPath::straightforward, DrawPath::pieced};
        for (int p = 0; p < 2; p++) {
            // A few draws first, outside the timing: the set-up of the fast
            // path (the designs' products and inverses) is not per permutation.
            dornel::resampling::resampled_statistics(d, settings, {}, 0, 2, paths[p]);
            const Clock::time_point start = Clock::now();
            f[p] = dornel::resampling::resampled_statistics(d, settings, {}, 0, at_large, paths[p]);
            const double whole = seconds_since(start);
            const Clock::time_point setup = Clock::now();
            dornel::resampling::resampled_statistics(d, settings, {}, 0, 0, paths[p]);
            const double setup_seconds = seconds_since(setup);
            ms[p] = 1e3 * (whole - setup_seconds) / (double)at_large;
        }
        identical = identical && same_bits(f[0], f[1]);
        printf("%d individuals x 30 variants (3 CVs, 27 RVs; age, sex), one thread, %lld "
               "permutations:\n",
               n, at_large);
        printf("  straightforward %.3f ms per permutation, pieced %.3f ms (%.2fx)\n", ms[0], ms[1],
               ms[0] / ms[1]);
    }
    {
        const int n = 50000;
        const dornel::Dataset d = make_set(n, 2);
        const dornel::RunResults run = dornel::run_analysis(d, threads);
        dornel::PermutationSettings settings;
        settings.max_permutations = at_small;
        settings.stop_exceedances = at_small + 1;
        double seconds[2];
        dornel::PermutationTest test[2];
        const DrawPath paths[2] = {DrawPath::straightforward, DrawPath::pieced};
        for (int p = 0; p < 2; p++) {
            const Clock::time_point start = Clock::now();
            test[p] = dornel::resampling::permutation_test_on(d, run, settings, {}, threads, paths[p]);
            seconds[p] = seconds_since(start);
        }
        identical = identical && test[0].permutations == test[1].permutations &&
                    test[0].exceedances == test[1].exceedances;
        printf("%d individuals x 30 variants, %lld permutations on %d threads (observed F %.4g, "
               "%lld exceedances):\n",
               n, at_small, threads, run.burden.f, test[1].exceedances);
        printf("  straightforward %.2f s, pieced %.2f s (%.2fx)\n", seconds[0], seconds[1],
               seconds[0] / seconds[1]);
    }
    printf("the two paths' F %s\n", identical ? "identical" : "DIFFER");
    return identical ? 0 : 1;
}
