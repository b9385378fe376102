/*
 * run_results.h - everything one analysis run computed, apart from any way
 * of writing it.
 *
 * The engine fills a RunResults; the report writer prints the documented
 * report from it and the table writer the results table, so the numbers a
 * script reads are the very numbers the report shows.  Failed inversions
 * are kept as counts on the model whose fit met them: the report prints
 * each count's messages where that model's line stands.  Variants are
 * numbered from 1, as the report numbers them.
 */
#ifndef RESULTS_RUN_RESULTS_H
#define RESULTS_RUN_RESULTS_H

#include <string>
#include <vector>

#include "decisions.h"
#include "gene_test_results.h"
#include "permutation_settings.h"

namespace dornel {

// The CV screening: the model on all covariates and CVs, and per CV the
// likelihood-ratio test against the model without it.
struct CvTest {
    int failed_inversions = 0;  // messages of the reduced model's fit
    double reduced_loglik = 0.0;
    double statistic = 0.0;     // 2 (full - reduced)
    double pvalue = 0.0;        // chi-square tail with 1 df, as the report prints it
    double adjusted = 0.0;      // Bonferroni by the number of CVs, capped at 1
    bool selected = false;
};

struct CvScreening {
    int full_failed_inversions = 0;  // messages of the full model's fit
    double full_loglik = 0.0;
    std::vector<CvTest> tests;  // one per CV, in CV order
    std::vector<int> selected;  // the selected CVs, ascending
};

// The RV scan: the full model (carrier status) and one leave-one-out model
// per RV.  Each model is fitted once and its messages are printed once for
// its log-likelihood and once for its mean coefficient.
struct RvScanRow {
    int failed_inversions = 0;  // messages of one of the model's two fits
    double loglik = 0.0;
    double beta = 0.0;          // mean fitted coefficient
    double diff_loglik = 0.0;   // loglik minus the full model's
    double ratio = 0.0;         // |diff loglik| over the mean |diff loglik|
    double beta_diff = 0.0;     // beta minus the full model's
    RvClass rv_class = RvClass::none;
};

struct RvScan {
    int full_failed_inversions = 0;
    double full_loglik = 0.0;
    double full_beta = 0.0;
    std::vector<RvScanRow> rows;  // one per RV, in RV order
    std::vector<int> positive, negative;  // the RVs of each class, ascending
};

// One coefficient of the final model.  A column left out of the fit (all
// zero) has estimate 0, as the report prints it, and NaN for the rest; a
// fit that failed altogether has NaN throughout.
struct Coefficient {
    bool fitted = true;  // false for a column left out of the fit
    double estimate = 0.0;
    double standard_error = 0.0;
    double tvalue = 0.0;
    double pvalue = 0.0;  // from the F distribution of t^2, as the report prints it
};

struct FinalModel {
    FinalDesign design = FinalDesign::no_class;
    int ncov = 0;               // covariates in the design
    int selected_cvs = 0;       // selected CVs in the design
    int failed_inversions = 0;  // messages of the fit
    int residual_df = 0;        // individuals minus fitted coefficients
    double rss = 0.0;           // residual sum of squares (NaN when unsolved)
    // Intercept, covariates, selected CVs, then the burden scores of the design.
    std::vector<Coefficient> coefficients;
    // The same model without its burden scores (intercept, covariates and
    // selected CVs), for the joint test of the burden terms; without burden
    // terms it is the final model itself.
    double rss_without_burden = 0.0;
    int residual_df_without_burden = 0;
};

// The joint F test of the final model's burden terms against the model
// without them: F = ((RSS0 - RSS1) / df1) / (RSS1 / df2).  No class with
// members gives df1 = 0 and F = 0.
struct BurdenTest {
    int df1 = 0;
    int df2 = 0;
    double f = 0.0;
};

// The adaptive permutation test of the burden F: the whole analysis run
// again on resampled traits (the null model's fitted values plus its
// resampled residuals) until `stop` resampled statistics reach the
// observed one (p = stop / permutations) or `max` are spent
// (p = (exceedances + 1) / (max + 1)).
struct PermutationTest {
    bool requested = false;
    long long max = 0;         // the most permutations to run
    long long stop = 0;        // exceedances at which to stop
    unsigned long long seed = 0;
    NullModel null_model = NullModel::covariates_and_cvs;
    Resampling resampling = Resampling::permute;
    std::string perm_within;   // the blocks' column as named; "" for none
    long long permutations = 0;  // run
    long long exceedances = 0;   // permuted F at or above the observed
    double p = 0.0;            // NaN when the observed F is not a number or negative
};

struct RunResults {
    int nind = 0, ncov = 0, ncv = 0, nrv = 0;
    TraitTransform trait_transform = TraitTransform::none;  // of the trait analysed
    CvScreening cv;
    RvScan rv;
    FinalModel final_model;
    BurdenTest burden;
    PermutationTest permutation;
    GeneTests gene_tests;  // the standard tests of the set's RVs, when run
};

inline RunDecisions decisions_of(const RunResults &run) {
    return {run.cv.selected, run.rv.positive, run.rv.negative};
}

}  // namespace dornel

#endif  // RESULTS_RUN_RESULTS_H
