/*
 * design_warnings.h - warnings about results a user should not trust.
 *
 * Each model family of the run (the CV screening, the RV scan, the final
 * model) fits designs that the inversion cannot flag as singular unless a
 * column is entirely zero (that case is reported in the report itself).
 * The checks here find the other exact collinearities: a constant trait, a
 * constant non-zero column (collinear with the intercept), two identical
 * columns, and an RV that nobody carries.
 */
#ifndef APP_DESIGN_WARNINGS_H
#define APP_DESIGN_WARNINGS_H

#include "dataset.h"
#include "run_results.h"

/* Prints on standard error, once per model family and problem, a line such
 * as "warning: CV screening: covariate 2 is constant; its results are not
 * reliable".  Designs: the CV screening on the covariates and all CVs, the
 * RV scan on the covariates, the selected CVs and the carrier status (and
 * the status with each RV taken out), the final model on the covariates,
 * the selected CVs and the burden scores that run has.  Standard output is
 * not touched. */
void warn_unreliable_designs(const dornel::Dataset &data, const dornel::RunDecisions &run);

#endif  // APP_DESIGN_WARNINGS_H
