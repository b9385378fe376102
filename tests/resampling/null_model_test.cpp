// The null models of the resampling tests.  The fit: fitted values plus
// residuals give the trait, the residuals are orthogonal to every null
// column, the fitted values agree with the normal equations solved by the
// library's inverse where the design has full rank, and a singular design
// (a CV entered twice, a constant covariate) gives the projection of the
// design without the redundant columns.  The Freedman-Lane property: with
// every CV in the null model, adding CV effects to the trait leaves every
// resampled burden F as it was; under the global null it does not.
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "generated_datasets.h"
#include "null_fit.h"
#include "permutation_model.h"
#include "resampling.h"
#include "utilities.h"
#include "work_storage.h"

namespace {

using namespace generated;
using dornel::NullModel;
using dornel::resampling::fit_null_model;
using dornel::resampling::NullFit;

// The null design's columns: intercept, covariates and (for the default
// null) the CVs.
std::vector<std::vector<double>> null_columns(const Dataset &d, NullModel model) {
    std::vector<std::vector<double>> cols(1, std::vector<double>(d.nind, 1.0));
    for (const auto &c : d.covariates) cols.push_back(c);
    if (model == NullModel::covariates_and_cvs)
        for (const GenotypeColumn &g : d.cvs) {
            std::vector<double> v(d.nind);
            for (int i = 0; i < d.nind; i++) v[i] = g.value(i);
            cols.push_back(v);
        }
    return cols;
}

// Fitted values by the normal equations, X (X'X)^-1 X'y, with mat_inv.
std::vector<double> normal_equations_fit(const std::vector<std::vector<double>> &cols,
                                         const std::vector<double> &y) {
    const int q = (int)cols.size(), n = (int)y.size();
    utl::DoubleMatrix xtx(q, q), inverse(q, q);
    std::vector<double> xty(q, 0.0);
    for (int a = 0; a < q; a++) {
        for (int i = 0; i < n; i++) xty[a] += cols[a][i] * y[i];
        for (int b = 0; b < q; b++) {
            double s = 0.0;
            for (int i = 0; i < n; i++) s += cols[a][i] * cols[b][i];
            xtx.get()[a][b] = s;
        }
    }
    EXPECT_EQ(mat_inv(xtx, inverse, q), 0);
    std::vector<double> coef(q, 0.0), fitted(n, 0.0);
    for (int a = 0; a < q; a++)
        for (int b = 0; b < q; b++) coef[a] += inverse.get()[a][b] * xty[b];
    for (int i = 0; i < n; i++)
        for (int a = 0; a < q; a++) fitted[i] += cols[a][i] * coef[a];
    return fitted;
}

double largest_difference(const std::vector<double> &a, const std::vector<double> &b) {
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); i++) worst = fmax(worst, fabs(a[i] - b[i]));
    return worst;
}

TEST(NullFit, IsTheLeastSquaresProjectionOfEitherNull) {
    const Dataset d = make_dataset({"fit", 150, 3, 4, 10, 0.6, 0.5, 0}, 17);
    for (NullModel model : {NullModel::covariates_and_cvs, NullModel::covariates}) {
        SCOPED_TRACE(dornel::null_model_name(model));
        const std::vector<std::vector<double>> cols = null_columns(d, model);
        const NullFit fit = fit_null_model(d, model, d.trait);
        EXPECT_EQ(fit.columns, (int)cols.size());
        EXPECT_EQ(fit.rank, (int)cols.size());
        for (int i = 0; i < d.nind; i++)
            EXPECT_NEAR(fit.fitted[i] + fit.residuals[i], d.trait[i], 1e-13);
        // Orthogonal residuals: X'e = 0 to rounding of the sums (|x| |y| 1e-13).
        double yy = 0.0;
        for (double v : d.trait) yy += v * v;
        for (const auto &x : cols) {
            double xe = 0.0, xx = 0.0;
            for (int i = 0; i < d.nind; i++) xe += x[i] * fit.residuals[i], xx += x[i] * x[i];
            EXPECT_LE(fabs(xe), 1e-13 * sqrt(xx * yy));
        }
        EXPECT_LE(largest_difference(fit.fitted, normal_equations_fit(cols, d.trait)), 1e-10);
    }
}

TEST(NullFit, PassesOverColumnsInTheSpanOfTheOthers) {
    Dataset d = make_dataset({"fit", 150, 3, 4, 10, 0.6, 0.5, 0}, 23);
    Dataset redundant = d;
    redundant.covariates[1].assign(d.nind, 5.0);  // a constant covariate
    redundant.cvs[2] = redundant.cvs[0];          // CV 3 a copy of CV 1
    // The same column space without them.
    Dataset reduced = d;
    reduced.ncov = 2;
    reduced.covariates.erase(reduced.covariates.begin() + 1);
    reduced.ncv = 3;
    reduced.cvs.erase(reduced.cvs.begin() + 2);
    const NullFit singular = fit_null_model(redundant, NullModel::covariates_and_cvs, d.trait);
    const NullFit plain = fit_null_model(reduced, NullModel::covariates_and_cvs, d.trait);
    EXPECT_EQ(singular.columns, 8);
    EXPECT_EQ(singular.rank, 6);
    EXPECT_EQ(plain.rank, 6);
    EXPECT_LE(largest_difference(singular.fitted, plain.fitted), 1e-10);
    EXPECT_LE(largest_difference(singular.fitted,
                                 normal_equations_fit(null_columns(reduced, NullModel::covariates_and_cvs),
                                                      d.trait)),
              1e-10);
}

// Adding b1 CV1 + b2 CV2 to the trait adds the same to the null model's
// fitted values and leaves its residuals, so every resampled trait moves by
// b1 CV1 + b2 CV2, which every model of the analysis holds once the CVs are
// selected: each resampled F stays as it was, to rounding (the draws are
// checked to select the same CVs).  Under the global null the residuals
// carry the CV effects and the resampled F change.
TEST(FreedmanLane, ResampledBurdenFIsInvariantToCvEffects) {
    const Dataset d = make_dataset({"cv effects", 300, 2, 4, 20, 1.0, 0.4, 0}, 31);
    Dataset shifted = d;
    for (int i = 0; i < d.nind; i++)
        shifted.trait[i] += 2.0 * d.cvs[0].value(i) + 1.0 * d.cvs[1].value(i);
    const dornel::RunResults observed = dornel::run_analysis(d, 1);
    const dornel::RunResults observed_shifted = dornel::run_analysis(shifted, 1);
    ASSERT_GT(observed.burden.df1, 0);
    EXPECT_LE(fabs(observed_shifted.burden.f - observed.burden.f), 1e-10 * observed.burden.f);

    const dornel::PermutationModel model(d);  // the designs are those of both
    const int kDraws = 60;
    for (dornel::Resampling scheme : {dornel::Resampling::permute, dornel::Resampling::signflip}) {
        SCOPED_TRACE(scheme == dornel::Resampling::permute ? "permute" : "signflip");
        dornel::PermutationSettings s;
        s.seed = 8;
        s.resampling = scheme;
        double worst = 0.0;
        int with_burden = 0;
        for (long long k = 0; k < kDraws; k++) {
            const std::vector<double> y = dornel::resampled_trait(d, s, {}, k);
            const std::vector<double> y_shifted = dornel::resampled_trait(shifted, s, {}, k);
            const dornel::PermutedOutcome a = model.evaluate(y.data());
            const dornel::PermutedOutcome b = model.evaluate(y_shifted.data());
            ASSERT_EQ(a.selected_cvs, b.selected_cvs) << "draw " << k;
            ASSERT_EQ(a.positive_rvs, b.positive_rvs) << "draw " << k;
            ASSERT_EQ(a.negative_rvs, b.negative_rvs) << "draw " << k;
            if (a.f > 0.0) {
                with_burden++;
                worst = fmax(worst, fabs(b.f - a.f) / a.f);
            } else {
                EXPECT_EQ(b.f, a.f);
            }
        }
        EXPECT_GT(with_burden, kDraws / 2);
        EXPECT_LE(worst, 1e-10);
        printf("largest relative change of a resampled F: %.3g\n", worst);

        // The global null: the same draws differ.
        s.null_model = NullModel::covariates;
        int changed = 0;
        for (long long k = 0; k < kDraws; k++) {
            const std::vector<double> y = dornel::resampled_trait(d, s, {}, k);
            const std::vector<double> y_shifted = dornel::resampled_trait(shifted, s, {}, k);
            const double fa = model.evaluate(y.data()).f, fb = model.evaluate(y_shifted.data()).f;
            changed += fabs(fb - fa) > 1e-3 * fmax(fa, fb);
        }
        EXPECT_GT(changed, kDraws / 2);
    }
}

}  // namespace
