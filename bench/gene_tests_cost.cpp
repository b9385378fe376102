// What the standard gene tests add to a set's run without permutations.
//   cmake --build build --target bench_gene_tests_cost
//   OMP_NUM_THREADS=1 build/bench/bench_gene_tests_cost [SAMPLES] [RVS] [EFFECT] [REPEATS]
// (defaults 50000 30 0 15).  Writes a set to a temporary folder: SAMPLES
// individuals, 3 covariates, 3 CVs (frequencies 0.05 to 0.5) and RVS RVs
// (0.001 to 0.01), the trait on the covariates and one CV and, with EFFECT
// not 0, on every third RV (+-EFFECT, alternating).  Then REPEATS times,
// as the program runs with --results: the run without the tests (reading
// readin.par and readin.ped, run_analysis, the report to /dev/null, the
// results table's text) and the tests alone (standard_gene_tests).  Prints
// the medians, the tests' median against the run's and against
// run_analysis alone, and the first repeat's ratio (cold caches and fresh
// allocations, as in a program that runs once).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "dataset.h"
#include "engine.h"
#include "gene_tests.h"
#include "input.h"
#include "report_writer.h"
#include "results_table.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool write_set(const std::string &dir, int n, int nrv, double effect) {
    std::mt19937_64 rng(20261224);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    const int ncov = 3, ncv = 3;
    std::vector<double> maf(ncv + nrv);
    for (int v = 0; v < ncv; v++) maf[v] = 0.05 + 0.45 * unit(rng);
    for (int r = 0; r < nrv; r++) maf[ncv + r] = 0.001 + 0.009 * unit(rng);
    FILE *par = fopen((dir + "/readin.par").c_str(), "w");
    FILE *ped = fopen((dir + "/readin.ped").c_str(), "w");
    if (par == nullptr || ped == nullptr) return false;
    fprintf(par, "%d %d %d %d\n", n, ncov, ncv, nrv);
    std::vector<double> cov(ncov);
    std::vector<int> g(ncv + nrv);
    for (int i = 0; i < n; i++) {
        double y = 1.0 + normal(rng);
        for (int c = 0; c < ncov; c++) {
            cov[c] = normal(rng);
            y += (c == 0 ? 0.4 : -0.1) * cov[c];
        }
        for (int v = 0; v < ncv + nrv; v++) g[v] = (unit(rng) < maf[v]) + (unit(rng) < maf[v]);
        y += 0.2 * g[0];
        for (int r = 0; r < nrv; r += 3) y += ((r / 3) % 2 == 0 ? effect : -effect) * g[ncv + r];
        fprintf(ped, "%d", i + 1);
        for (int c = 0; c < ncov; c++) fprintf(ped, " %.6f", cov[c]);
        fprintf(ped, " %.6f", y);
        for (int v : g) fprintf(ped, " %d", v);
        fputc('\n', ped);
    }
    return fclose(par) == 0 && fclose(ped) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    const int n = argc > 1 ? atoi(argv[1]) : 50000;
    const int nrv = argc > 2 ? atoi(argv[2]) : 30;
    const double effect = argc > 3 ? atof(argv[3]) : 0.0;
    const int repeats = argc > 4 ? atoi(argv[4]) : 15;
    char folder[] = "/tmp/dornel-gene-cost-XXXXXX";
    if (mkdtemp(folder) == nullptr || !write_set(folder, n, nrv, effect) || chdir(folder) != 0) {
        perror("bench_gene_tests_cost: cannot write the set");
        return 1;
    }
    if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
    const int threads = dornel::analysis_threads();
    std::vector<double> run_s, analysis_s, tests_s;
    dornel::GeneTests last;
    for (int k = 0; k < repeats; k++) {
        Clock::time_point start = Clock::now();
        dornel::Dataset data;
        const dornel::Counts counts = dornel::read_counts();
        dornel::read_dataset(counts.nind, counts.ncov, counts.ncv, counts.nrv, &data);
        const Clock::time_point analysis_start = Clock::now();
        dornel::RunResults run = dornel::run_analysis(data, threads);
        analysis_s.push_back(seconds_since(analysis_start));
        dornel::report::write_report(run);
        fflush(stdout);
        const std::string table = dornel::report::results_table_text(run);
        run_s.push_back(seconds_since(start));
        start = Clock::now();
        last = dornel::standard_gene_tests(data, dornel::NullModel::covariates_and_cvs, run, threads);
        tests_s.push_back(seconds_since(start));
        if (table.empty()) return 1;
    }
    for (const char *f : {"readin.par", "readin.ped"}) unlink(f);
    if (chdir("/") != 0 || rmdir(folder) != 0) perror(folder);

    fprintf(stderr,
            "%d individuals, 3 covariates, 3 CVs, %d RVs (%d tested), effect %g, %d thread(s), "
            "%d repeats\n",
            n, nrv, last.variants, effect, threads, repeats);
    fprintf(stderr, "  p-values: BURDEN %.3g  SKAT %.3g (%s)  SKATO %.3g  ACATV %.3g  ACATO %.3g\n",
            last.burden.p, last.skat.p, dornel::tail_method_name(last.skat.method), last.skato.p,
            last.acatv.p, last.acato.p);
    const double run = median(run_s), analysis = median(analysis_s), tests = median(tests_s);
    fprintf(stderr, "  run without the tests (read, analysis, report, table): %.2f ms\n", 1e3 * run);
    fprintf(stderr, "  of which run_analysis:                                 %.2f ms\n",
            1e3 * analysis);
    fprintf(stderr, "  the standard gene tests:                               %.2f ms\n", 1e3 * tests);
    fprintf(stderr, "  tests / run: %.3f   tests / run_analysis: %.3f   first repeat: %.3f\n",
            tests / run, tests / analysis, tests_s[0] / run_s[0]);
    return 0;
}
