/*
 * adaptive_test.cpp - the adaptive resampling test of the burden F
 * (resampling.h): the null fit, the draws, and the schedule that counts
 * exceedances in draw order.
 *
 * Blocks of draws (32 at first, doubling up to 4096) are spread over the
 * threads, each draw a whole unit made from (seed, k) alone, and counted
 * in order afterwards; the stop falls at the first draw that brings the
 * count of exceedances to R, whichever thread made it, so the result is
 * that of one thread drawing one at a time.
 */
#include <math.h>

#include <algorithm>
#include <map>

#include "draws.h"
#include "null_fit.h"
#include "permutation_model.h"
#include "resampling.h"
#include "thread_rule.h"

namespace dornel {

std::vector<int> exchangeability_blocks(const std::vector<double> &values, int *levels) {
    std::map<double, int> id;
    for (double v : values) id.emplace(v, 0);
    int next = 0;
    for (auto &entry : id) entry.second = next++;
    std::vector<int> block(values.size());
    for (size_t i = 0; i < values.size(); i++) block[i] = id[values[i]];
    if (levels != nullptr) *levels = next;
    return block;
}

std::vector<double> resampled_trait(const Dataset &d, const PermutationSettings &settings,
                                    const std::vector<int> &block, long long k) {
    const resampling::NullFit fit = resampling::fit_null_model(d, settings.null_model, d.trait);
    const resampling::ResidualDraws draws(settings.seed, settings.resampling, d.nind, block);
    std::vector<double> y(d.nind);
    std::vector<int> work;
    draws.draw(k, fit.residuals.data(), y.data(), &work);
    for (int i = 0; i < d.nind; i++) y[i] = fit.fitted[i] + y[i];
    return y;
}

PermutationTest permutation_test(const Dataset &d, const RunResults &observed,
                                 const PermutationSettings &settings,
                                 const std::vector<int> &block, int threads) {
    return permutation_test(d, observed, settings, block, [threads] { return threads; });
}

PermutationTest permutation_test(const Dataset &d, const RunResults &observed,
                                 const PermutationSettings &settings,
                                 const std::vector<int> &block,
                                 const std::function<int()> &threads_for_block) {
    PermutationTest test;
    test.requested = true;
    test.max = settings.max_permutations;
    test.stop = settings.stop_exceedances;
    test.seed = settings.seed;
    test.null_model = settings.null_model;
    test.resampling = settings.resampling;
    test.perm_within = settings.perm_within;
    const double f_observed = observed.burden.f;
    if (!(f_observed >= 0.0) || settings.max_permutations <= 0 || d.nind == 0) {
        test.p = NAN;
        return test;
    }
    const PermutationModel model(d);
    const resampling::NullFit fit = resampling::fit_null_model(d, settings.null_model, d.trait);
    const resampling::ResidualDraws draws(settings.seed, settings.resampling, d.nind, block);
    // Traits are handed over centred at the observed trait's mean.
    const int n = d.nind;
    double centre = 0.0;
    for (int i = 0; i < n; i++) centre += d.trait[i];
    centre /= (double)n;
    std::vector<double> fitted_centred(n);
    for (int i = 0; i < n; i++) fitted_centred[i] = fit.fitted[i] - centre;

    const long long budget = settings.max_permutations;
    long long done = 0, exceedances = 0;
    long long size_of_block = 32;
    bool stopped = false;
    while (done < budget && !stopped) {
        const long long size = std::min(size_of_block, budget - done);
        std::vector<double> f(size);
        const int workers = worker_count(threads_for_block(), (size_t)size);
        run_workers(workers, [&](int wk) {
            std::vector<int> work;
            std::vector<double> yc(n);
            for (long long j = wk; j < size; j += workers) {
                draws.draw(done + j, fit.residuals.data(), yc.data(), &work);
                for (int i = 0; i < n; i++) yc[i] = fitted_centred[i] + yc[i];
                f[j] = model.evaluate_centred(yc.data(), centre).f;
            }
        });
        for (long long j = 0; j < size; j++) {
            // A resampled F that is not a number cannot be shown to be
            // smaller: it counts as reaching the observed one.
            if (!(f[j] < f_observed)) exceedances++;
            if (exceedances == settings.stop_exceedances) {
                done += j + 1;
                stopped = true;
                break;
            }
        }
        if (!stopped) done += size;
        size_of_block = std::min<long long>(size_of_block * 2, 4096);
    }
    test.permutations = done;
    test.exceedances = exceedances;
    test.p = stopped ? (double)exceedances / (double)done
                     : ((double)exceedances + 1.0) / ((double)budget + 1.0);
    return test;
}

}  // namespace dornel
