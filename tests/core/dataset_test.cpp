// The shared columns of the data set: copies share the values until one of
// them is written, and a write never reaches another copy.
#include <gtest/gtest.h>

#include <vector>

#include "dataset.h"

namespace {

using dornel::Dataset;
using dornel::SharedColumn;

TEST(SharedColumn, CopiesShareTheValuesUntilOneIsWritten) {
    const SharedColumn original(std::vector<double>{1.5, -2.0, 3.25});
    SharedColumn copy = original;
    EXPECT_TRUE(copy.shares_with(original));
    EXPECT_EQ(copy.data(), original.data());

    copy.mutable_data()[1] = 7.0;  // the copy gets values of its own first
    EXPECT_FALSE(copy.shares_with(original));
    EXPECT_EQ(original.values(), (std::vector<double>{1.5, -2.0, 3.25}));
    EXPECT_EQ(copy.values(), (std::vector<double>{1.5, 7.0, 3.25}));
}

TEST(SharedColumn, WritesThatResizeLeaveOtherCopiesAlone) {
    const SharedColumn original(std::vector<double>{4.0, 5.0});
    SharedColumn grown = original, written = original;
    grown.resize(3);
    written.mutable_data()[0] = -1.0;
    EXPECT_EQ(original.values(), (std::vector<double>{4.0, 5.0}));
    EXPECT_EQ(grown.values(), (std::vector<double>{4.0, 5.0, 0.0}));
    EXPECT_EQ(written.values(), (std::vector<double>{-1.0, 5.0}));
}

TEST(SharedColumn, AColumnOfItsOwnIsWrittenInPlace) {
    SharedColumn column(std::vector<double>{1.0, 2.0});
    const double *before = column.values().data();
    column.mutable_data()[0] = 3.0;
    EXPECT_EQ(column.values().data(), before);
    SharedColumn empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.size(), 0u);
    empty.resize(2);
    EXPECT_EQ(empty.values(), (std::vector<double>{0.0, 0.0}));
}

// Two data sets of two sets of variants hold one trait and one covariate.
TEST(SharedColumn, DataSetsOfOneCohortHoldOnePhenotypeCopy) {
    const SharedColumn trait(std::vector<double>{0.5, 1.5, 2.5});
    const SharedColumn age(std::vector<double>{30.0, 41.0, 52.0});
    Dataset a, b;
    for (Dataset *d : {&a, &b}) {
        d->nind = 3;
        d->ncov = 1;
        d->trait = trait;
        d->covariates.push_back(age);
    }
    EXPECT_EQ(a.trait.data(), b.trait.data());
    EXPECT_EQ(a.covariates[0].data(), b.covariates[0].data());
    const std::vector<double> &read = a.trait;  // reads as the vector it holds
    EXPECT_EQ(read[2], 2.5);
}

}  // namespace
