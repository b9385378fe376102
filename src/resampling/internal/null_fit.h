/*
 * null_fit.h - the null model of a resampling test, fitted to the trait:
 * least squares of the trait on the intercept and the covariates, and,
 * for the default null, every CV of the set (null_model.h).  Its fitted
 * values stay with their individuals; its residuals are resampled.
 */
#ifndef RESAMPLING_NULL_FIT_H
#define RESAMPLING_NULL_FIT_H

#include <vector>

#include "dataset.h"
#include "null_model.h"

namespace dornel {
namespace resampling {

struct NullFit {
    std::vector<double> fitted;     // nind values
    std::vector<double> residuals;  // the trait minus the fitted values
    int columns = 0;                // columns of the null design
    int rank = 0;                   // of them, those not in the span of the earlier ones
};

// Fits trait y (nind values) on the null design of d.  By Householder QR,
// column by column in design order (intercept, covariates, CVs): a column
// whose part outside the span of the columns before it is below 1e-9 of
// its own length adds nothing and is passed over (a constant covariate, a
// CV entered twice, a column of zeros), so a singular design still gives
// the projection onto its column space.
NullFit fit_null_model(const Dataset &d, NullModel model, const std::vector<double> &y);

}  // namespace resampling
}  // namespace dornel

#endif  // RESAMPLING_NULL_FIT_H
