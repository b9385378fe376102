/*
 * gene_tests.h - the standard gene tests of a set's RVs: the weighted
 * burden test, SKAT, SKAT-O, ACAT-V and the omnibus ACAT-O, under a null
 * model of the intercept, the covariates and (by default) every CV of the
 * set.  They complement the run's own test of its data-chosen classes and
 * are written to the results table; the report is not touched.
 */
#ifndef GENE_TESTS_GENE_TESTS_H
#define GENE_TESTS_GENE_TESTS_H

#include "dataset.h"
#include "null_model.h"
#include "run_results.h"

namespace dornel {

/* The tests of the RVs of d (those with a carrier), weights the Beta(1, 25)
 * density at each RV's allele frequency (its mean genotype over 2).
 * ACAT-O combines BURDEN, SKAT and ACAT-V and, when run holds a
 * permutation p-value of a burden F with at least one class
 * (BURDEN_F_PERM), that one too.  No RV, no carrier, or RVs the null model
 * explains: every test NA, with the reason.  SKAT-O's grid of rho runs on
 * up to `threads` workers; no result depends on how many.  The formulas,
 * their null model and assumptions are in docs/statistics.md. */
GeneTests standard_gene_tests(const Dataset &d, NullModel null_model, const RunResults &run,
                              int threads = 1);

}  // namespace dornel

#endif  // GENE_TESTS_GENE_TESTS_H
