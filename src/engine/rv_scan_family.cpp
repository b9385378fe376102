/*
 * rv_scan_family.cpp - the RV scan as one family of models over the
 * intercept, the covariates and the selected CVs, with one column of each
 * model's own: the carrier status (model 0, the full model) or the status
 * with RV r taken out (model r).  The Gram rows of the base columns are
 * shared; each model adds the products of its own column with them and
 * with itself.  The reduced status differs from the carrier status only
 * where the RV's genotype is not 0, so those individuals are listed once
 * per RV.  Fills the scan table, classes each RV (decisions.h) and hands
 * the base columns and their Gram rows to the final model.
 */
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

// Carrier status of each individual (design_rules.h), blocks of individuals
// spread over the workers.
std::vector<uint8_t> carrier_statuses(const Dataset &d, int threads) {
    const size_t n = (size_t)d.nind;
    std::vector<uint8_t> status(n, 0);
    if (d.nrv == 0) return status;
    const size_t blocks = (n + kBlock * 16 - 1) / (kBlock * 16);
    const int workers = worker_count(threads, blocks);
    run_workers(workers, [&](int w) {
        for (size_t b = w; b < blocks; b += workers) {
            const size_t first = b * kBlock * 16;
            const size_t last = std::min(n, first + kBlock * 16);
            dornel::carrier_statuses(d.rvs, first, last, status.data() + first);
        }
    });
    return status;
}

}  // namespace

void scan_rvs(const Dataset &d, int threads, const KernelSet &k, StageClock *clock,
              RunResults *result) {
    double pairs = 0.0;
    const std::vector<int> &selected = result->cv.selected;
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
            for (int r = w; r < d.nrv; r += workers) carriers[r] = carrier_list(d.rvs[r], d.nind);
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
    RvScan &scan = result->rv;
    scan.full_failed_inversions = fits[0].messages;
    scan.full_loglik = fit_loglik(fits[0], n);
    scan.full_beta = fit_mean_coefficient(fits[0], p + 1);

    const int nrv = d.nrv;
    scan.rows.assign(nrv, RvScanRow());
    for (int r = 0; r < nrv; r++) {
        RvScanRow &row = scan.rows[r];
        row.failed_inversions = fits[r + 1].messages;
        row.loglik = fit_loglik(fits[r + 1], n);
        row.beta = fit_mean_coefficient(fits[r + 1], p + 1);
    }
    for (int r = 0; r < nrv; r++) {
        RvScanRow &row = scan.rows[r];
        row.beta_diff = row.beta - scan.full_beta;
        row.diff_loglik = row.loglik - scan.full_loglik;
    }
    const double mean =
        mean_loglik_magnitude(nrv, [&](int r) { return scan.rows[r].diff_loglik; });
    scan.positive.clear();
    scan.negative.clear();
    for (int r = 0; r < nrv; r++) {
        RvScanRow &row = scan.rows[r];
        row.ratio = loglik_ratio(row.diff_loglik, mean);
        row.rv_class = rv_class(row.ratio, row.beta_diff);
        if (row.rv_class == RvClass::positive) scan.positive.push_back(r + 1);
        if (row.rv_class == RvClass::negative) scan.negative.push_back(r + 1);
    }
    if (clock != nullptr) clock->mark("rv", pairs);

    FinalInputs fin;
    fin.base = fam.base;
    fin.gram = gram;
    fin.stride = fam.stride;
    final_model(d, fin, clock, result);
}

}  // namespace engine
}  // namespace dornel
