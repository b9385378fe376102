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
#ifndef CORE_DESIGN_WARNINGS_H
#define CORE_DESIGN_WARNINGS_H

#include <string>
#include <vector>

#include "dataset.h"
#include "decisions.h"

namespace dornel {

/* The warnings of a run's designs, in the order of the families, at most
 * ten per family and problem list, each as one text such as
 * "CV screening: covariate 2 is constant; its results are not reliable"
 * (a family with more ends with "FAMILY: N more such problems; its results
 * are not reliable").  Designs: the CV screening on the covariates and all
 * CVs, the RV scan on the covariates, the selected CVs and the carrier
 * status (and the status with each RV taken out), the final model on the
 * covariates, the selected CVs and the burden scores that run has.  Prints
 * nothing; an empty list when every design is sound. */
std::vector<std::string> design_warnings(const Dataset &data, const RunDecisions &run);

}  // namespace dornel

#endif  // CORE_DESIGN_WARNINGS_H
