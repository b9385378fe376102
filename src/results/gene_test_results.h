/*
 * gene_test_results.h - the standard gene tests of a set's RVs (burden,
 * SKAT, SKAT-O, ACAT-V and the omnibus ACAT-O), as the gene tests compute
 * them and the results table writes them.
 *
 * Every number is kept as computed, with the natural logarithm of each
 * p-value beside it (finite where the p-value underflows), the method that
 * gave a mixture tail, and the reason when a test could not be computed,
 * so that a writer formats and decides nothing.
 */
#ifndef RESULTS_GENE_TEST_RESULTS_H
#define RESULTS_GENE_TEST_RESULTS_H

#include <limits>
#include <string>

#include "null_model.h"

namespace dornel {

// How a tail probability was found.
enum class TailMethod {
    none,           // not computed
    exact,          // a closed form (chi-square, F, Cauchy)
    davies,         // Davies' numerical inversion
    davies_tilted,  // Davies' inversion of the exponentially tilted mixture
    liu,            // Liu's moment matching, where Davies' did not reach its accuracy
    ruben,          // Ruben's series of chi-square tails (a few weights)
    integral,       // the SKAT-O integral over the burden direction
};

// The method's name, for a log: "exact", "Davies", "Davies (tilted)",
// "Liu", "Ruben", "integral" (or "none").
inline const char *tail_method_name(TailMethod m) {
    switch (m) {
        case TailMethod::exact: return "exact";
        case TailMethod::davies: return "Davies";
        case TailMethod::davies_tilted: return "Davies (tilted)";
        case TailMethod::liu: return "Liu";
        case TailMethod::ruben: return "Ruben";
        case TailMethod::integral: return "integral";
        case TailMethod::none: break;
    }
    return "none";
}

// One test.  computed is false when the test could not be run (the row is
// NA then, and GeneTests::reason or `note` says why).  df1, df2 are 0 where
// they do not apply.
struct GeneTestRow {
    bool computed = false;
    double beta = std::numeric_limits<double>::quiet_NaN();  // BURDEN only
    double se = std::numeric_limits<double>::quiet_NaN();    // BURDEN only
    double stat = std::numeric_limits<double>::quiet_NaN();
    int df1 = 0, df2 = 0;
    double p = std::numeric_limits<double>::quiet_NaN();
    double log_p = std::numeric_limits<double>::quiet_NaN();  // natural log of p
    TailMethod method = TailMethod::none;
    int davies_fault = 0;  // with TailMethod::liu, Davies' fault (chisq_mixture.h)
    std::string note;      // why this test alone is NA
};

struct GeneTests {
    bool requested = false;  // false: the tests were not run (no rows)
    NullModel null_model = NullModel::covariates_and_cvs;
    std::string reason;      // why every test is NA ("" when they ran)
    int variants = 0;        // RVs with a carrier, the variants tested
    int explained = 0;       // RVs with a carrier left out: the null model explains them
    int null_rank = 0;       // columns of the null model fitted (intercept included)
    int acatv_single = 0;    // ACAT-V: RVs tested one by one (MAC above 10)
    int acatv_pooled = 0;    // ACAT-V: RVs in its burden (MAC 10 or less)
    double skato_rho = std::numeric_limits<double>::quiet_NaN();  // rho of the least p
    bool acato_with_permutation = false;  // ACAT-O took in BURDEN_F_PERM
    GeneTestRow burden, skat, skato, acatv, acato;
};

}  // namespace dornel

#endif  // RESULTS_GENE_TEST_RESULTS_H
