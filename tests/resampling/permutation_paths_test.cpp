// The pieced evaluation of the permutation test against the straightforward
// one it replaced (kept as the yardstick): the same draws to the bit, and
// the same F to the bit, over many shapes: sizes on both sides of the
// pieces and of the sixteen partial sums, covariates that are small whole
// numbers (read as bytes), real, zero or -0, CVs and RVs as counts or
// dosages, both null models, permutations with and without blocks, sign
// flips, many seeds; and the portable kernels against the AVX2 ones.
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draws.h"
#include "engine.h"
#include "generated_datasets.h"
#include "permutation_model.h"
#include "permutation_paths.h"
#include "resampling.h"

namespace {

using dornel::Dataset;
using dornel::resampling::DrawPath;

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() &&
           (a.empty() || memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

// Covariates of the kinds the pieced path reads differently: sex (0/1),
// whole ages (bytes), a covariate with -0 among its zeros and one with
// whole numbers past a byte (both read as doubles).
void vary_covariates(Dataset *d, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> age(18, 95), big(0, 400);
    for (int c = 0; c < d->ncov; c++)
        for (int i = 0; i < d->nind; i++) {
            double &x = d->covariates[c][i];
            switch ((c + seed) % 5) {
            case 0: x = (double)(rng() % 2); break;
            case 1: x = (double)age(rng); break;
            case 2: x = (rng() % 3 == 0) ? -0.0 : (double)(rng() % 3); break;
            case 3: x = (double)big(rng); break;
            default: break;  // N(0, 1) as generated
            }
        }
}

struct Case {
    generated::Shape shape;
    bool vary;  // covariates of the kinds above
};

// Sizes around the sixteen partial sums (15-17), one piece (2,048) and two.
const Case kCases[] = {
    {{"one", 1, 0, 0, 1, 0.0, 0.5, 0}, false},
    {{"fifteen", 15, 1, 1, 2, 0.5, 1.0, 0}, true},
    {{"sixteen", 16, 2, 1, 3, 0.5, 1.0, 0}, true},
    {{"seventeen", 17, 2, 2, 3, 0.5, 1.0, 0}, true},
    {{"small", 60, 2, 3, 6, 0.6, 0.8, 0}, true},
    {{"null", 200, 3, 4, 20, 0.0, 0.0, 0}, false},
    {{"no_covariates", 120, 0, 3, 10, 0.5, 0.7, 0}, false},
    {{"no_cvs", 150, 2, 0, 12, 0.0, 0.8, 0}, true},
    {{"no_rvs", 100, 2, 3, 0, 0.5, 0.0, 0}, true},
    {{"dosages", 200, 2, 4, 15, 0.5, 0.8, generated::kDosages}, true},
    {{"zero_covariate", 150, 3, 3, 10, 0.5, 0.8, generated::kZeroCovariate}, false},
    {{"no_carriers", 120, 2, 3, 8, 0.5, 0.0, generated::kNoCarriers}, true},
    {{"piece_less_one", 2047, 2, 3, 12, 0.3, 0.6, 0}, true},
    {{"piece", 2048, 3, 3, 12, 0.3, 0.6, 0}, true},
    {{"piece_and_one", 2049, 4, 3, 27, 0.3, 0.6, 0}, true},
    {{"pieces", 5003, 5, 3, 27, 0.3, 0.6, 0}, true},
};

TEST(PermutationPaths, DrawsAheadAreTheDraws) {
    for (int n : {1, 2, 3, 17, 255, 256, 257, 1000, 5003}) {
        for (int blocks : {0, 1, 3, 40}) {
            std::vector<int> block;
            for (int i = 0; i < n && blocks > 0; i++) block.push_back((i * 7 + i / 3) % blocks);
            // The blocks must be numbered from 0 without gaps only where used.
            if (blocks > 0 && n < blocks) continue;
            std::vector<double> e(n);
            for (int i = 0; i < n; i++) e[i] = (double)i + 0.25;
            for (dornel::Resampling scheme :
                 {dornel::Resampling::permute, dornel::Resampling::signflip}) {
                for (uint64_t seed : {1ull, 20261224ull, 0xFFFFFFFFFFFFull}) {
                    const dornel::resampling::ResidualDraws draws(seed, scheme, n, block);
                    std::vector<double> reference(n), ahead(n);
                    std::vector<int> work;
                    for (long long k : {0ll, 1ll, 2ll, 99ll, 123456789ll}) {
                        SCOPED_TRACE("n " + std::to_string(n) + " blocks " +
                                     std::to_string(blocks) + " seed " + std::to_string(seed) +
                                     " draw " + std::to_string(k));
                        draws.draw(k, e.data(), reference.data(), &work);
                        draws.draw_ahead(k, e.data(), ahead.data());
                        EXPECT_TRUE(same_bits(reference, ahead));
                        if (scheme == dornel::Resampling::signflip) continue;
                        // Four at a time, on both kernels: draw k + lane.
                        for (bool portable : {false, true}) {
                            std::vector<uint32_t> partners;
                            draws.partners4(k, &partners, portable);
                            for (int lane = 0; lane < 4; lane++) {
                                draws.draw(k + lane, e.data(), reference.data(), &work);
                                draws.permute_with(partners.data(), lane, e.data(), ahead.data());
                                EXPECT_TRUE(same_bits(reference, ahead)) << "lane " << lane;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The four generators side by side against four generators one at a time,
// on bounds whose rejection of the biased low part is common (just past
// 2^31 about half the numbers are redrawn) as well as the usual ones.
TEST(PermutationPaths, FourGeneratorsGiveEachDrawsNumbers) {
    std::vector<uint32_t> bounds;
    for (uint32_t b : {1u, 2u, 3u, 7u, 1000u, 500000u, 2147483649u, 3000000000u, 4294967295u})
        for (int r = 0; r < 40; r++) bounds.push_back(b);
    for (size_t t = 0; t < 300; t++) bounds.push_back(2147483649u + (uint32_t)(t * 7919u));
    const int count = (int)bounds.size();
    for (bool portable : {false, true}) {
        for (uint64_t first : {0ull, 5ull, 1000003ull}) {
            SCOPED_TRACE(std::string(portable ? "portable" : "best") + " from draw " +
                         std::to_string(first));
            dornel::resampling::FourGenerators four(20261224, first, portable);
            std::vector<uint32_t> out(4 * (size_t)count);
            // In two calls, so that the state carries from one to the next.
            four.below(bounds.data(), count / 2, out.data(), count);
            four.below(bounds.data() + count / 2, count - count / 2, out.data() + count / 2, count);
            for (int l = 0; l < 4; l++) {
                dornel::resampling::Generator one(20261224, first + l);
                for (int t = 0; t < count; t++)
                    ASSERT_EQ(out[(size_t)l * count + t], one.below(bounds[t]))
                        << "lane " << l << " number " << t << " bound " << bounds[t];
            }
        }
    }
}

TEST(PermutationPaths, PiecedFIsTheStraightforwardFToTheBit) {
    const long long kDraws = 12;
    int compared = 0, positive = 0;
    for (const Case &c : kCases) {
        for (unsigned seed = 1; seed <= 4; seed++) {
            SCOPED_TRACE(std::string(c.shape.name) + " seed " + std::to_string(seed));
            Dataset d = generated::make_dataset(c.shape, seed * 7919u);
            if (c.vary) vary_covariates(&d, seed);
            dornel::PermutationSettings settings;
            settings.seed = 1000 + seed;
            settings.null_model = seed % 2 ? dornel::NullModel::covariates_and_cvs
                                           : dornel::NullModel::covariates;
            std::vector<int> block;
            if (seed == 3) {
                settings.resampling = dornel::Resampling::signflip;
            } else if (seed == 4 && d.nind >= 4) {
                for (int i = 0; i < d.nind; i++) block.push_back(i % 3);
            }
            const std::vector<double> straightforward = dornel::resampling::resampled_statistics(
                d, settings, block, 5, kDraws, DrawPath::straightforward);
            const std::vector<double> pieced = dornel::resampling::resampled_statistics(
                d, settings, block, 5, kDraws, DrawPath::pieced);
            EXPECT_TRUE(same_bits(straightforward, pieced));
            for (double f : straightforward) positive += f > 0.0;
            compared += (int)straightforward.size();
        }
    }
    // Most draws must reach the burden terms (an F of 0 would hide faults).
    EXPECT_GT(positive, compared / 2);
}

TEST(PermutationPaths, PortableAndAvx2PiecesGiveTheSameBits) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.shape.name);
        Dataset d = generated::make_dataset(c.shape, 31u);
        if (c.vary) vary_covariates(&d, 2);
        const dornel::PermutationModel model(d);
        for (int k = 0; k < 5; k++) {
            const std::vector<double> y = dornel::resampled_trait(d, {}, {}, k);
            const dornel::PieceFill fill = [&](int begin, int end, double *piece) {
                for (int i = begin; i < end; i++) piece[i - begin] = y[i] - 2.0;
            };
            const double best = model.evaluate_pieces(2.0, fill).f;
            const double portable =
                model.evaluate_pieces(2.0, fill, dornel::PermutationModel::PieceKernels::portable).f;
            const double whole = [&] {
                std::vector<double> yc(y.size());
                for (size_t i = 0; i < y.size(); i++) yc[i] = y[i] - 2.0;
                return model.evaluate_centred(yc.data(), 2.0).f;
            }();
            EXPECT_EQ(memcmp(&best, &portable, sizeof best), 0) << best << " " << portable;
            EXPECT_EQ(memcmp(&best, &whole, sizeof best), 0) << best << " " << whole;
        }
    }
}

// The whole test on both paths, on several threads: the same count and stop.
TEST(PermutationPaths, TheTestIsTheSameOnBothPaths) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.shape.name);
        const Dataset d = generated::make_dataset(c.shape, 77u);
        const dornel::RunResults observed = dornel::run_analysis(d, 1);
        dornel::PermutationSettings settings;
        settings.max_permutations = 300;
        settings.stop_exceedances = 20;
        const dornel::PermutationTest a = dornel::resampling::permutation_test_on(
            d, observed, settings, {}, 3, DrawPath::straightforward);
        const dornel::PermutationTest b = dornel::resampling::permutation_test_on(
            d, observed, settings, {}, 3, DrawPath::pieced);
        EXPECT_EQ(a.permutations, b.permutations);
        EXPECT_EQ(a.exceedances, b.exceedances);
        EXPECT_EQ(memcmp(&a.p, &b.p, sizeof a.p), 0);
    }
}

}  // namespace
