/*
 * engine.cpp - the analysis run over the column store, with exact fast fits.
 *
 * The report is the one the straightforward analyses print (CVs, RRVs over
 * LLH, BB and finalreg), bit for bit; only the work is shared and
 * reordered where that leaves every documented sum as it is:
 *
 * - Models come in families that share design columns: the CV screening
 *   (the model on all covariates and CVs and each model without one CV),
 *   the RV scan (intercept, covariates and selected CVs, then the carrier
 *   status or the reduced status of one RV) and the final model.  Element
 *   (a, b) of a normal matrix is the sum over individuals in ascending
 *   order of columns a and b, so one Gram matrix per family gives every
 *   model's normal matrix; the RV scan adds one row per model.
 * - Each normal matrix is inverted by the library's mat_inv; a matrix with
 *   an entirely zero row is recognised before the call by the test of
 *   ludcmp, so that the failure message is printed by the run in report
 *   order, as often as LLH and BB print it, and the fit is made again on
 *   the columns whose rows are not zero (the minimum-norm refit).
 * - The projection is never stored: kernels.h streams blocks of
 *   individuals and adds each projection element times the trait to its
 *   coefficient; LLH and BB of one design share one fit.  The fitted
 *   values and the residual sum of squares follow in a second pass.
 * - A model's inverse is placed in the family's column layout with zeros
 *   for the columns it does not hold, so all models of a family read the
 *   same rows of design entries; zero entries are left out while the
 *   inverse (or the coefficients) are finite, and kept otherwise.
 * - Vector lanes hold independent sums: several coefficients of one model
 *   in the CV screening, the same coefficient of four models in the RV
 *   scan (whose models all have the same width).
 * - Threads take whole models (or whole coefficients of one model); a sum
 *   is never split, so the bytes do not depend on the thread count.
 */
#include "engine.h"

#include <math.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "kernels.h"
#include "stage_times.h"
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

namespace {

using kernels::CoefficientTask;
using kernels::KernelSet;
using kernels::SparseRows;
using kernels::padded;

constexpr int kBlock = 64;  // individuals per streamed block (its rows stay in L1)
const double kNotANumber = std::numeric_limits<double>::quiet_NaN();

void print_inversion_failures(int count) {
    for (int i = 0; i < count; i++) puts("\n mat_inv(): Matrix not invertible.\n");
}

// ---- design columns ---------------------------------------------------------

// A design column over all individuals: doubles, byte counts, or (both
// null) the intercept column of 1.0.
struct Column {
    const double *values = nullptr;
    const uint8_t *counts = nullptr;
};

Column values_column(const std::vector<double> &v) {
    Column c;
    c.values = v.data();
    return c;
}

Column genotype_column(const GenotypeColumn &g) {
    Column c;
    if (g.compact)
        c.counts = g.counts.data();
    else
        c.values = g.values.data();
    return c;
}

// Individuals first .. first + len - 1 of one column into out[m * step].
void column_values(const Column &col, size_t first, int len, int step, double *out) {
    if (col.values != nullptr) {
        for (int m = 0; m < len; m++) out[(size_t)m * step] = col.values[first + m];
    } else if (col.counts != nullptr) {
        for (int m = 0; m < len; m++) out[(size_t)m * step] = (double)col.counts[first + m];
    } else {
        for (int m = 0; m < len; m++) out[(size_t)m * step] = 1.0;
    }
}

// The block as dense rows of `stride` doubles; columns past cols.size() are 0.0.
void fill_dense(const std::vector<Column> &cols, size_t first, int len, int stride, double *out) {
    const int width = (int)cols.size();
    for (int c = 0; c < width; c++) column_values(cols[c], first, len, stride, out + c);
    for (int m = 0; m < len; m++)
        for (int c = width; c < stride; c++) out[(size_t)m * stride + c] = 0.0;
}

// ---- threads ----------------------------------------------------------------------

// Runs work(w) for w = 0 .. workers - 1, worker 0 on the calling thread.
// A worker whose thread cannot be started runs on the calling thread too:
// each worker's results are its own, so they do not depend on where it ran.
void run_workers(int workers, const std::function<void(int)> &work) {
    std::vector<std::thread> pool;
    std::vector<int> inline_workers(1, 0);
    for (int w = 1; w < workers; w++) {
        try {
            pool.emplace_back(work, w);
        } catch (const std::system_error &) {
            inline_workers.push_back(w);
        }
    }
    for (int w : inline_workers) work(w);
    for (std::thread &t : pool) t.join();
}

// Bounds of `workers` contiguous ranges of units of about equal cost.
std::vector<int> split_by_cost(const std::vector<double> &cost, int workers) {
    const int n = (int)cost.size();
    double total = 0.0;
    for (double c : cost) total += c;
    std::vector<int> bounds(workers + 1, n);
    bounds[0] = 0;
    double acc = 0.0;
    int w = 1;
    for (int u = 0; u < n && w < workers; u++) {
        acc += cost[u];
        while (w < workers && acc >= total * w / workers) bounds[w++] = u + 1;
    }
    return bounds;
}

int worker_count(int threads, size_t units) {
    return (int)std::max<size_t>(1, std::min<size_t>((size_t)std::max(threads, 1), units));
}

// ---- one least-squares fit ------------------------------------------------------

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
bool has_zero_row(double **a, int q) {
    for (int i = 0; i < q; i++) {
        double big = 0.0;
        for (int j = 0; j < q; j++) {
            const double t = fabs(a[i][j]);
            if (t > big) big = t;
        }
        if (big == 0.0) return true;
    }
    return false;
}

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

// After the coefficient pass: zeros outside the design, and whether the
// design's coefficients are finite.
void finish_coefficients(Fit *fit) {
    std::vector<double> kept(fit->coefficients.size(), 0.0);
    fit->coef_finite = true;
    for (int c : fit->active) {
        kept[c] = fit->coefficients[c];
        if (!std::isfinite(kept[c])) fit->coef_finite = false;
    }
    fit->coefficients = kept;
}

// LLH of a solved fit: sigma2 = RSS / (n - 2) and the documented grouping.
double fit_loglik(const Fit &fit, int n) {
    if (!fit.solved) return kNotANumber;
    const double rss = fit.rss;
    const double sigma2 = rss / (double)(n - 2);
    const double a = (double)n * (-0.5);
    const double c = log(6.28318);
    const double t = a * (log(sigma2) + c);
    return rss / (sigma2 * (-2.0)) + t;
}

// BB: the design's coefficients summed in order, divided by divisor.
double fit_mean_coefficient(const Fit &fit, int divisor) {
    if (!fit.solved) return kNotANumber;
    double sum = 0.0;
    for (int c : fit.active) sum = sum + fit.coefficients[c];
    return sum / (double)divisor;
}

// ---- a family of models -------------------------------------------------------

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

// Per-thread block buffers.
struct BlockBuffers {
    std::vector<double> dense;
    SparseRows sparse, full;
    explicit BlockBuffers(int stride) : dense((size_t)kBlock * stride) {}
};

// One worker's walk over the family's individuals, kBlock at a time, for
// its units u0 .. u1 - 1: each block is filled as dense rows of the base
// columns and turned into the row forms those units read (sparse rows,
// zeros left out, where unit_sparse(u) holds; full rows, zeros kept, where
// it does not), columns below first_dense staying dense; then
// visit(first, len, buffers) runs the units over the block.  A worker
// without units reads nothing.
template <typename UnitSparse, typename Visit>
void stream_blocks(const Family &fam, int u0, int u1, const UnitSparse &unit_sparse,
                   int first_dense, const Visit &visit) {
    if (u0 >= u1) return;
    bool need_sparse = false, need_full = false;
    for (int u = u0; u < u1; u++) (unit_sparse(u) ? need_sparse : need_full) = true;
    const int base_width = (int)fam.base.size();
    BlockBuffers buf(fam.stride);
    for (size_t first = 0; first < fam.n; first += kBlock) {
        const int len = (int)std::min<size_t>(kBlock, fam.n - first);
        fill_dense(fam.base, first, len, fam.stride, buf.dense.data());
        if (need_sparse)
            kernels::sparse_from_dense(buf.dense.data(), len, fam.stride, base_width, false,
                                       &buf.sparse, first_dense);
        if (need_full)
            kernels::sparse_from_dense(buf.dense.data(), len, fam.stride, base_width, true,
                                       &buf.full, first_dense);
        visit(first, len, (const BlockBuffers &)buf);
    }
}

// The multiply-add pairs of all workers, added in worker order.
double total_pairs(const std::vector<double> &pairs) {
    double total = 0.0;
    for (double p : pairs) total += p;
    return total;
}

// Coefficient pass of a family without an extra column (the CV screening),
// lanes across the coefficients of one model: for every solved fit,
// coefficient i = sum over individuals of projection(i, m) * y[m], with
// projection(i, m) = sum over the design columns of inverse(i, c) *
// design(m, c).  Returns the multiply-add pairs done.
double coefficient_pass(const Family &fam, std::vector<Fit> &fits, int threads,
                        const KernelSet &k) {
    struct Unit {
        int model[2];
        int ntasks;
        int first, width;
        bool sparse;
    };
    const int width_limit = kernels::kMaxWidth;
    const bool pair_models = fam.stride <= 24;
    std::vector<Unit> units;
    std::vector<double> cost;
    for (int mode = 0; mode < 2; mode++) {
        const bool sparse = mode == 0;
        std::vector<int> models;
        for (int f = 0; f < (int)fits.size(); f++)
            if (fits[f].solved && fits[f].inverse_finite == sparse) models.push_back(f);
        const int step = pair_models ? 2 : 1;
        for (size_t i = 0; i < models.size(); i += step) {
            const int ntasks = (pair_models && i + 1 < models.size()) ? 2 : 1;
            for (int first = 0; first < fam.stride; first += width_limit) {
                Unit u;
                u.model[0] = models[i];
                u.model[1] = ntasks == 2 ? models[i + 1] : models[i];
                u.ntasks = ntasks;
                u.first = first;
                u.width = std::min(width_limit, fam.stride - first);
                u.sparse = sparse;
                units.push_back(u);
                cost.push_back((double)u.width * ntasks * (sparse ? 1.0 : 2.0));
            }
        }
    }
    if (units.empty()) return 0.0;
    const int workers = worker_count(threads, units.size());
    const std::vector<int> bounds = split_by_cost(cost, workers);
    std::vector<double> pairs(workers, 0.0);

    run_workers(workers, [&](int w) {
        const int u0 = bounds[w], u1 = bounds[w + 1];
        double done = 0.0;
        // Every column from the sparse rows: the lanes run across coefficients.
        const auto unit_sparse = [&](int u) { return units[u].sparse; };
        stream_blocks(fam, u0, u1, unit_sparse, 0, [&](size_t first, int len,
                                                       const BlockBuffers &buf) {
            const double *y = fam.y + first;
            for (int u = u0; u < u1; u++) {
                const Unit &unit = units[u];
                CoefficientTask tasks[2];
                for (int t = 0; t < unit.ntasks; t++) {
                    Fit &fit = fits[unit.model[t]];
                    tasks[t].inverse_t = fit.inverse_t.data();
                    tasks[t].coefficients = fit.coefficients.data();
                    tasks[t].extra = nullptr;
                }
                const SparseRows &rows = unit.sparse ? buf.sparse : buf.full;
                k.coefficient_sums(rows, y, fam.stride, -1, unit.sparse, unit.first, unit.width,
                                   tasks, unit.ntasks);
                done += (double)rows.start[len] * unit.width * unit.ntasks;
            }
        });
        pairs[w] = done;
    });
    for (Fit &fit : fits)
        if (fit.solved) finish_coefficients(&fit);
    return total_pairs(pairs);
}

// Groups of four solved fits whose inverse (or coefficients) are all
// finite, or all not; a short group repeats its last model.
struct LaneGroup {
    int model[4];
    bool sparse;
};

std::vector<LaneGroup> lane_groups(const std::vector<Fit> &fits, bool by_inverse) {
    std::vector<LaneGroup> groups;
    for (int mode = 0; mode < 2; mode++) {
        const bool sparse = mode == 0;
        std::vector<int> models;
        for (int f = 0; f < (int)fits.size(); f++) {
            const bool finite = by_inverse ? fits[f].inverse_finite : fits[f].coef_finite;
            if (fits[f].solved && finite == sparse) models.push_back(f);
        }
        for (size_t i = 0; i < models.size(); i += 4) {
            LaneGroup g;
            for (int l = 0; l < 4; l++) g.model[l] = models[std::min(i + l, models.size() - 1)];
            g.sparse = sparse;
            groups.push_back(g);
        }
    }
    return groups;
}

// The coefficient pass with four models in the vector lanes, for a family
// with an extra column whose models all hold every family column (the RV
// scan): no lane is spent on padding the coefficients.
double coefficient_lane_pass(const Family &fam, std::vector<Fit> &fits, int threads,
                             const KernelSet &k) {
    const int q = fam.extra_column + 1;
    const int stride = fam.stride;
    const std::vector<LaneGroup> groups = lane_groups(fits, true);
    if (groups.empty()) return 0.0;
    std::vector<std::vector<double>> inverse4(groups.size()), coef4(groups.size());
    for (size_t g = 0; g < groups.size(); g++) {
        inverse4[g].assign((size_t)q * q * 4, 0.0);
        coef4[g].assign((size_t)q * 4, 0.0);
        for (int l = 0; l < 4; l++) {
            const Fit &fit = fits[groups[g].model[l]];
            for (int c = 0; c < q; c++)
                for (int i = 0; i < q; i++)
                    inverse4[g][((size_t)c * q + i) * 4 + l] = fit.inverse_t[(size_t)c * stride + i];
        }
    }
    const int chunks = (q + kernels::kMaxLaneRows - 1) / kernels::kMaxLaneRows;
    struct Unit {
        int group, first, count;
    };
    std::vector<Unit> units;
    std::vector<double> cost;
    for (size_t g = 0; g < groups.size(); g++)
        for (int c = 0; c < chunks; c++) {
            const int first = q * c / chunks, last = q * (c + 1) / chunks;
            units.push_back({(int)g, first, last - first});
            cost.push_back((double)(last - first) * (groups[g].sparse ? 1.0 : 2.0));
        }
    const int workers = worker_count(threads, units.size());
    const std::vector<int> bounds = split_by_cost(cost, workers);
    std::vector<double> pairs(workers, 0.0);

    run_workers(workers, [&](int w) {
        const int u0 = bounds[w], u1 = bounds[w + 1];
        ExtraState state;
        std::vector<double> extra4((size_t)kBlock * 4);
        double done = 0.0;
        const auto unit_sparse = [&](int u) { return groups[units[u].group].sparse; };
        stream_blocks(fam, u0, u1, unit_sparse, fam.prefix, [&](size_t first, int len,
                                                                const BlockBuffers &buf) {
            const double *y = fam.y + first;
            int filled = -1;  // group whose extra columns extra4 holds
            for (int u = u0; u < u1; u++) {
                const Unit &unit = units[u];
                const LaneGroup &group = groups[unit.group];
                if (filled != unit.group) {
                    fam.extra4(group.model, first, len, extra4.data(), &state);
                    filled = unit.group;
                }
                const SparseRows &rows = group.sparse ? buf.sparse : buf.full;
                k.coefficient_lanes(rows, buf.dense.data(), stride, fam.prefix, y, q,
                                    fam.extra_column, unit.first, unit.count,
                                    inverse4[unit.group].data(), extra4.data(),
                                    coef4[unit.group].data());
                done += (double)(rows.start[len] + (size_t)len * (fam.prefix + 1)) * unit.count * 4;
            }
        });
        pairs[w] = done;
    });
    for (size_t g = 0; g < groups.size(); g++)
        for (int l = 0; l < 4; l++) {
            Fit &fit = fits[groups[g].model[l]];
            for (int i = 0; i < q; i++) fit.coefficients[i] = coef4[g][(size_t)i * 4 + l];
        }
    for (Fit &fit : fits)
        if (fit.solved) finish_coefficients(&fit);
    return total_pairs(pairs);
}

// Residual pass: for every solved fit, RSS = sum over individuals of
// (y[m] - fitted(m))^2, fitted(m) = sum over the design columns of
// design(m, c) * coefficient(c).  Returns the pairs done.
double residual_pass(const Family &fam, std::vector<Fit> &fits, int threads, const KernelSet &k) {
    const std::vector<LaneGroup> groups = lane_groups(fits, false);
    if (groups.empty()) return 0.0;
    // Coefficients of each group by column, four lanes.
    const int stride = fam.stride;
    std::vector<std::vector<double>> coef4(groups.size(), std::vector<double>((size_t)stride * 4));
    std::vector<std::vector<double>> rss4(groups.size(), std::vector<double>(4, 0.0));
    for (size_t g = 0; g < groups.size(); g++)
        for (int l = 0; l < 4; l++)
            for (int c = 0; c < stride; c++)
                coef4[g][(size_t)c * 4 + l] = fits[groups[g].model[l]].coefficients[c];

    // Units of up to four groups of one mode.
    struct Unit {
        int first, count;
        bool sparse;
    };
    std::vector<Unit> units;
    std::vector<double> cost;
    // Up to four groups per unit (four independent sums per lane), fewer when
    // that leaves threads without work.
    const size_t per_unit =
        std::max<size_t>(1, std::min<size_t>(4, groups.size() / (size_t)std::max(threads, 1)));
    for (size_t g = 0; g < groups.size();) {
        size_t e = g + 1;
        while (e < groups.size() && e - g < per_unit && groups[e].sparse == groups[g].sparse) e++;
        units.push_back({(int)g, (int)(e - g), groups[g].sparse});
        cost.push_back((double)(e - g) * (groups[g].sparse ? 1.0 : 2.0));
        g = e;
    }
    const int workers = worker_count(threads, units.size());
    const std::vector<int> bounds = split_by_cost(cost, workers);
    std::vector<double> pairs(workers, 0.0);

    run_workers(workers, [&](int w) {
        const int u0 = bounds[w], u1 = bounds[w + 1];
        ExtraState state;
        std::vector<std::vector<double>> extra4(4, std::vector<double>((size_t)kBlock * 4));
        double done = 0.0;
        const auto unit_sparse = [&](int u) { return units[u].sparse; };
        stream_blocks(fam, u0, u1, unit_sparse, fam.prefix, [&](size_t first, int len,
                                                                const BlockBuffers &buf) {
            const double *y = fam.y + first;
            for (int u = u0; u < u1; u++) {
                const Unit &unit = units[u];
                const double *coef[4];
                const double *extra[4] = {nullptr, nullptr, nullptr, nullptr};
                double *rss[4];
                for (int g = 0; g < unit.count; g++) {
                    const LaneGroup &group = groups[unit.first + g];
                    coef[g] = coef4[unit.first + g].data();
                    rss[g] = rss4[unit.first + g].data();
                    if (fam.extra_column < 0) continue;
                    fam.extra4(group.model, first, len, extra4[g].data(), &state);
                    extra[g] = extra4[g].data();
                }
                const SparseRows &rows = unit.sparse ? buf.sparse : buf.full;
                k.residual_sums(rows, buf.dense.data(), stride, fam.prefix, y, fam.extra_column,
                                coef, extra, rss, unit.count);
                done += (double)(rows.start[len] +
                                 (size_t)len * (fam.prefix + (fam.extra_column >= 0 ? 1 : 0))) *
                        4 * unit.count;
            }
        });
        pairs[w] = done;
    });
    for (size_t g = 0; g < groups.size(); g++)
        for (int l = 0; l < 4; l++) fits[groups[g].model[l]].rss = rss4[g][l];
    return total_pairs(pairs);
}

// Gram rows 0 .. rows - 1 of the family's base columns (upper triangle,
// row i from column i rounded down to a multiple of 4), stride x stride.
std::vector<double> base_gram(const Family &fam, int rows, int threads, const KernelSet &k,
                              double *pairs_out) {
    const int stride = fam.stride;
    std::vector<double> gram((size_t)stride * stride, 0.0);
    std::vector<double> cost(rows);
    for (int i = 0; i < rows; i++) cost[i] = stride - (i & ~3);
    const int workers = worker_count(threads, rows > 0 ? (size_t)(rows + 3) / 4 : 0);
    const std::vector<int> bounds = split_by_cost(cost, workers);
    run_workers(workers, [&](int w) {
        if (bounds[w] >= bounds[w + 1]) return;
        std::vector<double> dense((size_t)kBlock * stride);
        for (size_t first = 0; first < fam.n; first += kBlock) {
            const int len = (int)std::min<size_t>(kBlock, fam.n - first);
            fill_dense(fam.base, first, len, stride, dense.data());
            k.gram_rows(dense.data(), len, stride, bounds[w], bounds[w + 1], gram.data());
        }
    });
    double pairs = 0.0;
    for (double c : cost) pairs += c;
    *pairs_out += pairs * (double)fam.n;
    return gram;
}

double upper(const std::vector<double> &gram, int stride, int a, int b) {
    return a <= b ? gram[(size_t)a * stride + b] : gram[(size_t)b * stride + a];
}

// ---- common-variant screening ------------------------------------------------

std::vector<int> screen_cvs(const Dataset &d, int threads, const KernelSet &k) {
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
    print_inversion_failures(fits[0].messages);
    const double full = fit_loglik(fits[0], n);
    printf("\n");
    printf("Common Variant (CV) Analysis Report \n");
    std::vector<int> selected;
    for (int i = 0; i < d.ncv; i++) {
        print_inversion_failures(fits[i + 1].messages);
        const double reduced = fit_loglik(fits[i + 1], n);
        const double statistic = 2.0 * (full - reduced);
        const double pvalue = pochisq(statistic, 1);
        double adjusted = (double)d.ncv * pvalue;
        if (adjusted > 1.0) adjusted = 1.0;
        if (adjusted < 0.05) selected.push_back(i + 1);
        printf("CV %3d  with pvalue = %15.14f , and  adjpvalue = %15.14f \n", i + 1, pvalue,
               adjusted);
    }
    printf("\n");
    stage_mark("cv", pairs);
    return selected;
}

// ---- rare-variant scan -----------------------------------------------------------

// Carrier status of each individual: 2 if any RV genotype exceeds 1.0, else
// 1 if the genotypes (summed in RV order from 0.0) exceed 0.0, else 0.
std::vector<uint8_t> carrier_statuses(const Dataset &d, int threads) {
    const size_t n = (size_t)d.nind;
    std::vector<uint8_t> status(n, 0);
    if (d.nrv == 0) return status;
    const size_t blocks = (n + kBlock * 16 - 1) / (kBlock * 16);
    const int workers = worker_count(threads, blocks);
    bool all_counts = true;
    for (const GenotypeColumn &g : d.rvs) all_counts = all_counts && g.compact;
    if (all_counts) {
        // Whole counts 0..255: the sum is exact in double and positive when
        // any count is, so the status is the largest count, capped at 2.
        run_workers(workers, [&](int w) {
            for (size_t b = w; b < blocks; b += workers) {
                const size_t first = b * kBlock * 16;
                const size_t last = std::min(n, first + kBlock * 16);
                typedef uint8_t bytes16 __attribute__((vector_size(16)));
                uint8_t *s = status.data();
                for (int r = 0; r < d.nrv; r++) {
                    const uint8_t *g = d.rvs[r].counts.data();
                    size_t m = first;
                    for (; m + 16 <= last; m += 16) {
                        bytes16 a, b;
                        memcpy(&a, s + m, 16);
                        memcpy(&b, g + m, 16);
                        a = a > b ? a : b;
                        memcpy(s + m, &a, 16);
                    }
                    for (; m < last; m++) s[m] = s[m] > g[m] ? s[m] : g[m];
                }
                for (size_t m = first; m < last; m++) s[m] = s[m] > 2 ? 2 : s[m];
            }
        });
        return status;
    }
    run_workers(workers, [&](int w) {
        std::vector<double> sum(kBlock * 16), g(kBlock * 16);
        std::vector<uint8_t> over(kBlock * 16);
        for (size_t b = w; b < blocks; b += workers) {
            const size_t first = b * kBlock * 16;
            const int len = (int)std::min<size_t>(kBlock * 16, n - first);
            std::fill(sum.begin(), sum.begin() + len, 0.0);
            std::fill(over.begin(), over.begin() + len, 0);
            for (int r = 0; r < d.nrv; r++) {
                column_values(genotype_column(d.rvs[r]), first, len, 1, g.data());
                for (int m = 0; m < len; m++) {
                    sum[m] = sum[m] + g[m];
                    if (g[m] > 1.0) over[m] = 1;
                }
            }
            for (int m = 0; m < len; m++)
                status[first + m] = over[m] ? 2 : (sum[m] > 0.0 ? 1 : 0);
        }
    });
    return status;
}

// Status with one RV taken out, from the full status s and the genotype g.
double reduced_status(double s, double g) {
    if (s == 2.0) {
        if (g == 2.0) return 0.0;
        if (g == 1.0) return 1.0;
        if (g == 0.0) return 2.0;
    } else if (s == 1.0) {
        if (g == 1.0) return 0.0;
        if (g == 0.0) return 1.0;
    }
    return 0.0;
}

struct FinalInputs {
    std::vector<Column> base;    // intercept, covariates, selected CVs
    std::vector<double> gram;    // their Gram rows, stride x stride
    int stride = 0;
    std::vector<double> ratio, beta_diff;  // scan table columns 4 and 2
};

void final_model(const Dataset &d, int k_selected, const FinalInputs &in, AnalysisResult *out);

void scan_rvs(const Dataset &d, const std::vector<int> &selected, int threads, const KernelSet &k,
              AnalysisResult *result) {
    double pairs = 0.0;
    const int k_selected = (int)selected.size();
    Family fam;
    fam.base.push_back(Column());
    for (int c = 0; c < d.ncov; c++) fam.base.push_back(values_column(d.covariates[c]));
    for (int v : selected) fam.base.push_back(genotype_column(d.cvs[v - 1]));
    const int base_width = (int)fam.base.size();
    fam.extra_column = base_width;
    fam.prefix = 1 + d.ncov;
    fam.stride = padded(base_width + 1);
    fam.y = d.trait.data();
    fam.n = (size_t)d.nind;

    const std::vector<uint8_t> status = carrier_statuses(d, threads);
    // The reduced status of RV r differs from the carrier status only where
    // the genotype at r is not 0 (reduced_status(s, 0) is s): those
    // individuals are listed once per RV, in ascending order.
    std::vector<std::vector<int>> carriers(d.nrv);
    {
        const int workers = worker_count(threads, (size_t)d.nrv);
        run_workers(workers, [&](int w) {
            for (int r = w; r < d.nrv; r += workers) {
                const GenotypeColumn &g = d.rvs[r];
                std::vector<int> &list = carriers[r];
                if (!g.compact) {
                    for (int m = 0; m < d.nind; m++)
                        if (g.values[m] != 0.0) list.push_back(m);
                    continue;
                }
                // Counts are mostly 0: eight at a time, skipping all-zero words.
                const uint8_t *c = g.counts.data();
                int m = 0;
                for (; m + 8 <= d.nind; m += 8) {
                    uint64_t word;
                    memcpy(&word, c + m, sizeof word);
                    if (word == 0) continue;
                    for (int j = 0; j < 8; j++)
                        if (c[m + j] != 0) list.push_back(m + j);
                }
                for (; m < d.nind; m++)
                    if (c[m] != 0) list.push_back(m);
            }
        });
    }
    // Model 0 is the full model (carrier status), model r + 1 leaves RV r + 1 out.
    fam.extra4 = [&](const int *model, size_t first, int len, double *out4, ExtraState *state) {
        if (state->first != first) {
            state->status4.resize((size_t)kBlock * 4);
            for (int m = 0; m < len; m++)
                for (int l = 0; l < 4; l++) state->status4[(size_t)m * 4 + l] = (double)status[first + m];
            state->first = first;
            state->cursor.resize(1 + d.nrv, 0);
        }
        std::copy(state->status4.begin(), state->status4.begin() + (size_t)len * 4, out4);
        const size_t end = first + len;
        for (int l = 0; l < 4; l++) {
            if (model[l] == 0) continue;
            const GenotypeColumn &g = d.rvs[model[l] - 1];
            const std::vector<int> &list = carriers[model[l] - 1];
            size_t at = state->cursor[model[l]];
            while (at > 0 && (size_t)list[at - 1] >= first) at--;
            while (at < list.size() && (size_t)list[at] < first) at++;
            state->cursor[model[l]] = at;
            for (; at < list.size() && (size_t)list[at] < end; at++) {
                const int m = list[at];
                out4[(size_t)(m - first) * 4 + l] = reduced_status((double)status[m], g.value(m));
            }
        }
    };

    const std::vector<double> gram = base_gram(fam, base_width, threads, k, &pairs);

    // Each model's products of its own column with the base columns and
    // itself, four models at a time.
    const int models = 1 + d.nrv;
    std::vector<std::vector<double>> own(models, std::vector<double>(fam.stride, 0.0));
    std::vector<double> own_square(models, 0.0);
    {
        const int groups = (models + 3) / 4;
        std::vector<std::vector<double>> g4(groups, std::vector<double>((size_t)base_width * 4, 0.0));
        std::vector<std::vector<double>> ee4(groups, std::vector<double>(4, 0.0));
        const int workers = worker_count(threads, groups);
        const std::vector<int> bounds = split_by_cost(std::vector<double>(groups, 1.0), workers);
        run_workers(workers, [&](int w) {
            std::vector<double> dense((size_t)kBlock * fam.stride), e4((size_t)kBlock * 4);
            ExtraState state;
            for (size_t first = 0; first < fam.n; first += kBlock) {
                const int len = (int)std::min<size_t>(kBlock, fam.n - first);
                fill_dense(fam.base, first, len, fam.stride, dense.data());
                for (int g = bounds[w]; g < bounds[w + 1]; g++) {
                    int lanes[4];
                    for (int l = 0; l < 4; l++) lanes[l] = std::min(models - 1, 4 * g + l);
                    fam.extra4(lanes, first, len, e4.data(), &state);
                    k.column_products(dense.data(), len, fam.stride, base_width, e4.data(),
                                      g4[g].data(), ee4[g].data());
                }
            }
        });
        for (int r = 0; r < models; r++) {
            for (int c = 0; c < base_width; c++) own[r][c] = g4[r / 4][(size_t)c * 4 + r % 4];
            own_square[r] = ee4[r / 4][r % 4];
        }
        pairs += (double)groups * 4 * (base_width + 1) * (double)fam.n;
    }

    std::vector<Fit> fits(models);
    {
        const int workers = worker_count(threads, fits.size());
        run_workers(workers, [&](int w) {
            for (int r = w; r < models; r += workers) {
                for (int c = 0; c <= base_width; c++) fits[r].active.push_back(c);
                solve_fit(&fits[r], fam.stride, [&](int a, int b) {
                    if (a < base_width && b < base_width) return upper(gram, fam.stride, a, b);
                    if (a < base_width) return own[r][a];
                    if (b < base_width) return own[r][b];
                    return own_square[r];
                });
            }
        });
    }
    pairs += coefficient_lane_pass(fam, fits, threads, k);
    pairs += residual_pass(fam, fits, threads, k);

    const int n = d.nind;
    const int p = base_width;  // covariates, selected CVs and the status
    print_inversion_failures(2 * fits[0].messages);
    const double full_loglik = fit_loglik(fits[0], n);
    const double full_beta = fit_mean_coefficient(fits[0], p + 1);
    printf("Rare Variant (RV) Analysis Report \n");
    printf("Full Model Loglik = %lf &  beta = %lf  \n", full_loglik, full_beta);

    const int nrv = d.nrv;
    std::vector<double> loglik(nrv), beta(nrv), diff(nrv);
    FinalInputs fin;
    fin.ratio.resize(nrv);
    fin.beta_diff.resize(nrv);
    double sum = 0.0;
    for (int r = 0; r < nrv; r++) {
        print_inversion_failures(2 * fits[r + 1].messages);
        loglik[r] = fit_loglik(fits[r + 1], n);
        beta[r] = fit_mean_coefficient(fits[r + 1], p + 1);
    }
    for (int r = 0; r < nrv; r++) {
        fin.beta_diff[r] = beta[r] - full_beta;
        diff[r] = loglik[r] - full_loglik;
        double magnitude = diff[r];
        if (magnitude < 0) magnitude = -magnitude;
        sum = sum + magnitude;
    }
    const double mean = nrv > 0 ? sum / (double)nrv : 0.0;
    printf(" \n");
    printf(" RVs, loglik value, beta value, diff loglik, ratio,  beta diff  \n");
    for (int r = 0; r < nrv; r++) {
        double magnitude = diff[r];
        if (magnitude < 0) magnitude = -magnitude;
        fin.ratio[r] = magnitude / mean;
        printf(" %d , %lf , %lf , %lf , %lf , %lf  \n", r + 1, loglik[r], beta[r], diff[r],
               fin.ratio[r], fin.beta_diff[r]);
    }
    stage_mark("rv", pairs);

    fin.base = fam.base;
    fin.gram = gram;
    fin.stride = fam.stride;
    final_model(d, k_selected, fin, result);
}

// ---- final combined model ----------------------------------------------------

struct CoefficientLine {
    double beta, tvalue, pvalue;
};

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

}  // namespace

AnalysisResult run_analysis(const Dataset &d, int threads) {
    const KernelSet &k = kernels::best_kernels();
    AnalysisResult result;
    result.selected_cvs = screen_cvs(d, threads, k);
    scan_rvs(d, result.selected_cvs, threads, k, &result);
    return result;
}

}  // namespace dornel
