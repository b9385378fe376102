// Calibration of the resampling p-value of the burden F (BURDEN_F_PERM)
// under its null models and resampling schemes, on generated sets:
//   bench/resampling_calibration.sh [SETS] [B]          (builds and runs this)
//   build/bench/bench_resampling_calibration [SETS] [B] [R]
// (defaults 2,000 sets per scenario, B = 100,000, R = 10; the sets of a
// scenario run in parallel on the threads of OMP_NUM_THREADS, each test on
// one thread, so the tables do not depend on the thread count).
//
// Scenarios (no RV affects the trait in any of them):
//   - null, n = 200, with Gaussian, t(3) and centred chi-square(1) errors:
//     the trait depends on two covariates only;
//   - a CV with a true effect, n = 500: CV 1 adds 0.2 per allele, and the
//     RV alleles are 30 times as frequent on haplotypes that carry the
//     minor allele of CV 1 as on the others (linkage disequilibrium of
//     generated haplotypes); the screening misses CV 1 in about 40 % of the
//     sets, and the table shows those sets apart;
//   - group heteroscedasticity with carrier enrichment, n = 500: the error
//     SD is 3 in one group (COV2 = 1) and 1 in the other, and the RV alleles
//     are 4 times as frequent in the high-variance group (and, mirrored, in
//     the low-variance group).
// Each set: 3 covariates (COV1 and COV3 N(0, 1), COV2 a group of
// probability 1/2), 2 to 4 CVs (frequencies 0.1 to 0.4), 10 to 30 RVs
// (frequencies 0.005 to 0.02), the trait 1 + 0.4 COV1 + 0.3 COV2 - 0.2 COV3
// + error.  The tests: the permutation p under either null model, within
// the groups of COV2, with sign flips, and on the rank-based inverse
// normal transform of the trait.  Printed, per scenario and test: the fractions of p below 0.05,
// 0.01 and 0.001 with the exact binomial 99 % intervals of a calibrated
// test over that many sets, and the mean draws per set.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "calibration_sets.h"
#include "engine.h"
#include "resampling.h"
#include "thread_rule.h"

namespace {

using dornel::NullModel;
using dornel::Resampling;

using calibration::Error;
using calibration::fraction_below;

struct Scenario {
    const char *name;
    calibration::SetModel model;
};

struct Method {
    const char *name;
    NullModel null_model;
    Resampling resampling;
    bool within_groups;  // --perm-within COV2
    bool rint;           // --trait-transform rint
};

void print_row(const char *name, const std::vector<double> &p, double draws) {
    printf("| %s | %d |", name, (int)p.size());
    for (double level : {0.05, 0.01, 0.001}) printf(" %.4f |", fraction_below(p, level));
    if (draws >= 0)
        printf(" %.0f |\n", draws);
    else
        printf(" |\n");
}

}  // namespace

int main(int argc, char **argv) {
    const int sets = argc > 1 ? atoi(argv[1]) : 2000;
    const long long budget = argc > 2 ? atoll(argv[2]) : 100000;
    const long long stop = argc > 3 ? atoll(argv[3]) : 10;
    const int threads = dornel::analysis_threads();

    const Scenario scenarios[] = {
        {"null, Gaussian errors, n = 200", {200, Error::gaussian, 0.0, 1.0, 1.0, 1.0}},
        {"null, t(3) errors, n = 200", {200, Error::t3, 0.0, 1.0, 1.0, 1.0}},
        {"null, chi-square(1) errors, n = 200", {200, Error::chisq1, 0.0, 1.0, 1.0, 1.0}},
        {"a CV with an effect (0.2 per allele), RV alleles 30 x as frequent on its minor-allele "
         "haplotypes, n = 500",
         {500, Error::gaussian, 0.2, 30.0, 1.0, 1.0}},
        {"error SD 3 against 1 by group, carriers 4 x in the high-variance group, n = 500",
         {500, Error::gaussian, 0.0, 1.0, 3.0, 4.0}},
        {"error SD 3 against 1 by group, carriers 4 x in the low-variance group, n = 500",
         {500, Error::gaussian, 0.0, 1.0, 3.0, 0.25}},
    };
    const Method methods[] = {
        {"permute, null of covariates and CVs (default)", NullModel::covariates_and_cvs,
         Resampling::permute, false, false},
        {"permute, null of covariates (`--null-model covariates`)", NullModel::covariates,
         Resampling::permute, false, false},
        {"permute within COV2 (`--perm-within COV2`)", NullModel::covariates_and_cvs,
         Resampling::permute, true, false},
        {"sign flip (`--resample signflip`)", NullModel::covariates_and_cvs, Resampling::signflip,
         false, false},
        {"permute, trait transformed (`--trait-transform rint`)", NullModel::covariates_and_cvs,
         Resampling::permute, false, true},
    };
    const int kMethods = sizeof methods / sizeof methods[0];

    printf("Calibration of BURDEN_F_PERM: %d sets per scenario, B = %lld, R = %lld, %d thread(s)\n",
           sets, budget, stop, threads);
    printf("\nBinomial 99 %% intervals of a calibrated test over %d sets:", sets);
    for (double level : {0.05, 0.01, 0.001}) {
        double lo, hi;
        calibration::binomial_interval(level, sets, &lo, &hi);
        printf(" below %g: %.4f-%.4f;", level, lo, hi);
    }
    printf("\n");
    const auto start = std::chrono::steady_clock::now();
    int scenario_number = 0;
    for (const Scenario &s : scenarios) {
        scenario_number++;
        std::vector<std::vector<double>> p(kMethods, std::vector<double>(sets));
        std::vector<std::vector<long long>> draws(kMethods, std::vector<long long>(sets));
        std::vector<char> cv1_missed(sets, 0);
        std::atomic<int> next(0);
        dornel::run_workers(dornel::worker_count(threads, (size_t)sets), [&](int) {
            for (int k = next++; k < sets; k = next++) {
                const dornel::Dataset d = calibration::make_set(s.model, 1000003ULL * scenario_number + (uint64_t)k);
                const dornel::RunResults run = dornel::run_analysis(d, 1);
                dornel::Dataset transformed = d;
                transformed.trait = dornel::rank_inverse_normal(d.trait);
                const dornel::RunResults run_transformed = dornel::run_analysis(transformed, 1);
                const std::vector<int> &sel = run.cv.selected;
                cv1_missed[k] = std::find(sel.begin(), sel.end(), 1) == sel.end();
                const std::vector<int> groups = dornel::exchangeability_blocks(d.covariates[1], nullptr);
                for (int m = 0; m < kMethods; m++) {
                    dornel::PermutationSettings settings;
                    settings.max_permutations = budget;
                    settings.stop_exceedances = stop;
                    settings.seed = 7000000ULL * scenario_number + (uint64_t)k;
                    settings.null_model = methods[m].null_model;
                    settings.resampling = methods[m].resampling;
                    const dornel::PermutationTest t = dornel::permutation_test(
                        methods[m].rint ? transformed : d, methods[m].rint ? run_transformed : run,
                        settings, methods[m].within_groups ? groups : std::vector<int>(), 1);
                    p[m][k] = t.p;
                    draws[m][k] = t.permutations;
                }
            }
        });
        printf("\n%s\n\n", s.name);
        printf("| test | sets | below 0.05 | below 0.01 | below 0.001 | mean draws |\n");
        printf("|---|---|---|---|---|---|\n");
        for (int m = 0; m < kMethods; m++) {
            double total = 0.0;
            for (long long b : draws[m]) total += (double)b;
            print_row(methods[m].name, p[m], total / sets);
        }
        if (s.model.cv_effect != 0.0) {
            // The sets whose screening missed the causal CV.
            for (int m = 0; m < 2; m++) {
                std::vector<double> missed;
                for (int k = 0; k < sets; k++)
                    if (cv1_missed[k]) missed.push_back(p[m][k]);
                if (missed.empty()) continue;
                const std::string name = std::string(methods[m].name) + ", sets where the screen missed CV 1";
                print_row(name.c_str(), missed, -1.0);
            }
        }
        fflush(stdout);
    }
    printf("\n%.0f seconds\n",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
