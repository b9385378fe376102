// The design rules (design_rules.h, with reduced_status of dataset.h) on
// small tables worked by hand: the carrier status and the status with each
// RV taken out, the carriers of an RV and the burden score of a class.  The
// same genotypes held as byte counts and as doubles, and read whole or in
// ranges, must give the same values.
#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset.h"
#include "design_rules.h"

namespace {

using dornel::GenotypeColumn;
using Values = std::vector<double>;

// One individual's genotypes at the RVs, in RV order.
using Row = std::vector<double>;

GenotypeColumn as_doubles(const Values &v) {
    GenotypeColumn g;
    g.compact = false;
    g.values = v;
    return g;
}

GenotypeColumn as_counts(const Values &v) {
    GenotypeColumn g;
    g.compact = true;
    for (double x : v) g.counts.push_back((uint8_t)x);
    return g;
}

// The RV columns of individuals holding rows[i % rows.size()] for i = 0 ..
// nind - 1; the RVs numbered in `compact` (from 0) as byte counts, the rest
// as doubles.
std::vector<GenotypeColumn> columns(const std::vector<Row> &rows, size_t nind,
                                    const std::vector<bool> &compact) {
    std::vector<GenotypeColumn> rvs;
    for (size_t r = 0; r < rows[0].size(); r++) {
        Values v;
        for (size_t i = 0; i < nind; i++) v.push_back(rows[i % rows.size()][r]);
        rvs.push_back(compact[r] ? as_counts(v) : as_doubles(v));
    }
    return rvs;
}

std::string row_text(const Row &row) {
    std::string s;
    for (double g : row) s += (s.empty() ? "" : ", ") + std::to_string(g);
    return "(" + s + ")";
}

// Status and reduced statuses of individuals with whole counts at three
// RVs, worked by hand from the rule: 2 when any count is above 1, else 1
// when any is 1, else 0; then reduced_status(status, count).
struct CountCase {
    Row genotypes;
    int status;
    std::vector<double> reduced;
};
const std::vector<CountCase> kCountCases = {
    {{1, 0, 2}, 2, {1, 2, 0}},
    {{1, 1, 0}, 1, {0, 0, 1}},
    {{0, 0, 0}, 0, {0, 0, 0}},
    {{1, 1, 1}, 1, {0, 0, 0}},  // sum 3, but no count above 1
    {{0, 0, 1}, 1, {1, 1, 0}},
    {{0, 2, 0}, 2, {2, 0, 2}},
    {{3, 0, 0}, 2, {0, 2, 2}},  // a count above 2 still gives 2; (2, 3) has no rule: 0
    {{255, 255, 255}, 2, {0, 0, 0}},  // a byte sum would overflow
};

TEST(CarrierStatus, WholeCountsAsBytesAsDoublesAndMixed) {
    std::vector<Row> rows;
    for (const CountCase &c : kCountCases) rows.push_back(c.genotypes);
    // 2,085 individuals: whole 16-byte groups and a tail, two full chunks of
    // 1,024 and a partial third on the double path.
    const size_t nind = 2085;
    const std::vector<std::vector<bool>> forms = {
        {true, true, true}, {false, false, false}, {true, false, true}, {false, true, false}};
    for (const std::vector<bool> &form : forms) {
        const std::vector<GenotypeColumn> rvs = columns(rows, nind, form);
        const std::string name = std::string("bytes at RVs ") + (form[0] ? "1" : "-") +
                                 (form[1] ? "2" : "-") + (form[2] ? "3" : "-");
        const std::vector<uint8_t> status = dornel::carrier_statuses(rvs, nind);
        ASSERT_EQ(status.size(), nind) << name;
        for (size_t i = 0; i < nind; i++) {
            const CountCase &c = kCountCases[i % kCountCases.size()];
            ASSERT_EQ(status[i], c.status) << name << ", individual " << i << " "
                                           << row_text(c.genotypes);
            for (int r = 0; r < 3; r++)
                ASSERT_EQ(dornel::reduced_status(status[i], rvs[r].value(i)), c.reduced[r])
                    << name << ", individual " << i << " without RV " << r + 1;
        }
    }
}

TEST(CarrierStatus, RangesMatchTheWholeColumn) {
    std::vector<Row> rows;
    for (const CountCase &c : kCountCases) rows.push_back(c.genotypes);
    const size_t nind = 2085;
    // Ranges that start and end off the 16-byte groups and across chunks.
    const size_t bounds[][2] = {{0, nind}, {0, 1}, {3, 20}, {17, 1041}, {1000, 2085}, {5, 5}};
    for (bool compact : {true, false}) {
        const std::vector<GenotypeColumn> rvs = columns(rows, nind, {compact, compact, compact});
        for (const auto &b : bounds) {
            std::vector<uint8_t> part(b[1] - b[0] + 1, 7);  // 7: a sentinel past the range
            dornel::carrier_statuses(rvs, b[0], b[1], part.data());
            for (size_t i = b[0]; i < b[1]; i++)
                ASSERT_EQ(part[i - b[0]], kCountCases[i % kCountCases.size()].status)
                    << (compact ? "bytes" : "doubles") << " range " << b[0] << ".." << b[1]
                    << ", individual " << i;
            EXPECT_EQ(part.back(), 7) << "written past range " << b[0] << ".." << b[1];
        }
    }
}

TEST(CarrierStatus, DosagesFollowTheSumInRvOrder) {
    // Worked by hand: "above" is any genotype > 1.0; the sum runs from 0.0 in
    // RV order, one addition at a time.
    struct Case {
        Row genotypes;
        int status;
        std::vector<double> reduced;
        const char *why;
    };
    const Case cases[] = {
        {{0, 1.5, 0}, 2, {2, 0, 2}, "1.5 is above 1; (2, 1.5) has no rule: 0"},
        {{1.0, 0, 0}, 1, {0, 1, 1}, "1.0 is not above 1"},
        {{0.5, 0.5, 0}, 1, {0, 0, 1}, "sum 1.0; (1, 0.5) has no rule: 0"},
        {{-1, 1, 0}, 0, {0, 0, 0}, "sum 0.0 although a genotype is 1"},
        {{-0.5, 1, 0}, 1, {0, 0, 1}, "sum 0.5"},
        // 0 + 1e-20 = 1e-20; + 0.75 rounds to 0.75 (1e-20 is far below half
        // its spacing, 5.6e-17); - 0.75 = 0: not above 0.  The other order
        // gives 0 + (-0.75) + 0.75 + 1e-20 = 1e-20, above 0.
        {{1e-20, 0.75, -0.75}, 0, {0, 0, 0}, "RV order, first RV small"},
        {{-0.75, 0.75, 1e-20}, 1, {0, 0, 0}, "RV order, last RV small; (1, 1e-20) has no rule: 0"},
        {{-0.0, -0.0, 0}, 0, {0, 0, 0}, "-0.0 adds nothing"},
        // The readers refuse values that are not numbers, but the rule is
        // the same for them: a NaN sum is not above 0, and a NaN does not
        // hide an earlier genotype above 1.
        {{1.5, NAN, 0}, 2, {0, 0, 2}, "1.5 is above 1 whatever follows"},
        {{NAN, 0, 0}, 0, {0, 0, 0}, "a NaN sum is not above 0"},
    };
    std::vector<Row> rows;
    for (const Case &c : cases) rows.push_back(c.genotypes);
    // 1,099 individuals: one chunk of 1,024 and one of 75, whose odd last
    // individual (1,098, the row (1.5, NaN, 0)) is read one at a time.
    const size_t nind = 1099;
    const std::vector<GenotypeColumn> rvs = columns(rows, nind, {false, false, false});
    const std::vector<uint8_t> status = dornel::carrier_statuses(rvs, nind);
    for (size_t i = 0; i < nind; i++) {
        const Case &c = cases[i % (sizeof cases / sizeof cases[0])];
        ASSERT_EQ(status[i], c.status) << row_text(c.genotypes) << ": " << c.why;
        for (int r = 0; r < 3; r++)
            ASSERT_EQ(dornel::reduced_status(status[i], rvs[r].value(i)), c.reduced[r])
                << row_text(c.genotypes) << " without RV " << r + 1;
    }
    // A byte column beside dosage columns is read as its counts.
    std::vector<GenotypeColumn> mixed = {as_counts({2, 1, 0, 0}), as_doubles({0, -1, -0.5, 0.25}),
                                         as_doubles({0, 0, 0.25, 0})};
    const std::vector<uint8_t> mixed_status = dornel::carrier_statuses(mixed, 4);
    // By hand: 2 above 1; 1 - 1 = 0; -0.5 + 0.25 = -0.25; 0.25.
    EXPECT_EQ(mixed_status, (std::vector<uint8_t>{2, 0, 0, 1}));
}

TEST(CarrierStatus, NoRvsOrNoIndividuals) {
    EXPECT_EQ(dornel::carrier_statuses({}, 3), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_TRUE(dornel::carrier_statuses({as_counts({}), as_doubles({})}, 0).empty());
}

TEST(CarrierList, NonZeroGenotypesInAscendingOrder) {
    // 19 individuals: two 8-byte words and a tail of 3; carriers placed at
    // the ends of the words and in the tail, picked by hand.
    Values counts(19, 0.0);
    counts[0] = 1;
    counts[7] = 2;
    counts[8] = 1;
    counts[15] = 3;
    counts[16] = 1;
    counts[18] = 255;
    const std::vector<int> expected = {0, 7, 8, 15, 16, 18};
    EXPECT_EQ(dornel::carrier_list(as_counts(counts), 19), expected) << "bytes";
    EXPECT_EQ(dornel::carrier_list(as_doubles(counts), 19), expected) << "doubles";

    // A word of zeros between carriers, and no carrier at all.
    Values sparse(24, 0.0);
    sparse[3] = 1;
    sparse[20] = 1;
    EXPECT_EQ(dornel::carrier_list(as_counts(sparse), 24), (std::vector<int>{3, 20}));
    EXPECT_TRUE(dornel::carrier_list(as_counts(Values(17, 0.0)), 17).empty());

    // Dosages: any value that compares unequal to 0 (-0.0 does not).
    EXPECT_EQ(dornel::carrier_list(as_doubles({0.5, -0.0, -1, 0, 1e-300}), 5),
              (std::vector<int>{0, 2, 4}));
}

TEST(BurdenScore, GenotypesOfTheClassSummedInRvOrder) {
    struct Case {
        std::vector<int> members;  // RV numbers from 1
        double expected;
        const char *why;
    };
    // One individual with genotypes (1, 0, 0, 2, 1) at RVs 1 to 5.
    const Row genotypes = {1, 0, 0, 2, 1};
    const Case cases[] = {
        {{2, 4}, 2, "0 + 2"},
        {{4, 2}, 2, "the same class listed in another order"},
        {{1, 5}, 2, "1 + 1"},
        {{1, 2, 3, 4, 5}, 4, "every RV"},
        {{3}, 0, "a class nobody here carries"},
        {{}, 0, "an empty class"},
        {{4, 4}, 2, "an RV listed twice counts once"},
    };
    for (bool compact : {true, false}) {
        const std::vector<GenotypeColumn> rvs =
            columns({genotypes}, 1, std::vector<bool>(5, compact));
        for (const Case &c : cases)
            EXPECT_EQ(dornel::burden_scores(rvs, c.members, 1), Values{c.expected})
                << (compact ? "bytes: " : "doubles: ") << c.why;
    }
}

TEST(BurdenScore, DosagesInRvOrderFromZero) {
    // By hand as for the carrier status: 0 + 1e-20 + 0.75 - 0.75 = 0 in RV
    // order, whatever order the class is listed in; the other order would
    // give 1e-20.  The sum starts at +0.0, so a lone -0.0 scores +0.0.
    const std::vector<GenotypeColumn> rvs = {as_doubles({1e-20, -0.0}), as_doubles({0.75, 0}),
                                             as_doubles({-0.75, 0})};
    const Values in_order = dornel::burden_scores(rvs, {1, 2, 3}, 2);
    const Values listed_backwards = dornel::burden_scores(rvs, {3, 2, 1}, 2);
    EXPECT_EQ(in_order[0], 0.0);
    EXPECT_EQ(listed_backwards[0], 0.0);
    const Values lone_negative_zero = dornel::burden_scores(rvs, {1}, 2);
    EXPECT_EQ(lone_negative_zero[1], 0.0);
    EXPECT_FALSE(signbit(lone_negative_zero[1])) << "-0.0 + nothing from +0.0 is +0.0";
}

TEST(BurdenScore, RangesAndFormsAgree) {
    // Individuals cycle through three rows at five RVs; class {2, 4, 5}.
    // Scores by hand: (1, 0, 0, 2, 1) -> 0 + 2 + 1 = 3; (0, 1, 2, 0, 0) -> 1;
    // (2, 2, 0, 1, 1) -> 2 + 1 + 1 = 4.
    const std::vector<Row> rows = {{1, 0, 0, 2, 1}, {0, 1, 2, 0, 0}, {2, 2, 0, 1, 1}};
    const double expected[] = {3, 1, 4};
    const size_t nind = 100;
    const std::vector<std::vector<bool>> forms = {std::vector<bool>(5, true),
                                                  std::vector<bool>(5, false),
                                                  {true, false, true, false, true}};
    for (const std::vector<bool> &form : forms) {
        const std::vector<GenotypeColumn> rvs = columns(rows, nind, form);
        const Values whole = dornel::burden_scores(rvs, {2, 4, 5}, nind);
        ASSERT_EQ(whole.size(), nind);
        for (size_t i = 0; i < nind; i++) ASSERT_EQ(whole[i], expected[i % 3]) << "individual " << i;
        Values part(31, -1.0);  // -1: a sentinel past the range
        dornel::burden_scores(rvs, {2, 4, 5}, 41, 71, part.data());
        for (size_t i = 41; i < 71; i++) ASSERT_EQ(part[i - 41], expected[i % 3]) << "individual " << i;
        EXPECT_EQ(part.back(), -1.0) << "written past the range";
    }
}

}  // namespace
