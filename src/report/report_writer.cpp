/*
 * report_writer.cpp - the documented report, printed from the results of a
 * run.  Every line format of the report and the message of a failed
 * inversion stand here and nowhere else in the fast program:
 *
 *   CV screening: an empty line, the heading, one line per CV with its p
 *   value and adjusted p value (14 decimals), an empty line;
 *   RV scan: the heading, the full model's log-likelihood and mean
 *   coefficient, a line of one blank, the table heading and one row per RV;
 *   final model: an empty line, the three heading lines of its design, one
 *   line per coefficient (estimate, t value, p value).
 *
 * A model whose normal matrix had an entirely zero row prints
 * " mat_inv(): Matrix not invertible." between two empty lines once per
 * failed inversion, where the straightforward run prints it: the CV models
 * before their lines, each RV scan model twice (once for its
 * log-likelihood, once for its mean coefficient) before the table, the
 * final model after its heading.
 */
#include "report_writer.h"

#include <stdio.h>

namespace dornel {
namespace report {

namespace {

void print_inversion_failures(int count) {
    for (int i = 0; i < count; i++) puts("\n mat_inv(): Matrix not invertible.\n");
}

void write_cv_screening(const CvScreening &cv) {
    print_inversion_failures(cv.full_failed_inversions);
    printf("\n");
    printf("Common Variant (CV) Analysis Report \n");
    for (size_t i = 0; i < cv.tests.size(); i++) {
        const CvTest &test = cv.tests[i];
        print_inversion_failures(test.failed_inversions);
        printf("CV %3d  with pvalue = %15.14f , and  adjpvalue = %15.14f \n", (int)i + 1,
               test.pvalue, test.adjusted);
    }
    printf("\n");
}

void write_rv_scan(const RvScan &rv) {
    print_inversion_failures(2 * rv.full_failed_inversions);
    printf("Rare Variant (RV) Analysis Report \n");
    printf("Full Model Loglik = %lf &  beta = %lf  \n", rv.full_loglik, rv.full_beta);
    for (const RvScanRow &row : rv.rows) print_inversion_failures(2 * row.failed_inversions);
    printf(" \n");
    printf(" RVs, loglik value, beta value, diff loglik, ratio,  beta diff  \n");
    for (size_t r = 0; r < rv.rows.size(); r++) {
        const RvScanRow &row = rv.rows[r];
        printf(" %d , %lf , %lf , %lf , %lf , %lf  \n", (int)r + 1, row.loglik, row.beta,
               row.diff_loglik, row.ratio, row.beta_diff);
    }
}

void write_final_model(const FinalModel &model) {
    static const char *const kHeadings[4][3] = {
        {"Final Combined Model Results ", "Positive & Negative RVs  ",
         "intercept, %d COVs, %d  CVs, Positive RVs, Negative RVs \n"},
        {"Final Combined model report ", "Positive RVs and no negative RVs ",
         "intercept, %d COVs , %d CVs, and Positive RVs \n"},
        {"Final Combined model report ", "Negative and no positive RVs ",
         "intercept,%d COVs, %d CVs, and Negative RVs \n"},
        {"Final Combined model report ", "No positive & No negative RVs ",
         "intercept, %d COVs, %d CVs \n"},
    };
    const int chosen = model.design == FinalDesign::both            ? 0
                       : model.design == FinalDesign::positive_only ? 1
                       : model.design == FinalDesign::negative_only ? 2
                                                                    : 3;
    printf("\n");
    puts(kHeadings[chosen][0]);
    puts(kHeadings[chosen][1]);
    printf(kHeadings[chosen][2], model.ncov, model.selected_cvs);
    print_inversion_failures(model.failed_inversions);
    for (const Coefficient &c : model.coefficients)
        printf("beta = %lf  , tvalue = %lf  , pvalue = %15.14f \n", c.estimate, c.tvalue,
               c.pvalue);
}

}  // namespace

void write_report(const RunResults &run) {
    write_cv_screening(run.cv);
    write_rv_scan(run.rv);
    write_final_model(run.final_model);
}

}  // namespace report
}  // namespace dornel
