// Calibration and power of the standard gene tests (BURDEN, SKAT, SKATO,
// ACATV, ACATO) beside the permutation p of the burden F of the data-chosen
// classes (BURDEN_F_PERM), on generated sets (calibration_sets.h):
//   bench/gene_tests_study.sh [quick]                   (builds and runs this)
//   build/bench/bench_gene_tests_study [NULL_SETS] [POWER_SETS] [POWER_B]
// (defaults 2,000 null sets per scenario, 200 power sets per scenario and a
// budget of B = 9,999 permutations for the power sets; the null sets take
// B = 100,000; R = 10 throughout).  The sets of a scenario run in parallel
// on the threads of OMP_NUM_THREADS, each set on one thread, so the tables
// do not depend on the thread count.
//
// Every set runs as `DORNELsnp_RV --results --permutations B` does: the
// analysis, the permutation test under the default null model (covariates
// and CVs) and the gene tests under the same null model.  ACATO is shown
// both without the permutation p (as without --permutations) and with it.
//
// Null: no RV affects the trait; n = 200 with Gaussian, t(3) and centred
// chi-square(1) errors, and n = 2,000 with Gaussian errors.  Printed: the
// fractions of p below 0.05, 0.01 and 0.001 with the exact binomial 99 %
// intervals of a calibrated test over that many sets; a value outside its
// interval is marked with *.
//
// Power: n = 2,000, Gaussian errors; one direction (every third RV +b),
// mixed directions (every third RV, signs alternating) and sparse (every
// tenth RV, +b), each without and with a CV effect (0.3 per allele of CV 1,
// RV alleles 5 times as frequent on its minor-allele haplotypes).  Printed:
// the fractions of p below 0.05, 0.001 and 2.5e-6, and ACATO's margin over
// the best of BURDEN, SKAT and SKATO.  A last column, not a row of the
// results table, combines SKATO as well (BURDEN, SKAT, SKATO, ACATV).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "calibration_sets.h"
#include "engine.h"
#include "gene_tests.h"
#include "resampling.h"
#include "thread_rule.h"

namespace {

using calibration::Error;
using calibration::fraction_below;
using calibration::RvEffects;
using calibration::SetModel;

struct Scenario {
    const char *name;
    SetModel model;
};

// The p-values of one set, in the order of kTests (NaN: NA).
// kAcato4 is not a row of the table: the Cauchy combination, equal weights,
// of BURDEN, SKAT, SKATO and ACATV, computed here to show what adding SKATO
// to ACATO would change.
enum Test { kBurden, kSkat, kSkato, kAcatv, kAcato, kAcatoPerm, kPerm, kAcato4, kTests };
const char *const kTestNames[kTests] = {"BURDEN", "SKAT", "SKATO", "ACATV", "ACATO",
                                        "ACATO with BURDEN_F_PERM", "BURDEN_F_PERM",
                                        "Cauchy of BURDEN, SKAT, SKATO, ACATV"};

// The Cauchy combination, equal weights, of the p-values that are not NaN:
// T the mean of tan((1/2 - p) pi), p = 1/2 - atan(T) / pi, both through
// their leading terms 1 / (p pi) and 1 / (T pi) in the far tail.
double cauchy_of(const std::vector<double> &ps) {
    double sum = 0.0;
    int m = 0;
    for (double p : ps) {
        if (isnan(p)) continue;
        sum += p < 1e-15 ? 1.0 / (p * M_PI) : tan((0.5 - p) * M_PI);
        m++;
    }
    if (m == 0) return std::numeric_limits<double>::quiet_NaN();
    const double t = sum / m;
    return t > 1e15 ? 1.0 / (t * M_PI) : 0.5 - atan(t) / M_PI;
}

double p_of(const dornel::GeneTestRow &row) {
    return row.computed ? row.p : std::numeric_limits<double>::quiet_NaN();
}

// Runs the scenario's sets on the threads; p[t][k] is test t's p of set k.
std::vector<std::vector<double>> run_scenario(const Scenario &s, int sets, long long budget,
                                              uint64_t seed_base, int threads) {
    std::vector<std::vector<double>> p(kTests, std::vector<double>(sets));
    std::atomic<int> next(0);
    dornel::run_workers(dornel::worker_count(threads, (size_t)sets), [&](int) {
        for (int k = next++; k < sets; k = next++) {
            const dornel::Dataset d = calibration::make_set(s.model, seed_base + (uint64_t)k);
            dornel::RunResults run = dornel::run_analysis(d, 1);
            const dornel::GeneTests plain =
                dornel::standard_gene_tests(d, dornel::NullModel::covariates_and_cvs, run, 1);
            dornel::PermutationSettings settings;
            settings.max_permutations = budget;
            settings.stop_exceedances = 10;
            settings.seed = seed_base * 7 + (uint64_t)k;
            run.permutation = dornel::permutation_test(d, run, settings, {}, 1);
            const dornel::GeneTests with_perm =
                dornel::standard_gene_tests(d, dornel::NullModel::covariates_and_cvs, run, 1);
            p[kBurden][k] = p_of(plain.burden);
            p[kSkat][k] = p_of(plain.skat);
            p[kSkato][k] = p_of(plain.skato);
            p[kAcatv][k] = p_of(plain.acatv);
            p[kAcato][k] = p_of(plain.acato);
            p[kAcatoPerm][k] = p_of(with_perm.acato);
            p[kPerm][k] = run.permutation.p;
            p[kAcato4][k] = cauchy_of({p[kBurden][k], p[kSkat][k], p[kSkato][k], p[kAcatv][k]});
        }
    });
    return p;
}

int count_na(const std::vector<double> &p) {
    return (int)std::count_if(p.begin(), p.end(), [](double v) { return isnan(v); });
}

void print_null_table(const char *name, const std::vector<std::vector<double>> &p, int sets) {
    const double levels[3] = {0.05, 0.01, 0.001};
    double low[3], high[3];
    for (int l = 0; l < 3; l++) calibration::binomial_interval(levels[l], sets, &low[l], &high[l]);
    printf("\n%s\n\n", name);
    printf("| test | sets | NA | below 0.05 | below 0.01 | below 0.001 |\n");
    printf("|---|---|---|---|---|---|\n");
    printf("| 99 %% interval | | |");
    for (int l = 0; l < 3; l++) printf(" %.4f-%.4f |", low[l], high[l]);
    printf("\n");
    for (int t = 0; t < kTests; t++) {
        printf("| %s | %d | %d |", kTestNames[t], sets, count_na(p[t]));
        for (int l = 0; l < 3; l++) {
            const double f = fraction_below(p[t], levels[l]);
            printf(" %.4f%s |", f, f < low[l] || f > high[l] ? " *" : "");
        }
        printf("\n");
    }
    fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    const int null_sets = argc > 1 ? atoi(argv[1]) : 2000;
    const int power_sets = argc > 2 ? atoi(argv[2]) : 200;
    const long long power_budget = argc > 3 ? atoll(argv[3]) : 9999;
    const long long null_budget = 100000;
    const int threads = dornel::analysis_threads();
    const auto start = std::chrono::steady_clock::now();

    printf("Gene tests beside BURDEN_F_PERM: %d null sets per scenario (B = %lld), %d power sets "
           "per scenario (B = %lld), R = 10, %d thread(s); null model of the covariates and CVs\n",
           null_sets, null_budget, power_sets, power_budget, threads);

    const Scenario nulls[] = {
        {"Null, Gaussian errors, n = 200", {200, Error::gaussian, 0.0, 1.0, 1.0, 1.0}},
        {"Null, t(3) errors, n = 200", {200, Error::t3, 0.0, 1.0, 1.0, 1.0}},
        {"Null, chi-square(1) errors, n = 200", {200, Error::chisq1, 0.0, 1.0, 1.0, 1.0}},
        {"Null, Gaussian errors, n = 2,000", {2000, Error::gaussian, 0.0, 1.0, 1.0, 1.0}},
    };
    if (null_sets > 0) {
        int number = 0;
        for (const Scenario &s : nulls) {
            number++;
            print_null_table(s.name, run_scenario(s, null_sets, null_budget, 1000003ULL * number, threads),
                             null_sets);
        }
    }
    if (power_sets <= 0) return 0;

    // Effects per allele; every third RV of 10 to 30 is causal (4 to 10),
    // every tenth in the sparse scenarios (1 to 3).
    const RvEffects one_way = {0.3, 3, false}, mixed = {0.35, 3, true}, sparse = {0.7, 10, false};
    const Scenario powers[] = {
        {"one direction, every third RV +0.3", {2000, Error::gaussian, 0.0, 1.0, 1.0, 1.0, one_way}},
        {"mixed directions, every third RV +-0.35", {2000, Error::gaussian, 0.0, 1.0, 1.0, 1.0, mixed}},
        {"sparse, every tenth RV +0.7", {2000, Error::gaussian, 0.0, 1.0, 1.0, 1.0, sparse}},
        {"one direction, with a CV effect", {2000, Error::gaussian, 0.3, 5.0, 1.0, 1.0, one_way}},
        {"mixed directions, with a CV effect", {2000, Error::gaussian, 0.3, 5.0, 1.0, 1.0, mixed}},
        {"sparse, with a CV effect", {2000, Error::gaussian, 0.3, 5.0, 1.0, 1.0, sparse}},
    };
    const int kPowers = sizeof powers / sizeof powers[0];
    std::vector<std::vector<std::vector<double>>> results;
    for (int s = 0; s < kPowers; s++)
        results.push_back(run_scenario(powers[s], power_sets, power_budget, 5000011ULL * (s + 1), threads));

    const double alphas[3] = {0.05, 1e-3, 2.5e-6};
    for (double alpha : alphas) {
        printf("\nPower at alpha %g (%d sets per scenario, n = 2,000)\n\n", alpha, power_sets);
        printf("| scenario |");
        for (int t = 0; t < kTests; t++) printf(" %s |", kTestNames[t]);
        printf(" ACATO - best of BURDEN, SKAT, SKATO |\n|---|");
        for (int t = 0; t <= kTests; t++) printf("---|");
        printf("\n");
        for (int s = 0; s < kPowers; s++) {
            std::vector<double> power(kTests);
            for (int t = 0; t < kTests; t++) power[t] = fraction_below(results[s][t], alpha);
            printf("| %s |", powers[s].name);
            for (int t = 0; t < kTests; t++) printf(" %.3f |", power[t]);
            const double best = std::max({power[kBurden], power[kSkat], power[kSkato]});
            printf(" %+.3f |\n", power[kAcato] - best);
        }
    }
    if (power_budget + 1 > 1.0 / 2.5e-6)
        printf("\nBURDEN_F_PERM can reach 2.5e-6 only when B + 1 > 400,000.\n");
    else
        printf("\nBURDEN_F_PERM cannot go below 1 / (B + 1) = %.3g: its power at 2.5e-6 is 0 by "
               "construction (B of at least 400,000 is needed to reach 2.5e-6).\n",
               1.0 / (power_budget + 1));
    printf("\n%.0f seconds\n",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
