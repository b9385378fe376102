// Speed of the permutation test: on generated sets of 3,000 individuals
// with 3 covariates, 2 to 5 CVs and 10 to 50 RVs (rare: frequencies 0.001
// to 0.02), the time of one documented run of the analysis (run_analysis)
// and the time per permutation of permutation_test, every permutation run
// (the stop set out of reach), on the threads of OMP_NUM_THREADS.
//   cmake --build build --target bench_permutation_speed
//   OMP_NUM_THREADS=1 build/bench/bench_permutation_speed [SETS] [PERMUTATIONS]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "engine.h"
#include "permutations.h"

namespace {

using Clock = std::chrono::steady_clock;

dornel::GenotypeColumn counts_column(const std::vector<double> &v) {
    dornel::GenotypeColumn g;
    for (double x : v) g.counts.push_back((uint8_t)x);
    return g;
}

dornel::Dataset make_set(std::mt19937_64 &rng, int n) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> ncv_of(2, 5), nrv_of(10, 50);
    dornel::Dataset d;
    d.nind = n;
    d.ncov = 3;
    d.ncv = ncv_of(rng);
    d.nrv = nrv_of(rng);
    d.covariates.assign(3, std::vector<double>(n));
    d.trait.resize(n);
    for (int i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) d.covariates[c][i] = normal(rng);
        d.trait[i] = 1.0 + 0.4 * d.covariates[0][i] - 0.2 * d.covariates[1][i] + normal(rng);
    }
    auto genotypes = [&](double f) {
        std::vector<double> v(n);
        for (double &x : v) x = (double)((unit(rng) < f) + (unit(rng) < f));
        return v;
    };
    for (int v = 0; v < d.ncv; v++) d.cvs.push_back(counts_column(genotypes(0.05 + 0.45 * unit(rng))));
    for (int r = 0; r < d.nrv; r++) d.rvs.push_back(counts_column(genotypes(0.001 + 0.019 * unit(rng))));
    return d;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    const int sets = argc > 1 ? atoi(argv[1]) : 20;
    const long long permutations = argc > 2 ? atoll(argv[2]) : 5000;
    const int threads = dornel::analysis_threads();
    std::mt19937_64 rng(20261224);
    double run_seconds = 0.0, test_seconds = 0.0;
    long long run_permutations = 0;
    for (int s = 0; s < sets; s++) {
        const dornel::Dataset d = make_set(rng, 3000);
        Clock::time_point start = Clock::now();
        const dornel::RunResults run = dornel::run_analysis(d, threads);
        run_seconds += seconds_since(start);
        dornel::PermutationSettings settings;
        settings.max_permutations = permutations;
        settings.stop_exceedances = permutations + 1;  // every permutation runs
        start = Clock::now();
        const dornel::PermutationTest test = dornel::permutation_test(d, run, settings, threads);
        test_seconds += seconds_since(start);
        run_permutations += test.permutations;
    }
    printf("%d sets of 3000 individuals (3 covariates, 2-5 CVs, 10-50 RVs), %d thread(s)\n", sets,
           threads);
    printf("documented run of the analysis: %.3f ms per set\n", 1e3 * run_seconds / sets);
    printf("permutation test: %lld permutations, %.2f microseconds per permutation "
           "(set-up included)\n",
           run_permutations, 1e6 * test_seconds / (double)run_permutations);
    return 0;
}
