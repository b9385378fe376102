/*
 * engine.cpp - the analysis run over the column store, with exact fast fits.
 *
 * The results are those the straightforward analyses print (CVs, RRVs over
 * LLH, BB and finalreg), bit for bit; the engine prints nothing, the report
 * writer prints them.  Only the work is shared and reordered where that
 * leaves every documented sum as it is:
 *
 * - Models come in families that share design columns: the CV screening
 *   (the model on all covariates and CVs and each model without one CV),
 *   the RV scan (intercept, covariates and selected CVs, then the carrier
 *   status or the reduced status of one RV) and the final model.  Element
 *   (a, b) of a normal matrix is the sum over individuals in ascending
 *   order of columns a and b, so one Gram matrix per family gives every
 *   model's normal matrix; the RV scan adds one row per model.
 * - Each normal matrix is inverted by the library's mat_inv; a matrix with
 *   an entirely zero row is recognised before the call by the test of
 *   ludcmp and counted on the model, so that the report prints the failure
 *   message in report order, as often as LLH and BB print it; the fit is
 *   made again on
 *   the columns whose rows are not zero (the minimum-norm refit).
 * - The projection is never stored: kernels.h streams blocks of
 *   individuals and adds each projection element times the trait to its
 *   coefficient; LLH and BB of one design share one fit.  The fitted
 *   values and the residual sum of squares follow in a second pass.
 * - A model's inverse is placed in the family's column layout with zeros
 *   for the columns it does not hold, so all models of a family read the
 *   same rows of design entries; zero entries are left out while the
 *   inverse (or the coefficients) are finite, and kept otherwise.
 * - Vector lanes hold independent sums: several coefficients of one model
 *   in the CV screening, the same coefficient of four models in the RV
 *   scan (whose models all have the same width).
 * - Threads take whole models (or whole coefficients of one model); a sum
 *   is never split, so the bytes do not depend on the thread count.
 *
 * The parts, shared through engine_internal.h: design_columns.cpp (the
 * columns read in blocks), work_split.cpp, least_squares.cpp (one fit),
 * fitting_passes.cpp (the Gram, coefficient and residual passes over a
 * family), and one file per analysis: cv_screening_family.cpp,
 * rv_scan_family.cpp and final_model_fit.cpp; kernels.h holds the sums.
 */
#include "engine.h"

#include "engine_internal.h"
#include "kernels.h"

namespace dornel {

RunResults run_analysis(const Dataset &d, int threads, StageClock *clock) {
    const kernels::KernelSet &k = kernels::best_kernels();
    RunResults result;
    result.nind = d.nind;
    result.ncov = d.ncov;
    result.ncv = d.ncv;
    result.nrv = d.nrv;
    engine::screen_cvs(d, threads, k, clock, &result.cv);
    engine::scan_rvs(d, threads, k, clock, &result);
    return result;
}

}  // namespace dornel
