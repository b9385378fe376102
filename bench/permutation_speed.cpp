// Speed of the permutation test: on generated sets of 3,000 individuals
// with 3 covariates, 2 to 5 CVs and 10 to 50 RVs (rare: frequencies 0.001
// to 0.02), the time of one documented run of the analysis (run_analysis)
// and the time per permutation of permutation_test, every permutation run
// (the stop set out of reach), on the threads of OMP_NUM_THREADS.
//   cmake --build build --target bench_permutation_speed
//   OMP_NUM_THREADS=1 build/bench/bench_permutation_speed [SETS] [PERMUTATIONS]
// With OMP_NUM_THREADS far above the CPUs (1000, say) the time per
// permutation stays that of one thread per CPU: the workers share the
// engine's one pool of threads instead of starting threads for each block.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "engine.h"
#include "generated_sets.h"
#include "resampling.h"

namespace {

using Clock = std::chrono::steady_clock;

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
        const dornel::Dataset d = bench_sets::make_set(rng, 3000, 0.0);
        Clock::time_point start = Clock::now();
        const dornel::RunResults run = dornel::run_analysis(d, threads);
        run_seconds += seconds_since(start);
        dornel::PermutationSettings settings;
        settings.max_permutations = permutations;
        settings.stop_exceedances = permutations + 1;  // every permutation runs
        start = Clock::now();
        const dornel::PermutationTest test = dornel::permutation_test(d, run, settings, {}, threads);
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
