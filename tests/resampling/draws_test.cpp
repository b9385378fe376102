// The draws of the resampling tests: permutations within exchangeability
// blocks keep every residual in its block and reach every order of a
// block equally often; sign flips multiply each residual by +-1, each sign
// an independent fair coin (also across the 64-bit words the signs come
// from); every draw comes from (seed, k) alone.
#include <math.h>

#include <algorithm>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "draws.h"
#include "resampling.h"

namespace {

using dornel::Resampling;
using dornel::resampling::ResidualDraws;

TEST(ExchangeabilityBlocks, NumberTheLevelsByAscendingValue) {
    int levels = 0;
    const std::vector<int> block = dornel::exchangeability_blocks({2.0, 1.0, 2.0, 3.5, -1.0, 1.0}, &levels);
    EXPECT_EQ(levels, 4);
    EXPECT_EQ(block, (std::vector<int>{2, 1, 2, 3, 0, 1}));
}

TEST(WithinBlockDraws, KeepEachResidualInItsBlockAndMoveIt) {
    // Three blocks interleaved over 30 individuals, and one of a single individual.
    const int n = 31;
    std::vector<int> block(n);
    for (int i = 0; i < 30; i++) block[i] = i % 3;
    block[30] = 3;
    const ResidualDraws draws(77, Resampling::permute, n, block);
    std::vector<double> e(n), out(n);
    for (int i = 0; i < n; i++) e[i] = 100.0 * block[i] + i;  // the block is readable from the value
    std::vector<int> work;
    int moved = 0;
    for (long long k = 0; k < 200; k++) {
        draws.draw(k, e.data(), out.data(), &work);
        std::vector<double> sorted_in, sorted_out;
        for (int b = 0; b < 4; b++) {
            std::vector<double> in_b, out_b;
            for (int i = 0; i < n; i++)
                if (block[i] == b) in_b.push_back(e[i]), out_b.push_back(out[i]);
            std::sort(in_b.begin(), in_b.end());
            std::sort(out_b.begin(), out_b.end());
            ASSERT_EQ(in_b, out_b) << "draw " << k << " block " << b;  // a permutation of the block
        }
        EXPECT_EQ(out[30], e[30]);  // alone in its block
        for (int i = 0; i < 30; i++) moved += out[i] != e[i];
    }
    // Most individuals of the blocks of ten take another's residual (9 in 10 expected).
    EXPECT_GT(moved, 200 * 30 * 8 / 10);
}

// Fisher-Yates within a block of three: each of the 6 orders has
// probability 1/6.  6,000 draws: a chi-square on 5 df above 20.5 has
// probability 0.001.
TEST(WithinBlockDraws, ReachEveryOrderOfABlockEquallyOften) {
    const std::vector<int> block = {1, 0, 1, 0, 1};  // block 1 = individuals 0, 2, 4
    const ResidualDraws draws(5, Resampling::permute, 5, block);
    std::map<std::vector<int>, int> seen;
    std::vector<int> order;
    const int kDraws = 6000;
    for (long long k = 0; k < kDraws; k++) {
        draws.order(k, &order);
        seen[{order[0], order[2], order[4]}]++;
        ASSERT_TRUE((order[1] == 1 && order[3] == 3) || (order[1] == 3 && order[3] == 1));
    }
    ASSERT_EQ(seen.size(), 6u);
    double chi2 = 0.0;
    for (const auto &entry : seen) chi2 += pow(entry.second - kDraws / 6.0, 2) / (kDraws / 6.0);
    EXPECT_LT(chi2, 20.5);
}

TEST(SignFlipDraws, MultiplyEachResidualByAnIndependentFairSign) {
    const int n = 200;  // four 64-bit words, the last in part
    std::vector<double> e(n), out(n);
    for (int i = 0; i < n; i++) e[i] = 1.0 + i;
    const ResidualDraws draws(2026, Resampling::signflip, n, {});
    std::vector<int> work;
    const int kDraws = 2000;
    long long negative = 0, agree_next = 0, agree_word = 0;
    std::vector<int> previous(n, 0), agree_draws(n, 0);
    for (long long k = 0; k < kDraws; k++) {
        draws.draw(k, e.data(), out.data(), &work);
        std::vector<int> sign(n);
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(fabs(out[i]), e[i]);
            sign[i] = out[i] < 0 ? -1 : 1;
            negative += sign[i] < 0;
        }
        for (int i = 0; i + 1 < n; i++) agree_next += sign[i] == sign[i + 1];
        for (int i = 0; i + 64 < n; i++) agree_word += sign[i] == sign[i + 64];
        if (k > 0)
            for (int i = 0; i < n; i++) agree_draws[i] += sign[i] == previous[i];
        previous = sign;
    }
    // Each count is binomial with p = 1/2; 4 standard deviations either way.
    auto within = [](long long count, double trials) {
        return fabs(count - trials / 2) < 4.0 * sqrt(trials / 4);
    };
    EXPECT_TRUE(within(negative, (double)kDraws * n)) << negative;
    EXPECT_TRUE(within(agree_next, (double)kDraws * (n - 1))) << agree_next;  // neighbours
    EXPECT_TRUE(within(agree_word, (double)kDraws * (n - 64))) << agree_word;  // same bit, next word
    long long agree_successive = 0;
    for (int c : agree_draws) agree_successive += c;
    EXPECT_TRUE(within(agree_successive, (double)(kDraws - 1) * n)) << agree_successive;
}

TEST(Draws, ComeFromTheSeedAndTheirNumberAlone) {
    const int n = 50;
    std::vector<double> e(n);
    for (int i = 0; i < n; i++) e[i] = sin(1.0 + i);
    std::vector<int> block(n);
    for (int i = 0; i < n; i++) block[i] = i % 2;
    for (Resampling scheme : {Resampling::permute, Resampling::signflip}) {
        for (bool within : {false, true}) {
            if (within && scheme == Resampling::signflip) continue;
            SCOPED_TRACE(std::string(scheme == Resampling::permute ? "permute" : "signflip") +
                         (within ? " within blocks" : ""));
            const std::vector<int> b = within ? block : std::vector<int>();
            const ResidualDraws one(9, scheme, n, b), again(9, scheme, n, b), other(10, scheme, n, b);
            std::vector<double> x(n), y(n), z(n), w(n);
            std::vector<int> work_a, work_b;
            // Draw 7 alone, or after other draws with the same scratch space.
            one.draw(7, e.data(), x.data(), &work_a);
            for (long long k = 0; k < 5; k++) again.draw(k, e.data(), y.data(), &work_b);
            again.draw(7, e.data(), y.data(), &work_b);
            EXPECT_EQ(x, y);
            other.draw(7, e.data(), z.data(), &work_a);
            EXPECT_NE(x, z);
            one.draw(8, e.data(), w.data(), &work_a);
            EXPECT_NE(x, w);
        }
    }
}

}  // namespace
