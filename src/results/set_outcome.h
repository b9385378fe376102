/*
 * set_outcome.h - what a scan learned about one set of variants: which set
 * it is, whether it could be analysed, which variant each CV and RV column
 * is, the warnings about its designs, and the results of its run.
 *
 * A scan fills one SetOutcome per set, in any order and on any thread; the
 * writers of the scan's tables read them.  Variants are numbered from 1
 * within their class, as the report and the results table number them:
 * "CV3" is cvs[2].
 */
#ifndef RESULTS_SET_OUTCOME_H
#define RESULTS_SET_OUTCOME_H

#include <stdint.h>

#include <string>
#include <vector>

#include "run_results.h"

namespace dornel {

// Where a variant is, and which of its alleles the genotype column counts.
struct VariantIdentity {
    std::string chrom;
    int64_t pos = 0;
    std::string id, ref, alt;
    std::string counted;        // the counted allele (A1): the minor one
    double counted_frequency = 0.0;  // its frequency over the calls of the analysed samples
    int called = 0;             // analysed samples with a called genotype (OBS_CT)
};

struct SetOutcome {
    std::string name;
    // Where the set lies: the set list's CHROM, or the BED line's chrom; the
    // start and end as a summary shows them (has_span false: unknown).
    std::string chrom;
    bool has_span = false;
    int64_t start = 0, end = 0;
    // The input of its analysis: individuals, covariates, CVs and RVs.
    int nind = 0, ncov = 0, ncv = 0, nrv = 0;
    // "ok" when the set was analysed; otherwise why not, in one line.
    std::string status;
    std::vector<VariantIdentity> cvs, rvs;  // in column order
    std::vector<std::string> warnings;      // design_warnings() of the run
    RunResults run;                         // when analysed

    bool analysed() const { return status == "ok"; }
};

}  // namespace dornel

#endif  // RESULTS_SET_OUTCOME_H
