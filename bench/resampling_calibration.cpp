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

#include "engine.h"
#include "resampling.h"
#include "thread_rule.h"
#include "xoshiro.h"

namespace {

using dornel::NullModel;
using dornel::Resampling;

enum class Error { gaussian, t3, chisq1 };

struct Scenario {
    const char *name;
    int n;
    Error error;
    double cv_effect;        // per allele of CV 1
    double ld_enrichment;    // RV alleles on CV 1 minor-allele haplotypes, times (1: none)
    double high_sd;          // error SD of group COV2 = 1 (1: equal variances)
    double group_enrichment;  // RV alleles in group COV2 = 1 against 0, times (1: none)
};

struct Method {
    const char *name;
    NullModel null_model;
    Resampling resampling;
    bool within_groups;  // --perm-within COV2
    bool rint;           // --trait-transform rint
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

dornel::GenotypeColumn counts_column(const std::vector<int> &g) {
    dornel::GenotypeColumn c;
    for (int v : g) c.counts.push_back((uint8_t)v);
    return c;
}

dornel::Dataset make_set(const Scenario &s, uint64_t seed) {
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
        d.trait[i] = 1.0 + 0.4 * d.covariates[0][i] + 0.3 * d.covariates[1][i] -
                     0.2 * d.covariates[2][i] + s.cv_effect * d.cvs[0].value(i) +
                     sd * rng.error(s.error);
    }
    return d;
}

// The exact binomial 99 % interval of the fraction below `level` of m
// p-values of a calibrated test: the 0.5 % and 99.5 % quantiles of
// Binomial(m, level) over m.
void binomial_interval(double level, int m, double *low, double *high) {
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

double fraction_below(const std::vector<double> &p, double level) {
    return (double)std::count_if(p.begin(), p.end(), [&](double v) { return v < level; }) /
           (double)p.size();
}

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
        {"null, Gaussian errors, n = 200", 200, Error::gaussian, 0.0, 1.0, 1.0, 1.0},
        {"null, t(3) errors, n = 200", 200, Error::t3, 0.0, 1.0, 1.0, 1.0},
        {"null, chi-square(1) errors, n = 200", 200, Error::chisq1, 0.0, 1.0, 1.0, 1.0},
        {"a CV with an effect (0.2 per allele), RV alleles 30 x as frequent on its minor-allele "
         "haplotypes, n = 500",
         500, Error::gaussian, 0.2, 30.0, 1.0, 1.0},
        {"error SD 3 against 1 by group, carriers 4 x in the high-variance group, n = 500", 500,
         Error::gaussian, 0.0, 1.0, 3.0, 4.0},
        {"error SD 3 against 1 by group, carriers 4 x in the low-variance group, n = 500", 500,
         Error::gaussian, 0.0, 1.0, 3.0, 0.25},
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
        binomial_interval(level, sets, &lo, &hi);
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
                const dornel::Dataset d = make_set(s, 1000003ULL * scenario_number + (uint64_t)k);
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
        if (s.cv_effect != 0.0) {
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
