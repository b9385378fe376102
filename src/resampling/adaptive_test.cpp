/*
 * adaptive_test.cpp - the adaptive resampling test of the burden F
 * (resampling.h): the null fit, the draws, and the schedule that counts
 * exceedances in draw order.
 *
 * Blocks of draws (32 at first, doubling up to 4096) are spread over the
 * threads, each draw a whole unit made from (seed, k) alone, and counted
 * in order afterwards; the stop falls at the first draw that brings the
 * count of exceedances to R, whichever thread made it, so the result is
 * that of one thread drawing one at a time.  A worker takes runs of four
 * consecutive draws: their permutations' partners are drawn side by side,
 * then each draw is made and evaluated a piece at a time
 * (permutation_paths.h); every F is the one the draw would get alone.
 */
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "draws.h"
#include "null_fit.h"
#include "permutation_model.h"
#include "permutation_paths.h"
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

namespace resampling {

namespace {

// What every draw of a test shares: the fast path, the null fit, the draws
// and the fitted values centred at the observed trait's mean (the traits
// are handed over centred there).
struct DrawContext {
    DrawContext(const Dataset &d, const PermutationSettings &settings,
                const std::vector<int> &block)
        : model(d),
          fit(fit_null_model(d, settings.null_model, d.trait)),
          draws(settings.seed, settings.resampling, d.nind, block),
          n(d.nind),
          permuted(settings.resampling == Resampling::permute) {
        for (int i = 0; i < n; i++) centre += d.trait[i];
        centre /= (double)n;
        fitted_centred.resize(n);
        for (int i = 0; i < n; i++) fitted_centred[i] = fit.fitted[i] - centre;
    }
    const PermutationModel model;
    const NullFit fit;
    const ResidualDraws draws;
    const int n;
    const bool permuted;  // permutations, not sign flips
    double centre = 0.0;
    std::vector<double> fitted_centred;
};

// out[i] = a[i] + b[i], four at a time (each sum as the scalar one).
typedef double Four __attribute__((vector_size(32)));

void add_piece(const double *a, const double *b, int m, double *out) {
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        Four x, y;
        memcpy(&x, a + i, 32);
        memcpy(&y, b + i, 32);
        x += y;
        memcpy(out + i, &x, 32);
    }
    for (; i < m; i++) out[i] = a[i] + b[i];
}

// One thread's draws: the F of draw k on the given path.
class DrawEvaluator {
  public:
    DrawEvaluator(const DrawContext &c, DrawPath path) : c_(c), path_(path), y_(c.n) {}

    // The F of draws first + j for j in span: the pieced path makes them
    // four at a time (draw_ahead4) where it can.
    void run(long long first, long long span, double *f) {
        long long j = 0;
        if (path_ == DrawPath::pieced && c_.permuted) {
            for (; j + 4 <= span; j += 4) {
                c_.draws.partners4(first + j, &partners_);
                for (int l = 0; l < 4; l++) {
                    c_.draws.permute_with(partners_.data(), l, c_.fit.residuals.data(), y_.data());
                    f[j + l] = pieced(y_.data());
                }
            }
        }
        for (; j < span; j++) f[j] = this->f(first + j);
    }

    double f(long long k) {
        const int n = c_.n;
        const double *fitted = c_.fitted_centred.data();
        double *y = y_.data();
        if (path_ == DrawPath::straightforward) {
            c_.draws.draw(k, c_.fit.residuals.data(), y, &work_);
            for (int i = 0; i < n; i++) y[i] = fitted[i] + y[i];
            return c_.model.evaluate_centred(y, c_.centre).f;
        }
        c_.draws.draw_ahead(k, c_.fit.residuals.data(), y);
        return pieced(y);
    }

  private:
    // The F of the trait fitted + e, e a draw's residuals.
    double pieced(const double *e) const {
        const double *fitted = c_.fitted_centred.data();
        return c_.model
            .evaluate_pieces(c_.centre,
                             [fitted, e](int begin, int end, double *piece) {
                                 add_piece(fitted + begin, e + begin, end - begin, piece);
                             })
            .f;
    }

    const DrawContext &c_;
    const DrawPath path_;
    std::vector<double> y_;  // the draw's residuals (straightforward: the trait)
    std::vector<uint32_t> partners_;  // four permutations' partners
    std::vector<int> work_;
};

}  // namespace

std::vector<double> resampled_statistics(const Dataset &d, const PermutationSettings &settings,
                                         const std::vector<int> &block, long long first,
                                         long long count, DrawPath path) {
    const DrawContext context(d, settings, block);
    DrawEvaluator evaluator(context, path);
    std::vector<double> f(count);
    evaluator.run(first, count, f.data());
    return f;
}

PermutationTest permutation_test_on(const Dataset &d, const RunResults &observed,
                                    const PermutationSettings &settings,
                                    const std::vector<int> &block, int threads, DrawPath path) {
    return permutation_test_on(d, observed, settings, block, [threads] { return threads; }, path);
}

PermutationTest permutation_test_on(const Dataset &d, const RunResults &observed,
                                    const PermutationSettings &settings,
                                    const std::vector<int> &block,
                                    const std::function<int()> &threads_for_block, DrawPath path) {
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
    const DrawContext context(d, settings, block);

    const long long budget = settings.max_permutations;
    long long done = 0, exceedances = 0;
    long long size_of_block = 32;
    bool stopped = false;
    while (done < budget && !stopped) {
        const long long size = std::min(size_of_block, budget - done);
        std::vector<double> f(size);
        // Runs of four consecutive draws, dealt to the workers in turn.
        const long long runs = (size + 3) / 4;
        const int workers = worker_count(threads_for_block(), (size_t)runs);
        run_workers(workers, [&](int wk) {
            DrawEvaluator evaluator(context, path);
            for (long long r = wk; r < runs; r += workers) {
                const long long j = 4 * r;
                evaluator.run(done + j, std::min<long long>(4, size - j), f.data() + j);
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

}  // namespace resampling

PermutationTest permutation_test(const Dataset &d, const RunResults &observed,
                                 const PermutationSettings &settings,
                                 const std::vector<int> &block, int threads) {
    return resampling::permutation_test_on(d, observed, settings, block, threads,
                                           resampling::DrawPath::pieced);
}

PermutationTest permutation_test(const Dataset &d, const RunResults &observed,
                                 const PermutationSettings &settings,
                                 const std::vector<int> &block,
                                 const std::function<int()> &threads_for_block) {
    return resampling::permutation_test_on(d, observed, settings, block, threads_for_block,
                                           resampling::DrawPath::pieced);
}

}  // namespace dornel
