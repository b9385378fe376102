// The fast path of the whole analysis: on many traits (resampled traits of
// the permutation test, which is what it serves) over many generated shapes,
// its decisions and burden F against the documented run of the engine on
// that trait (which the equivalence suite holds byte for byte to the
// reference program).
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "generated_datasets.h"
#include "permutation_model.h"
#include "resampling.h"

namespace {

using namespace generated;

const Shape kShapes[] = {
    {"small", 60, 2, 3, 6, 0.6, 0.8, 0},
    {"null", 200, 3, 4, 20, 0.0, 0.0, 0},
    {"signals", 300, 3, 5, 30, 0.5, 1.0, 0},
    {"many_rvs", 400, 3, 2, 50, 0.3, 0.6, 0},
    {"no_covariates", 120, 0, 3, 10, 0.5, 0.7, 0},
    {"no_cvs", 150, 2, 0, 12, 0.0, 0.8, 0},
    {"no_rvs", 100, 2, 3, 0, 0.5, 0.0, 0},
    {"one_rv", 100, 2, 3, 1, 0.5, 1.0, 0},
    {"intercept_only_scan", 80, 0, 0, 8, 0.0, 0.9, 0},
    {"zero_cv", 150, 2, 4, 10, 0.5, 0.8, kZeroCv},
    {"zero_covariate", 150, 3, 3, 10, 0.5, 0.8, kZeroCovariate},
    {"no_carriers", 120, 2, 3, 8, 0.5, 0.0, kNoCarriers},
    {"dosages", 200, 2, 4, 15, 0.5, 0.8, kDosages},
    {"copied_rv", 200, 2, 3, 10, 0.5, 0.8, kCopiedRv},
    {"zero_rv", 200, 2, 3, 10, 0.5, 0.8, kZeroRv},
};
// Not among them: a covariate or CV entered twice.  Every model then has an
// exactly singular normal matrix, whose inverse (with the 1e-20 pivot) is
// rounding noise in the documented run itself, so no other order of sums
// can agree with it; the program warns about such designs.

const dornel::NullModel kNullModels[2] = {dornel::NullModel::covariates_and_cvs,
                                           dornel::NullModel::covariates};

TEST(PermutationFastPath, AgreesWithTheDocumentedRunOnEveryPermutedTrait) {
    const int kPermutations = 25;
    const unsigned kSeeds = 6;
    int compared = 0, with_burden = 0;
    double worst = 0.0;
    for (const Shape &shape : kShapes) {
        for (unsigned seed = 1; seed <= kSeeds; seed++) {
            SCOPED_TRACE(std::string(shape.name) + " seed " + std::to_string(seed));
            const Dataset d = make_dataset(shape, seed * 7919u);
            const dornel::PermutationModel model(d);
            dornel::PermutationSettings settings;
            settings.seed = 1234;
            // Both nulls: the traits of the global null vary more.
            settings.null_model = kNullModels[seed % 2];
            for (int k = 0; k < kPermutations; k++) {
                SCOPED_TRACE("permutation " + std::to_string(k));
                Dataset permuted = d;
                permuted.trait = dornel::resampled_trait(d, settings, {}, k);
                const dornel::RunResults documented = dornel::run_analysis(permuted, 1);
                const dornel::PermutedOutcome fast = model.evaluate(permuted.trait.data());
                EXPECT_EQ(fast.selected_cvs, documented.cv.selected);
                EXPECT_EQ(fast.positive_rvs, documented.rv.positive);
                EXPECT_EQ(fast.negative_rvs, documented.rv.negative);
                EXPECT_EQ(fast.design, documented.final_model.design);
                const double f = documented.burden.f;
                if (isnan(f)) {
                    EXPECT_TRUE(isnan(fast.f));
                } else {
                    EXPECT_LE(fabs(fast.f - f), 1e-9 * fabs(f)) << fast.f << " against " << f;
                    if (f > 0.0) worst = fmax(worst, fabs(fast.f - f) / f);
                }
                compared++;
                if (documented.final_model.design != dornel::FinalDesign::no_class) with_burden++;
            }
        }
    }
    // Most comparisons must reach the final model's burden terms.
    EXPECT_GT(with_burden, compared / 2);
    printf("%d permuted traits compared, %d with burden terms, largest relative F difference %.3g\n",
           compared, with_burden, worst);
}

}  // namespace
