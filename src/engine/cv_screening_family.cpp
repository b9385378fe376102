/*
 * cv_screening_family.cpp - the CV screening as one family of models over
 * the intercept, the covariates and every CV: model 0 holds every column,
 * model v every column but CV v.  One Gram matrix of the columns gives
 * every model's normal matrix.  Each CV is tested by the likelihood ratio
 * 2 (full - reduced) against chi-square with one degree of freedom, its
 * p value multiplied by the number of CVs (Bonferroni, capped at 1); a CV
 * is selected when the adjusted value is below 0.05 (decisions.h).
 */
#include "decisions.h"
#include "engine_internal.h"
#include "stage_times.h"

namespace dornel {
namespace engine {

using kernels::padded;

void screen_cvs(const Dataset &d, int threads, const KernelSet &k, StageClock *clock,
                CvScreening *out) {
    double pairs = 0.0;
    Family fam;
    fam.base.push_back(Column());
    for (int c = 0; c < d.ncov; c++) fam.base.push_back(values_column(d.covariates[c]));
    for (int v = 0; v < d.ncv; v++) fam.base.push_back(genotype_column(d.cvs[v]));
    const int width = (int)fam.base.size();
    fam.stride = padded(width);
    fam.prefix = 1 + d.ncov;
    fam.y = d.trait.data();
    fam.n = (size_t)d.nind;

    const std::vector<double> gram = base_gram(fam, width, threads, k, &pairs);

    // Model 0 holds every column, model v + 1 all but CV v + 1.
    std::vector<Fit> fits(1 + d.ncv);
    for (int f = 0; f <= d.ncv; f++)
        for (int c = 0; c < width; c++)
            if (f == 0 || c != 1 + d.ncov + (f - 1)) fits[f].active.push_back(c);
    {
        const int workers = worker_count(threads, fits.size());
        run_workers(workers, [&](int w) {
            for (size_t f = w; f < fits.size(); f += workers)
                solve_fit(&fits[f], fam.stride,
                          [&](int a, int b) { return upper(gram, fam.stride, a, b); });
        });
    }
    pairs += coefficient_pass(fam, fits, threads, k);
    pairs += residual_pass(fam, fits, threads, k);

    const int n = d.nind;
    out->full_failed_inversions = fits[0].messages;
    out->full_loglik = fit_loglik(fits[0], n);
    out->tests.assign(d.ncv, CvTest());
    out->selected.clear();
    for (int i = 0; i < d.ncv; i++) {
        CvTest &test = out->tests[i];
        test.failed_inversions = fits[i + 1].messages;
        test.reduced_loglik = fit_loglik(fits[i + 1], n);
        test.statistic = 2.0 * (out->full_loglik - test.reduced_loglik);
        test.pvalue = pochisq(test.statistic, 1);
        test.adjusted = bonferroni_adjusted(test.pvalue, d.ncv);
        test.selected = cv_selected(test.adjusted);
        if (test.selected) out->selected.push_back(i + 1);
    }
    if (clock != nullptr) clock->mark("cv", pairs);
}

}  // namespace engine
}  // namespace dornel
