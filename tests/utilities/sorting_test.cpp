// Tests of the sort (positions 1 to n) and of the index vectors, including
// their two exits.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utilities.h"

#if DORNEL_SANITIZED
// A request far beyond the address space must come back as a null pointer
// so that ivector's own failure path is exercised, as without the
// sanitizer.  Only this test program is affected.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Sorts values through the documented calling convention: the array passed
// is one element before the first value, so position 0 lies outside the
// block (a sanitizer catches any access to it) and so does position n + 1.
std::vector<double> sorted_by_sort(std::vector<double> values) {
    std::vector<double> block(values);
    if (!block.empty()) sort(block.data() - 1, (int)block.size());
    return block;
}

std::vector<double> sorted_by_std(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values;
}

TEST(Sort, SingleElementAndNonPositiveCountsLeaveTheArrayAlone) {
    const double sentinel = -7.25;
    double arr[4] = {sentinel, 5.0, 3.0, 1.0};
    sort(arr, 1);
    EXPECT_EQ(arr[0], sentinel);
    EXPECT_EQ(arr[1], 5.0);
    EXPECT_EQ(arr[2], 3.0);
    EXPECT_EQ(arr[3], 1.0);

    // n < 1: nothing is read or written; a null array shows nothing is.
    sort(nullptr, 0);
    sort(nullptr, -1);
    sort(nullptr, INT_MIN);
}

TEST(Sort, EveryPermutationOfUpToSevenElements) {
    // These ranges are sorted by straight insertion alone.
    for (int n = 2; n <= 7; n++) {
        std::vector<double> values(n);
        for (int k = 0; k < n; k++) values[k] = k + 1;
        do {
            ASSERT_EQ(sorted_by_sort(values), sorted_by_std(values)) << "n " << n;
        } while (std::next_permutation(values.begin(), values.end()));
    }
}

TEST(Sort, EveryArrangementOfEightAndNineWithTies) {
    // The smallest ranges that go through one partition, with repeated
    // values so that the scans stop on elements equal to the pivot.
    const std::vector<std::vector<double>> multisets = {
        {1, 1, 2, 2, 3, 3, 4, 4},
        {1, 2, 2, 2, 3, 4, 5, 5, 6},
        {-1, 0, 0, 0, 0, 0, 0, 1},
    };
    for (std::vector<double> values : multisets) {
        std::sort(values.begin(), values.end());
        do {
            ASSERT_EQ(sorted_by_sort(values), sorted_by_std(values));
        } while (std::next_permutation(values.begin(), values.end()));
    }
}

// Inputs of n values in the shapes that defeat weak pivots.
std::vector<double> make_input(const std::string &shape, int n, std::mt19937 &rng) {
    std::vector<double> v(n);
    for (int k = 0; k < n; k++) {
        if (shape == "ascending") v[k] = k;
        else if (shape == "descending") v[k] = n - k;
        else if (shape == "equal") v[k] = 2.5;
        else if (shape == "organ pipe") v[k] = std::min(k, n - 1 - k);
        else if (shape == "sawtooth") v[k] = k % 17;
        else if (shape == "few distinct") v[k] = (double)(rng() % 3) - 1;
        else v[k] = std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    }
    return v;
}

TEST(Sort, AgreesWithStdSortAcrossShapesAndSizes) {
    const char *shapes[] = {"ascending", "descending", "equal",   "organ pipe",
                            "sawtooth",  "few distinct", "random"};
    const int sizes[] = {8, 9, 15, 16, 100, 1000, 100000};
    std::mt19937 rng(20240611);
    for (const char *shape : shapes)
        for (int n : sizes) {
            const std::vector<double> input = make_input(shape, n, rng);
            EXPECT_EQ(sorted_by_sort(input), sorted_by_std(input)) << shape << ", n " << n;
        }
}

TEST(Sort, LeavesPositionZeroAndPositionsBeyondNAlone) {
    // The sentinels would move into the sorted range if they were compared.
    std::mt19937 rng(7);
    const int sizes[] = {1, 5, 8, 50, 1000};
    for (int n : sizes) {
        std::vector<double> arr(n + 2);
        arr[0] = -1e300;
        arr[n + 1] = -2e300;
        for (int k = 1; k <= n; k++) arr[k] = std::uniform_real_distribution<double>(0, 1)(rng);
        const std::vector<double> expected = sorted_by_std(std::vector<double>(arr.begin() + 1, arr.end() - 1));
        sort(arr.data(), n);
        EXPECT_EQ(arr[0], -1e300) << "n " << n;
        EXPECT_EQ(arr[n + 1], -2e300) << "n " << n;
        EXPECT_EQ(std::vector<double>(arr.begin() + 1, arr.end() - 1), expected) << "n " << n;
    }
}

TEST(Sort, LargeOrderedInputsKeepTheStackShallow) {
    // A million elements need at most 17 pending ranges; an overflow of the
    // stack would end the process.  (Descending input is left to the
    // smaller sizes above: with the pivot kept at arr[l], each left part
    // starts with a large element and the partitions become lopsided, so
    // its cost grows with n squared.)
    std::mt19937 rng(1);
    for (const char *shape : {"ascending", "equal", "organ pipe", "random"}) {
        const std::vector<double> input = make_input(shape, 1000000, rng);
        EXPECT_EQ(sorted_by_sort(input), sorted_by_std(input)) << shape;
    }
}

TEST(SortDeathTest, StackOverflowsFromNineTimesTwoToThe25MinusOne) {
    // Each push at most halves the range that goes on ((m - 1) / 2 at most),
    // and only a range of 8 elements or more is partitioned, so 26 pending
    // ranges need n >= 9 * 2^25 - 1 = 301989887.  Ascending input splits in
    // exact halves and reaches that bound.  Needs 2.4 GB in the child.
    const int n = 301989887;
    EXPECT_EXIT(
        {
            double *arr = (double *)malloc(sizeof(double) * ((size_t)n + 1));
            if (arr == nullptr) exit(2);
            for (int k = 1; k <= n; k++) arr[k] = k;
            fflush(stdout);
            if (dup2(2, 1) < 0) exit(3);  // standard output into the captured stream
            sort(arr, n);
            exit(0);
        },
        ::testing::ExitedWithCode(1), "^\nNSTACK too small in sort$");
}

TEST(SortDeathTest, TwentyFivePendingRangesStillFit) {
    // By the same bound 9 * 2^24 - 1 = 150994943 ascending elements fill the
    // stack with exactly 25 ranges, which it holds.  Needs 1.2 GB.
    const int n = 150994943;
    EXPECT_EXIT(
        {
            double *arr = (double *)malloc(sizeof(double) * ((size_t)n + 1));
            if (arr == nullptr) exit(2);
            for (int k = 1; k <= n; k++) arr[k] = k;
            sort(arr, n);
            for (int k = 1; k <= n; k++)
                if (arr[k] != k) exit(3);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Ivector, BoundsGiveUsableElements) {
    // Under the sanitizers every write below checks that exactly nl..nh are
    // inside the block.
    const long bounds[][2] = {{1, 50}, {0, 0}, {-5, 5}, {10, 20}, {100000, 100009}, {1, NSTACK}};
    for (const auto &b : bounds) {
        int *p = ivector(b[0], b[1]);
        ASSERT_NE(p, nullptr);
        for (long k = b[0]; k <= b[1]; k++) p[k] = (int)(k * 3 + 1);
        for (long k = b[0]; k <= b[1]; k++) EXPECT_EQ(p[k], k * 3 + 1) << "index " << k;
        free_ivector(p, b[0], b[1]);
    }
}

TEST(IvectorDeathTest, StorageThatCannotBeHadEndsTheProcess) {
    struct Case {
        const char *name;
        long nl, nh;
    };
    const Case cases[] = {
        {"beyond the address space", 0, LONG_MAX / 8},
        {"byte count overflows", 0, LONG_MAX / 2},
        {"index range overflows", LONG_MIN, LONG_MAX},
        {"negative size", 5, 1},
    };
    // The whole of standard error is the message, without a newline; under
    // the sanitizer a warning about the refused request may come first.
    const char *message = DORNEL_SANITIZED ? "allocation failure in ivector\\(\\)$"
                                           : "^allocation failure in ivector\\(\\)$";
    for (const Case &c : cases)
        EXPECT_EXIT(ivector(c.nl, c.nh), ::testing::ExitedWithCode(1), message) << c.name;
}

}  // namespace
