/*
 * engine.cpp - the analysis run over the column store.
 *
 * For now the data set is laid out again as a row-pointer data matrix and
 * handed to the straightforward analyses.
 */
#include "engine.h"

#include <sched.h>
#include <stdlib.h>

#include <vector>

#include "analysis.h"
#include "utilities.h"
#include "work_storage.h"

namespace dornel {

int analysis_threads() {
    const char *setting = getenv("OMP_NUM_THREADS");
    if (setting != nullptr) {
        char *end = nullptr;
        const long n = strtol(setting, &end, 10);
        if (end != setting && n > 0 && n <= 4096) return (int)n;
    }
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

AnalysisResult run_analysis(const Dataset &d, int threads) {
    (void)threads;
    const int ncol = d.ncov + d.ncv + d.nrv + 2;
    utl::DoubleMatrix matrix(d.nind, ncol);
    utl::IntMatrix cv_count(1, 1);
    utl::IntMatrix cv_select(d.ncv, 1);
    double **data = matrix.get();
    for (int i = 0; i < d.nind; i++) {
        data[i][0] = 1.0;
        for (int c = 0; c < d.ncov; c++) data[i][c + 1] = d.covariates[c][i];
        data[i][d.ncov + 1] = d.trait[i];
        for (int v = 0; v < d.ncv; v++) data[i][d.ncov + 2 + v] = d.cvs[v].value(i);
        for (int r = 0; r < d.nrv; r++) data[i][d.ncov + d.ncv + 2 + r] = d.rvs[r].value(i);
    }
    CVs(d.nind, ncol, d.ncov, d.ncv, d.nrv, data, cv_count, cv_select);
    std::vector<int> positive(d.nrv), negative(d.nrv);
    rv_analysis(d.nind, ncol, d.ncov, d.ncv, d.nrv, data, cv_count, cv_select, positive.data(),
                negative.data());

    AnalysisResult result;
    for (int v = 0; v < d.ncv; v++)
        if (cv_select.get()[v][0] != 0) result.selected_cvs.push_back(v + 1);
    for (int r = 0; r < d.nrv; r++) {
        if (positive[r]) result.positive_rvs.push_back(r + 1);
        if (negative[r]) result.negative_rvs.push_back(r + 1);
    }
    return result;
}

}  // namespace dornel
