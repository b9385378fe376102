/*
 * final_model_fit.cpp - the final combined model: the RVs whose ratio
 * exceeds 1.25 are classed as positive (beta difference below 0) or
 * negative (above 0); each class that is not empty adds its burden score
 * (the genotypes summed in RV order from 0.0) as a design column beside
 * the RV scan's base columns, whose Gram rows it reuses.  One fit; each
 * coefficient is printed with its t value and the p value of t^2 from the
 * F distribution with 1 and n - q degrees of freedom.
 */
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "engine_internal.h"
#include "stage_times.h"

namespace dornel {
namespace engine {

using kernels::padded;

namespace {

struct CoefficientLine {
    double beta, tvalue, pvalue;
};

}  // namespace

void final_model(const Dataset &d, int k_selected, const FinalInputs &in, AnalysisResult *out) {
    const double threshold = 1.25;
    const int nrv = d.nrv;
    const size_t n = (size_t)d.nind;
    std::vector<int> positive(nrv), negative(nrv);
    int positive_count = 0, negative_count = 0;
    for (int r = 0; r < nrv; r++) {
        positive[r] = (in.ratio[r] > threshold && in.beta_diff[r] < 0.0) ? 1 : 0;
        negative[r] = (in.ratio[r] > threshold && in.beta_diff[r] > 0.0) ? 1 : 0;
        positive_count += positive[r];
        negative_count += negative[r];
        if (positive[r]) out->positive_rvs.push_back(r + 1);
        if (negative[r]) out->negative_rvs.push_back(r + 1);
    }

    // Burden scores: each individual's genotypes over the class, in RV order from 0.0.
    const bool use_positive = positive_count != 0;
    const bool use_negative = negative_count != 0;
    std::vector<double> positive_score(use_positive ? n : 0, 0.0);
    std::vector<double> negative_score(use_negative ? n : 0, 0.0);
    {
        std::vector<double> g(kBlock);
        for (int r = 0; r < nrv; r++) {
            if (!(positive[r] && use_positive) && !(negative[r] && use_negative)) continue;
            for (size_t first = 0; first < n; first += kBlock) {
                const int len = (int)std::min<size_t>(kBlock, n - first);
                column_values(genotype_column(d.rvs[r]), first, len, 1, g.data());
                for (int m = 0; m < len; m++) {
                    if (positive[r]) positive_score[first + m] = positive_score[first + m] + g[m];
                    if (negative[r]) negative_score[first + m] = negative_score[first + m] + g[m];
                }
            }
        }
    }

    static const char *const kHeadings[4][3] = {
        {"Final Combined Model Results ", "Positive & Negative RVs  ",
         "intercept, %d COVs, %d  CVs, Positive RVs, Negative RVs \n"},
        {"Final Combined model report ", "Positive RVs and no negative RVs ",
         "intercept, %d COVs , %d CVs, and Positive RVs \n"},
        {"Final Combined model report ", "Negative and no positive RVs ",
         "intercept,%d COVs, %d CVs, and Negative RVs \n"},
        {"Final Combined model report ", "No positive & No negative RVs ",
         "intercept, %d COVs, %d CVs \n"},
    };
    const int chosen = use_positive && use_negative ? 0 : use_positive ? 1 : use_negative ? 2 : 3;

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

    printf("\n");
    puts(kHeadings[chosen][0]);
    puts(kHeadings[chosen][1]);
    printf(kHeadings[chosen][2], d.ncov, k_selected);

    Fit fit;
    for (int c = 0; c < width; c++) fit.active.push_back(c);
    solve_fit(&fit, padded(width), gram);
    print_inversion_failures(fit.messages);

    std::vector<CoefficientLine> lines;
    if (fit.solved) {
        // Coefficients = inverse times the cross-product; then the fitted
        // values, residuals and their sum of squares.
        const std::vector<int> &active = fit.active;
        const int q = (int)active.size();
        std::vector<double> coef(q);
        for (int i = 0; i < q; i++) {
            double s = 0.0;
            for (int c = 0; c < q; c++) s = s + fit.inverse[(size_t)i * q + c] * cross[active[c]];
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
        const int df = d.nind - q;
        const double variance = rss / (double)df;
        std::vector<CoefficientLine> fitted_lines(q);
        for (int i = 0; i < q; i++) {
            const double se = sqrt(fit.inverse[(size_t)i * q + i] * variance);
            fitted_lines[i].beta = coef[i];
            fitted_lines[i].tvalue = coef[i] / se;
        }
        for (int i = 0; i < q; i++) {
            const double t = fitted_lines[i].tvalue;
            fitted_lines[i].pvalue = 1.0 - F_Distribution(t * t, 1, df);
        }
        if (fit.messages == 0) {
            lines = fitted_lines;
        } else {
            lines.assign(p + 1, {0.0, kNotANumber, kNotANumber});
            for (int c = 0; c < q; c++) lines[active[c]] = fitted_lines[c];
        }
    } else {
        // Both inversions failed: the kept columns print as not-a-number,
        // the columns left out as estimate 0.
        lines.assign(p + 1, {0.0, kNotANumber, kNotANumber});
        for (int c : fit.active) lines[c] = {kNotANumber, kNotANumber, kNotANumber};
    }
    for (const CoefficientLine &line : lines)
        printf("beta = %lf  , tvalue = %lf  , pvalue = %15.14f \n", line.beta, line.tvalue,
               line.pvalue);
    stage_mark("final", 0.0);
}

}  // namespace engine
}  // namespace dornel
