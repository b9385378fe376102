/*
 * fitting_passes.cpp - the passes over the individuals of a family of
 * models: the Gram rows of its base columns, the coefficients (each the
 * sum over individuals of projection element times trait, with vector
 * lanes across the coefficients of one model or across four models), and
 * the residual sums of squares.  Each worker streams the individuals in
 * blocks of kBlock, turns each block into the row forms its units read and
 * runs the kernels of kernels.h over it, which add in the order stated
 * there; workers take whole units, so no sum is split.
 */
#include <algorithm>

#include "engine_internal.h"

namespace dornel {
namespace engine {

namespace {

using kernels::CoefficientTask;
using kernels::SparseRows;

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
// it does not) over columns first_column onwards, the kernels reading the
// columns before it from the dense rows; then visit(first, len, buffers)
// runs the units over the block.  A worker without units reads nothing.
template <typename UnitSparse, typename Visit>
void stream_blocks(const Family &fam, int u0, int u1, const UnitSparse &unit_sparse,
                   int first_column, const Visit &visit) {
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
                                       &buf.sparse, first_column);
        if (need_full)
            kernels::sparse_from_dense(buf.dense.data(), len, fam.stride, base_width, true,
                                       &buf.full, first_column);
        visit(first, len, (const BlockBuffers &)buf);
    }
}

// Runs the units of a pass on worker threads, each worker taking a
// contiguous range u0 .. u1 - 1 of about equal cost (cost[u] for unit u):
// work(u0, u1) returns the multiply-add pairs that worker did.  Returns the
// pairs of all workers, added in worker order.
template <typename Work>
double run_unit_ranges(const std::vector<double> &cost, int threads, const Work &work) {
    const int workers = worker_count(threads, cost.size());
    const std::vector<int> bounds = split_by_cost(cost, workers);
    std::vector<double> pairs(workers, 0.0);
    run_workers(workers, [&](int w) { pairs[w] = work(bounds[w], bounds[w + 1]); });
    double total = 0.0;
    for (double p : pairs) total += p;
    return total;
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

}  // namespace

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
    // Each model's inverse by slices of coefficients: the slice of the
    // coefficients first .. first + width - 1 holds element (i, c) at
    // [stride * first + c * width + i - first], so that the slice a unit
    // reads is one contiguous run that shares the first-level cache evenly
    // with the block's rows (the columns of the whole inverse lie a full
    // stride apart, and a unit's half of each falls into the same few
    // cache sets, which its rows then keep evicting).
    std::vector<std::vector<double>> sliced(fits.size());
    for (size_t f = 0; f < fits.size(); f++) {
        if (!fits[f].solved) continue;
        const std::vector<double> &inv = fits[f].inverse_t;
        std::vector<double> &out = sliced[f];
        out.resize(inv.size());
        for (int first = 0; first < fam.stride; first += width_limit) {
            const int width = std::min(width_limit, fam.stride - first);
            double *slice = out.data() + (size_t)fam.stride * first;
            for (int c = 0; c < fam.stride; c++)
                for (int i = 0; i < width; i++)
                    slice[(size_t)c * width + i] = inv[(size_t)c * fam.stride + first + i];
        }
    }
    const double total = run_unit_ranges(cost, threads, [&](int u0, int u1) {
        double done = 0.0;
        // This kernel reads every column from the rows (first column 0).
        const auto unit_sparse = [&](int u) { return units[u].sparse; };
        stream_blocks(fam, u0, u1, unit_sparse, 0, [&](size_t first, int len,
                                                       const BlockBuffers &buf) {
            const double *y = fam.y + first;
            for (int u = u0; u < u1; u++) {
                const Unit &unit = units[u];
                CoefficientTask tasks[2];
                for (int t = 0; t < unit.ntasks; t++) {
                    Fit &fit = fits[unit.model[t]];
                    tasks[t].inverse_t =
                        sliced[unit.model[t]].data() + (size_t)fam.stride * unit.first;
                    tasks[t].coefficients = fit.coefficients.data() + unit.first;
                }
                // The slice is the inverse of `width` coefficients from 0.
                const SparseRows &rows = unit.sparse ? buf.sparse : buf.full;
                k.coefficient_sums(rows, y, unit.width, 0, unit.width, tasks, unit.ntasks);
                done += (double)rows.start[len] * unit.width * unit.ntasks;
            }
        });
        return done;
    });
    for (Fit &fit : fits)
        if (fit.solved) finish_coefficients(&fit);
    return total;
}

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
    const double total = run_unit_ranges(cost, threads, [&](int u0, int u1) {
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
        return done;
    });
    for (size_t g = 0; g < groups.size(); g++)
        for (int l = 0; l < 4; l++) {
            Fit &fit = fits[groups[g].model[l]];
            for (int i = 0; i < q; i++) fit.coefficients[i] = coef4[g][(size_t)i * 4 + l];
        }
    for (Fit &fit : fits)
        if (fit.solved) finish_coefficients(&fit);
    return total;
}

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
    const double total = run_unit_ranges(cost, threads, [&](int u0, int u1) {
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
        return done;
    });
    for (size_t g = 0; g < groups.size(); g++)
        for (int l = 0; l < 4; l++) fits[groups[g].model[l]].rss = rss4[g][l];
    return total;
}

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

}  // namespace engine
}  // namespace dornel
