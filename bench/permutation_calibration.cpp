// Calibration and power of the permutation p-value of the burden F.
//   cmake --build build --target bench_permutation_calibration
//   build/bench/bench_permutation_calibration [NULL_SETS] [POWER_SETS] [R] [NULL_MODEL]
// (NULL_MODEL cvs, the default, or covariates: the null model of the
// permutations, as --null-model sets it.)
//
// Null: sets of 3,000 individuals with 3 covariates, 2 to 5 CVs and 10 to
// 50 RVs (frequencies 0.001 to 0.02), the trait depending on two
// covariates only; the permutation test at B = 1e6 and R = 10 (or the R
// given).  The p-values R / b take discrete values: at R = 10 the median
// of a null scan lies between the attainable 10 / 20 and 10 / 19, so the
// inflation factor is 1.00 or 0.88 by which side the sample median falls;
// a larger R refines the grid.  Printed: the
// genomic inflation factor (the median of the chi-square(1) quantiles of
// 1 - p over that of chi-square(1), 0.4549) and the fractions of p below
// 0.05, 0.01 and 0.001 with their binomial 99 % intervals, for the
// permutation p, the nominal p of the burden F and the smallest nominal p
// of the burden terms; and the mean number of permutations a set took.
// Power: the same sets with a third of the RVs causal, effects of both
// signs; the fractions of sets below 0.05 and 0.001 for the permutation p,
// the nominal burden F, and a burden test of all RVs without selection
// (the t test of the summed RV genotypes beside the covariates).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine.h"
#include "generated_sets.h"
#include "resampling.h"
#include "utilities.h"

namespace {

// Two-sided p of the summed RV genotypes beside the intercept and the
// covariates (ordinary least squares, t test).
double all_rv_burden_p(const dornel::Dataset &d) {
    const int n = d.nind, q = 2 + d.ncov;
    std::vector<double> row(q), xtx((size_t)q * q, 0.0), xty(q, 0.0);
    auto fill = [&](int i) {
        row[0] = 1.0;
        for (int c = 0; c < d.ncov; c++) row[1 + c] = d.covariates[c][i];
        double s = 0.0;
        for (const dornel::GenotypeColumn &g : d.rvs) s += g.value(i);
        row[q - 1] = s;
    };
    for (int i = 0; i < n; i++) {
        fill(i);
        for (int a = 0; a < q; a++) {
            xty[a] += row[a] * d.trait[i];
            for (int b = 0; b < q; b++) xtx[(size_t)a * q + b] += row[a] * row[b];
        }
    }
    double **a = nullptr, **inv = nullptr;
    MemAlloc(q, q, &a, MEM_DOUBLE_MATRIX);
    MemAlloc(q, q, &inv, MEM_DOUBLE_MATRIX);
    for (int i = 0; i < q; i++)
        for (int j = 0; j < q; j++) a[i][j] = xtx[(size_t)i * q + j];
    const int failed = mat_inv(a, inv, q);
    std::vector<double> beta(q, 0.0);
    for (int i = 0; i < q; i++)
        for (int j = 0; j < q; j++) beta[i] += inv[i][j] * xty[j];
    double rss = 0.0;
    for (int i = 0; i < n; i++) {
        fill(i);
        double f = 0.0;
        for (int c = 0; c < q; c++) f += row[c] * beta[c];
        rss += (d.trait[i] - f) * (d.trait[i] - f);
    }
    const int df = n - q;
    const double t = beta[q - 1] / sqrt(inv[q - 1][q - 1] * rss / df);
    MemFree(q, &a, MEM_DOUBLE_MATRIX);
    MemFree(q, &inv, MEM_DOUBLE_MATRIX);
    if (failed != 0) return 1.0;
    return 1.0 - F_Distribution(t * t, 1, df);
}

// Nominal p of the final model's burden F, and the smallest nominal p of
// its burden coefficients (1 when there is no burden term).
void nominal_burden_p(const dornel::RunResults &run, double *f_p, double *smallest) {
    *f_p = 1.0;
    *smallest = 1.0;
    const dornel::BurdenTest &b = run.burden;
    if (b.df1 == 0) return;
    *f_p = 1.0 - F_Distribution(b.f, b.df1, b.df2);
    const std::vector<dornel::Coefficient> &c = run.final_model.coefficients;
    for (int k = 0; k < b.df1; k++) *smallest = std::min(*smallest, c[c.size() - 1 - k].pvalue);
}

struct Summary {
    std::vector<double> p;
    void add(double v) { p.push_back(v); }
    double fraction_below(double level) const {
        return (double)std::count_if(p.begin(), p.end(), [&](double v) { return v < level; }) /
               (double)p.size();
    }
    double inflation() const {
        std::vector<double> chi;
        for (double v : p) chi.push_back(critchi(std::min(1.0, std::max(v, 1e-300)), 1));
        std::sort(chi.begin(), chi.end());
        const size_t m = chi.size();
        const double median = m % 2 ? chi[m / 2] : 0.5 * (chi[m / 2 - 1] + chi[m / 2]);
        return median / 0.454936;
    }
};

// Binomial 99 % interval of a fraction at `level` over m sets (normal
// approximation, 2.576 standard errors).
void interval(double level, size_t m, double *low, double *high) {
    const double se = sqrt(level * (1.0 - level) / (double)m);
    *low = std::max(0.0, level - 2.576 * se);
    *high = level + 2.576 * se;
}

}  // namespace

int main(int argc, char **argv) {
    const int null_sets = argc > 1 ? atoi(argv[1]) : 1000;
    const int power_sets = argc > 2 ? atoi(argv[2]) : 300;
    const long long stop = argc > 3 ? atoll(argv[3]) : 10;
    dornel::NullModel null_model = dornel::NullModel::covariates_and_cvs;
    if (argc > 4 && !dornel::parse_null_model(argv[4], &null_model)) {
        fprintf(stderr, "NULL_MODEL is cvs or covariates\n");
        return 2;
    }
    const int threads = dornel::analysis_threads();
    std::mt19937_64 rng(7);

    Summary perm, nominal_f, nominal_min, perm_with_burden;
    long long permutations = 0;
    int without_burden = 0;
    for (int s = 0; s < null_sets; s++) {
        const dornel::Dataset d = bench_sets::make_set(rng, 3000, 0.0);
        const dornel::RunResults run = dornel::run_analysis(d, threads);
        dornel::PermutationSettings settings;
        settings.max_permutations = 1000000;
        settings.stop_exceedances = stop;
        settings.seed = 1000 + (uint64_t)s;
        settings.null_model = null_model;
        const dornel::PermutationTest test = dornel::permutation_test(d, run, settings, {}, threads);
        permutations += test.permutations;
        perm.add(test.p);
        if (run.burden.df1 == 0)
            without_burden++;
        else
            perm_with_burden.add(test.p);
        double f_p, smallest;
        nominal_burden_p(run, &f_p, &smallest);
        nominal_f.add(f_p);
        nominal_min.add(smallest);
    }
    printf("null: %d sets of 3000 individuals (3 covariates, 2-5 CVs, 10-50 RVs), B = 1e6, R = %lld, "
           "null model %s\n",
           null_sets, stop, dornel::null_model_name(null_model));
    printf("mean permutations per set: %.1f\n", (double)permutations / null_sets);
    printf("sets without a burden term (F = 0, p = 1): %d\n", without_burden);
    printf("%-34s %9s %9s %9s %9s\n", "p-value", "lambda", "< 0.05", "< 0.01", "< 0.001");
    const double levels[3] = {0.05, 0.01, 0.001};
    printf("%-34s %9s", "binomial 99 % interval", "0.9-1.1");
    for (double level : levels) {
        double lo, hi;
        interval(level, (size_t)null_sets, &lo, &hi);
        printf(" %4.4f-%.4f", lo, hi);
    }
    printf("\n");
    const struct {
        const char *name;
        const Summary *s;
    } rows[] = {{"permutation p of the burden F", &perm},
                {"  of the sets with a burden term", &perm_with_burden},
                {"nominal p of the burden F", &nominal_f},
                {"smallest nominal burden-term p", &nominal_min}};
    for (const auto &row : rows) {
        printf("%-34s %9.3f", row.name, row.s->inflation());
        for (double level : levels) printf(" %9.4f", row.s->fraction_below(level));
        printf("\n");
    }

    printf("\npower: %d sets, a third of the RVs causal with effects +-0.25 (alternating)\n",
           power_sets);
    Summary power_perm, power_nominal, power_all;
    for (int s = 0; s < power_sets; s++) {
        const dornel::Dataset d = bench_sets::make_set(rng, 3000, 0.25);
        const dornel::RunResults run = dornel::run_analysis(d, threads);
        dornel::PermutationSettings settings;
        settings.max_permutations = 9999;
        settings.stop_exceedances = 10;
        settings.seed = 5000 + (uint64_t)s;
        settings.null_model = null_model;
        power_perm.add(dornel::permutation_test(d, run, settings, {}, threads).p);
        double f_p, smallest;
        nominal_burden_p(run, &f_p, &smallest);
        power_nominal.add(f_p);
        power_all.add(all_rv_burden_p(d));
    }
    printf("%-44s %9s %9s\n", "test", "< 0.05", "< 0.001");
    const struct {
        const char *name;
        const Summary *s;
    } power_rows[] = {{"permutation p of the burden F (B = 9999)", &power_perm},
                      {"nominal burden F (not calibrated)", &power_nominal},
                      {"burden of all RVs, no selection (t test)", &power_all}};
    for (const auto &row : power_rows)
        printf("%-44s %9.3f %9.3f\n", row.name, row.s->fraction_below(0.05),
               row.s->fraction_below(0.001));
    return 0;
}
