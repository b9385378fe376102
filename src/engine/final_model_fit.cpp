/*
 * final_model_fit.cpp - the final combined model: the classes of the RV
 * scan (decisions.h) each add, when they have members, their burden score
 * (the genotypes summed in RV order from 0.0) as a design column beside
 * the RV scan's base columns, whose Gram rows it reuses.  One fit; each
 * coefficient gets its standard error, its t value and the p value of t^2
 * from the F distribution with 1 and n - q degrees of freedom.  The same
 * model without its burden scores is fitted as well, for the joint F test
 * of the burden terms.
 */
#include <math.h>

#include <algorithm>

#include "decisions.h"
#include "design_rules.h"
#include "engine_internal.h"
#include "formulas.h"
#include "stage_times.h"

namespace dornel {
namespace engine {

using kernels::padded;

namespace {

// The least-squares fit of the trait on the columns `active` of cols from
// their Gram elements and cross-products with the trait: coefficients =
// inverse times the cross-product, then the residual sum of squares over
// the individuals in order (fitted values summed over the columns in
// order from 0.0).  *fit holds the inversion; coef is empty when unsolved.
template <typename Gram>
std::vector<double> fit_columns(const Dataset &d, const std::vector<Column> &cols,
                                const std::vector<double> &cross, const Gram &gram, int width,
                                Fit *fit, double *rss_out) {
    for (int c = 0; c < width; c++) fit->active.push_back(c);
    solve_fit(fit, padded(width), gram);
    *rss_out = kNotANumber;
    if (!fit->solved) return {};
    const size_t n = (size_t)d.nind;
    const std::vector<int> &active = fit->active;
    const int q = (int)active.size();
    std::vector<double> coef(q);
    for (int i = 0; i < q; i++) {
        double s = 0.0;
        for (int c = 0; c < q; c++) s = s + fit->inverse[(size_t)i * q + c] * cross[active[c]];
        coef[i] = s;
    }
    double rss = 0.0;
    std::vector<double> block((size_t)q * kBlock), fitted(kBlock);
    for (size_t first = 0; first < n; first += kBlock) {
        const int len = (int)std::min<size_t>(kBlock, n - first);
        for (int c = 0; c < q; c++)
            column_values(cols[active[c]], first, len, 1, block.data() + (size_t)c * kBlock);
        std::fill(fitted.begin(), fitted.begin() + len, 0.0);
        for (int c = 0; c < q; c++) {
            const double *x = block.data() + (size_t)c * kBlock;
            for (int m = 0; m < len; m++) fitted[m] = fitted[m] + x[m] * coef[c];
        }
        const double *y = d.trait.data() + first;
        for (int m = 0; m < len; m++) {
            const double r = y[m] - fitted[m];
            rss = rss + r * r;
        }
    }
    *rss_out = rss;
    return coef;
}

}  // namespace

void final_model(const Dataset &d, const FinalInputs &in, StageClock *clock, RunResults *out) {
    const size_t n = (size_t)d.nind;
    const RvScan &scan = out->rv;
    const FinalDesign design = final_design((int)scan.positive.size(), (int)scan.negative.size());

    // Burden scores (design_rules.h): each individual's genotypes over the
    // class, in RV order from 0.0.
    const bool use_positive = design == FinalDesign::both || design == FinalDesign::positive_only;
    const bool use_negative = design == FinalDesign::both || design == FinalDesign::negative_only;
    const std::vector<double> positive_score =
        use_positive ? burden_scores(d.rvs, scan.positive, n) : std::vector<double>();
    const std::vector<double> negative_score =
        use_negative ? burden_scores(d.rvs, scan.negative, n) : std::vector<double>();

    // Final design columns: the RV scan's base columns, then the burden scores.
    std::vector<Column> cols = in.base;
    const int base_width = (int)in.base.size();
    if (use_positive) cols.push_back(values_column(positive_score));
    if (use_negative) cols.push_back(values_column(negative_score));
    const int width = (int)cols.size();
    const int p = width - 1;

    // Gram elements of the burden columns (each a sum over individuals in
    // order of the product of the two columns, from 0.0), and the
    // cross-products of every column with the trait.
    std::vector<double> burden_gram((size_t)width * width, 0.0);
    std::vector<double> cross(width, 0.0);
    {
        std::vector<double> block((size_t)width * kBlock);
        for (size_t first = 0; first < n; first += kBlock) {
            const int len = (int)std::min<size_t>(kBlock, n - first);
            for (int c = 0; c < width; c++)
                column_values(cols[c], first, len, 1, block.data() + (size_t)c * kBlock);
            const double *y = d.trait.data() + first;
            for (int c = 0; c < width; c++) {
                const double *x = block.data() + (size_t)c * kBlock;
                double s = cross[c];
                for (int m = 0; m < len; m++) s = s + x[m] * y[m];
                cross[c] = s;
                for (int b = std::max(c, base_width); b < width; b++) {
                    const double *z = block.data() + (size_t)b * kBlock;
                    double t = burden_gram[(size_t)c * width + b];
                    for (int m = 0; m < len; m++) t = t + x[m] * z[m];
                    burden_gram[(size_t)c * width + b] = t;
                }
            }
        }
    }
    auto gram = [&](int a, int b) {
        if (a > b) std::swap(a, b);
        if (b < base_width) return upper(in.gram, in.stride, a, b);
        return burden_gram[(size_t)a * width + b];
    };

    FinalModel &model = out->final_model;
    model.design = design;
    model.ncov = d.ncov;
    model.selected_cvs = (int)out->cv.selected.size();

    Fit fit;
    double rss = kNotANumber;
    const std::vector<double> coef = fit_columns(d, cols, cross, gram, width, &fit, &rss);
    model.failed_inversions = fit.messages;
    model.rss = rss;
    const int q = (int)fit.active.size();
    model.residual_df = d.nind - q;

    const Coefficient left_out = {false, 0.0, kNotANumber, kNotANumber, kNotANumber};
    model.coefficients.assign(p + 1, left_out);
    if (fit.solved) {
        const int df = model.residual_df;
        const double variance = rss / (double)df;
        std::vector<Coefficient> fitted(q);
        for (int i = 0; i < q; i++) {
            const double se = sqrt(fit.inverse[(size_t)i * q + i] * variance);
            fitted[i].estimate = coef[i];
            fitted[i].standard_error = se;
            fitted[i].tvalue = coef[i] / se;
        }
        for (int i = 0; i < q; i++) {
            const double t = fitted[i].tvalue;
            fitted[i].pvalue = 1.0 - F_Distribution(t * t, 1, df);
        }
        for (int c = 0; c < q; c++) model.coefficients[fit.active[c]] = fitted[c];
    } else {
        // Both inversions failed: the kept columns are not numbers, the
        // columns left out have estimate 0.
        const Coefficient unsolved = {true, kNotANumber, kNotANumber, kNotANumber, kNotANumber};
        for (int c : fit.active) model.coefficients[c] = unsolved;
    }

    // The model without the burden scores; without burden terms it is the
    // final model itself.
    if (width == base_width) {
        model.rss_without_burden = model.rss;
        model.residual_df_without_burden = model.residual_df;
    } else {
        Fit reduced;
        double reduced_rss = kNotANumber;
        fit_columns(d, cols, cross, gram, base_width, &reduced, &reduced_rss);
        model.rss_without_burden = reduced_rss;
        model.residual_df_without_burden = d.nind - (int)reduced.active.size();
    }

    BurdenTest &burden = out->burden;
    burden.df2 = model.residual_df;
    burden.df1 = model.residual_df_without_burden - model.residual_df;
    burden.f = burden_f(model.rss_without_burden - model.rss, model.rss, burden.df1, burden.df2);
    if (clock != nullptr) clock->mark("final", 0.0);
}

}  // namespace engine
}  // namespace dornel
