/*
 * engine_internal.h - what the files of the engine share (not part of its
 * interface, engine.h): design columns read in blocks of individuals, the
 * worker threads, one least-squares fit, a family of models with the
 * passes that fit it, and the three analyses of the run.
 */
#ifndef ENGINE_ENGINE_INTERNAL_H
#define ENGINE_ENGINE_INTERNAL_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <limits>
#include <vector>

#include "dataset.h"
#include "run_results.h"
#include "stage_times.h"
#include "kernels.h"
#include "thread_rule.h"
#include "utilities.h"
#include "work_storage.h"

namespace dornel {
namespace engine {

using kernels::KernelSet;

constexpr int kBlock = 64;  // individuals per streamed block (its rows stay in L1)
const double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// ---- design columns (design_columns.cpp) ------------------------------------

// A design column over all individuals: doubles, byte counts, or (both
// null) the intercept column of 1.0.
struct Column {
    const double *values = nullptr;
    const uint8_t *counts = nullptr;
};

Column values_column(const std::vector<double> &v);
Column genotype_column(const GenotypeColumn &g);

// Individuals first .. first + len - 1 of one column into out[m * step].
void column_values(const Column &col, size_t first, int len, int step, double *out);

// The block as dense rows of `stride` doubles; columns past cols.size() are 0.0.
void fill_dense(const std::vector<Column> &cols, size_t first, int len, int stride, double *out);

// ---- threads (thread_rule.h, work_split.cpp) ---------------------------------

// run_workers and worker_count: the run's one way of running workers
// (thread_rule.h).
using dornel::run_workers;
using dornel::worker_count;

// Bounds of `workers` contiguous ranges of units of about equal cost.
std::vector<int> split_by_cost(const std::vector<double> &cost, int workers);

// ---- one least-squares fit (least_squares.cpp) --------------------------------

// A model of a family: its design columns, inverse and sums.
struct Fit {
    std::vector<int> active;  // family columns of the design, ascending, 0 first
    int messages = 0;         // failed inversions that one LLH or BB call prints
    bool solved = false;      // false when the refit failed as well
    bool inverse_finite = true;
    bool coef_finite = true;
    std::vector<double> inverse;       // q x q, row-major, over the active columns
    std::vector<double> inverse_t;     // stride x stride: element (i, c) at [c * stride + i]
    std::vector<double> coefficients;  // stride, by family column; 0.0 outside the design
    double rss = 0.0;
};

// The test by which ludcmp fails: a row with no element of absolute value
// above 0 (zeros and values that are not numbers).
bool has_zero_row(double **a, int q);

// Normal matrix of fit->active from gram(a, b), inverted as LLH, BB and
// finalreg do it: when it has a zero row, one failure is counted and the
// fit goes on with the columns whose rows are not entirely zero; when that
// fails as well, a second failure is counted and the fit stays unsolved.
template <typename Gram>
void solve_fit(Fit *fit, int stride, const Gram &gram) {
    for (int attempt = 0; attempt < 2; attempt++) {
        const std::vector<int> &active = fit->active;
        const int q = (int)active.size();
        utl::DoubleMatrix normal(q, q);
        for (int i = 0; i < q; i++)
            for (int j = 0; j < q; j++) normal.get()[i][j] = gram(active[i], active[j]);
        if (has_zero_row(normal, q)) {
            fit->messages++;
            if (attempt == 1) return;
            std::vector<int> kept(1, active[0]);
            for (int j = 1; j < q; j++) {
                bool zero_row = true;
                for (int c = 0; c < q; c++)
                    if (normal.get()[j][c] != 0.0) zero_row = false;
                if (!zero_row) kept.push_back(active[j]);
            }
            fit->active = kept;
            continue;
        }
        utl::DoubleMatrix inverse(q, q);
        mat_inv(normal, inverse, q);
        fit->inverse.assign((size_t)q * q, 0.0);
        fit->inverse_t.assign((size_t)stride * stride, 0.0);
        fit->inverse_finite = true;
        for (int i = 0; i < q; i++)
            for (int c = 0; c < q; c++) {
                const double v = inverse.get()[i][c];
                fit->inverse[(size_t)i * q + c] = v;
                fit->inverse_t[(size_t)active[c] * stride + active[i]] = v;
                if (!std::isfinite(v)) fit->inverse_finite = false;
            }
        fit->coefficients.assign(stride, 0.0);
        fit->solved = true;
        return;
    }
}

// LLH of a solved fit: sigma2 = RSS / (n - 2) and the documented grouping.
double fit_loglik(const Fit &fit, int n);

// BB: the design's coefficients summed in order, divided by divisor.
double fit_mean_coefficient(const Fit &fit, int divisor);

// ---- a family of models and its passes (fitting_passes.cpp) -------------------

// What one thread keeps between calls of a family's extra column: the
// carrier status of the current block as doubles, and per model the place
// in its list of carriers (blocks come in ascending order).
struct ExtraState {
    size_t first = (size_t)-1;
    std::vector<double> status4;  // the status of each individual, four times
    std::vector<size_t> cursor;
};

// Models sharing base design columns (0 the intercept) and, optionally, one
// more column of each model's own at family column extra_column.
struct Family {
    std::vector<Column> base;
    int extra_column = -1;  // base.size(), or -1
    int prefix = 1;         // the intercept and the covariates, read densely where a
                            // kernel takes them so (the CV coefficient pass reads
                            // every column from its sparse rows)
    int stride = 0;         // padded family width
    const double *y = nullptr;
    size_t n = 0;
    // The own columns of four models (model[l] in lane l) over individuals
    // first .. first + len - 1, at out4[m * 4 + l]; the state is the calling
    // thread's own (see ExtraState).
    std::function<void(const int *model, size_t first, int len, double *out4,
                       struct ExtraState *state)>
        extra4;
};

// Coefficient pass of a family without an extra column (the CV screening),
// lanes across the coefficients of one model: for every solved fit,
// coefficient i = sum over individuals of projection(i, m) * y[m], with
// projection(i, m) = sum over the design columns of inverse(i, c) *
// design(m, c).  Returns the multiply-add pairs done.
double coefficient_pass(const Family &fam, std::vector<Fit> &fits, int threads,
                        const KernelSet &k);

// The coefficient pass with four models in the vector lanes, for a family
// with an extra column whose models all hold every family column (the RV
// scan): no lane is spent on padding the coefficients.
double coefficient_lane_pass(const Family &fam, std::vector<Fit> &fits, int threads,
                             const KernelSet &k);

// Residual pass: for every solved fit, RSS = sum over individuals of
// (y[m] - fitted(m))^2, fitted(m) = sum over the design columns of
// design(m, c) * coefficient(c).  Returns the pairs done.
double residual_pass(const Family &fam, std::vector<Fit> &fits, int threads, const KernelSet &k);

// Gram rows 0 .. rows - 1 of the family's base columns (upper triangle,
// row i from column i rounded down to a multiple of 4), stride x stride.
std::vector<double> base_gram(const Family &fam, int rows, int threads, const KernelSet &k,
                              double *pairs_out);

// Element (a, b) of a symmetric Gram matrix of which the upper triangle is held.
inline double upper(const std::vector<double> &gram, int stride, int a, int b) {
    return a <= b ? gram[(size_t)a * stride + b] : gram[(size_t)b * stride + a];
}

// ---- the analyses of the run -----------------------------------------------------

// The CV screening (cv_screening_family.cpp): every test and the selection.
// Marks the stage on *clock when it is given.
void screen_cvs(const Dataset &d, int threads, const KernelSet &k, StageClock *clock,
                CvScreening *out);

// What the RV scan hands to the final model.
struct FinalInputs {
    std::vector<Column> base;    // intercept, covariates, selected CVs
    std::vector<double> gram;    // their Gram rows, stride x stride
    int stride = 0;
};

// The RV scan (rv_scan_family.cpp) over the CVs that out->cv selected: the
// scan table and the classes into out->rv; then the final model.
void scan_rvs(const Dataset &d, int threads, const KernelSet &k, StageClock *clock,
              RunResults *out);

// The final combined model on the classes of out->rv (final_model_fit.cpp),
// with the joint test of its burden terms.
void final_model(const Dataset &d, const FinalInputs &in, StageClock *clock, RunResults *out);

}  // namespace engine
}  // namespace dornel

#endif  // ENGINE_ENGINE_INTERNAL_H
