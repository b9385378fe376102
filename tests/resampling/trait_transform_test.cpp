// The rank-based inverse normal transform against R, and its edge cases.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "resampling.h"

namespace {

// R 4.2.2: y <- c(3.2, 1.5, 1.5, 7.0, -2.0, 4.4, 1.5, 10.0, 4.4);
// qnorm((rank(y) - 3/8) / (length(y) + 1/4)), printed with %.17g (rank()
// averages ties: 1.5 three times takes rank 3, 4.4 twice 6.5).
TEST(RankInverseNormal, AgreesWithR) {
    const std::vector<double> y = {3.2, 1.5, 1.5, 7.0, -2.0, 4.4, 1.5, 10.0, 4.4};
    const std::vector<double> expected = {0.0,
                                          -0.57163752516508581,
                                          -0.57163752516508581,
                                          0.93197131234319031,
                                          -1.4941549086209043,
                                          0.41837128791165418,
                                          -0.57163752516508581,
                                          1.4941549086209047,
                                          0.41837128791165418};
    const std::vector<double> z = dornel::rank_inverse_normal(y);
    ASSERT_EQ(z.size(), expected.size());
    for (size_t i = 0; i < z.size(); i++) EXPECT_NEAR(z[i], expected[i], 4e-16) << "value " << i;
}

TEST(RankInverseNormal, EdgeCases) {
    // One value: rank 1, (1 - 3/8) / (1 + 1/4) = 1/2, quantile 0.
    EXPECT_EQ(dornel::rank_inverse_normal({42.0}), std::vector<double>{0.0});
    // All tied: every rank is (n + 1) / 2, so every value is 0 (closed form).
    for (double v : dornel::rank_inverse_normal({2.0, 2.0, 2.0, 2.0})) EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(dornel::rank_inverse_normal({}).empty());
    // R: qnorm((rank(c(0.5, 0.25)) - 3/8) / (2 + 1/4)).
    const std::vector<double> two = dornel::rank_inverse_normal({0.5, 0.25});
    EXPECT_NEAR(two[0], 0.58945579784977853, 4e-16);
    EXPECT_NEAR(two[1], -0.58945579784977853, 4e-16);
    // Only the order counts: a monotone map of the values changes nothing.
    const std::vector<double> y = {0.3, -1.0, 2.5, 2.5, 0.0, 7.0};
    std::vector<double> mapped;
    for (double v : y) mapped.push_back(exp(v) + 3.0);
    EXPECT_EQ(dornel::rank_inverse_normal(mapped), dornel::rank_inverse_normal(y));
}

}  // namespace
