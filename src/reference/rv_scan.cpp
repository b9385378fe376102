/*
 * rv_scan.cpp - rare-variant collapsing and leave-one-out scan.
 *
 * reference path, built as DORNELsnp_RV_reference; DORNELsnp_RV does not run this.
 * It prints the report as it goes; the fast engine (src/engine/) is held
 * byte for byte against it.
 *
 * The RV genotypes of each individual are collapsed into a carrier status
 * (2 if any genotype exceeds 1, else 1 if they sum to more than 0, else 0).
 * The model on the covariates, the selected CVs and the carrier status is
 * fitted, then refitted once per RV with a reduced status that takes that
 * RV out.  Each model is scored by its log-likelihood and its mean
 * coefficient ("beta"); the scan table of these values feeds the final
 * combined model.
 */
#include <stdio.h>

#include "formulas.h"
#include "reference.h"
#include "stage_times.h"
#include "utilities.h"
#include "work_storage.h"

namespace {

// Carrier status from the RV genotypes g[0..nrv-1] of one individual.
double carrier_status(const double *g, int nrv) {
    double sum = 0.0;
    for (int r = 0; r < nrv; r++) sum = sum + g[r];
    for (int r = 0; r < nrv; r++)
        if (g[r] > 1.0) return 2.0;
    return sum > 0.0 ? 1.0 : 0.0;
}

// Status with one RV taken out, from the full status s and the genotype g
// at that RV; pairs that 0/1/2 genotypes cannot produce give 0.
double reduced_status(double s, double g) {
    if (s == 2.0) {
        if (g == 2.0) return 0.0;
        if (g == 1.0) return 1.0;
        if (g == 0.0) return 2.0;
    } else if (s == 1.0) {
        if (g == 1.0) return 0.0;
        if (g == 0.0) return 1.0;
    }
    return 0.0;
}

}  // namespace

void RRVs(int nind, int ncol, int ncov, int ncv, int nrv, double **data, int **cvCount,
          int **cvSelect) {
    rv_analysis(nind, ncol, ncov, ncv, nrv, data, cvCount, cvSelect, nullptr, nullptr);
}

void rv_analysis(int nind, int ncol, int ncov, int ncv, int nrv, double **data, int **cvCount,
                 int **cvSelect, int *positive_out, int *negative_out) {
    (void)ncol;
    const int k = cvCount[0][0];
    const int base = ncov + k;  // covariates and selected CVs
    const int p = base + 1;     // ... and the (reduced) carrier status

    utl::IntVector selected_list(k);
    utl::IntVector positive(nrv);
    utl::IntVector negative(nrv);
    utl::DoubleMatrix trait(nind, 1);
    utl::DoubleMatrix predictors(nind, base + nrv);
    utl::DoubleMatrix selected_cvs(nind, k);
    utl::DoubleMatrix status(nind, 1);
    utl::DoubleMatrix full_design(nind, p);
    utl::DoubleMatrix reduced_statuses(nind, base + nrv);
    utl::DoubleMatrix loo_design(nind, p);
    utl::DoubleMatrix scan(nrv, 5);

    if (k != 0) {
        int entries = 0;
        for (int v = 0; v < ncv; v++)
            if (cvSelect[v][0] != 0) selected_list.get()[entries++] = cvSelect[v][0];
        for (int i = 0; i < nind; i++)
            for (int j = 0; j < k; j++)
                selected_cvs.get()[i][j] = data[i][ncov + 1 + selected_list.get()[j]];
    }

    // With no covariates, no selected CV and no RV the predictor matrix and
    // the reduced-status matrix have no columns and do not exist.
    const bool has_predictors = base + nrv > 0;
    for (int i = 0; has_predictors && i < nind; i++) {
        double *row = predictors.get()[i];
        for (int j = 0; j < ncov; j++) row[j] = data[i][j + 1];
        for (int j = ncov; j < base; j++) row[j] = selected_cvs.get()[i][j - ncov];
        for (int j = base; j < base + nrv; j++) row[j] = data[i][ncov + ncv + 2 + (j - base)];
    }
    for (int i = 0; i < nind; i++) trait.get()[i][0] = data[i][ncov + 1];
    for (int i = 0; i < nind; i++)
        status.get()[i][0] = nrv > 0 ? carrier_status(predictors.get()[i] + base, nrv) : 0.0;

    for (int i = 0; i < nind; i++) {
        const double *from = has_predictors ? predictors.get()[i] : nullptr;
        double *full_row = full_design.get()[i];
        double *reduced_row = has_predictors ? reduced_statuses.get()[i] : nullptr;
        for (int j = 0; j < base; j++) {
            full_row[j] = from[j];
            reduced_row[j] = from[j];
        }
        full_row[base] = status.get()[i][0];
        for (int r = 0; r < nrv; r++)
            reduced_row[base + r] = reduced_status(status.get()[i][0], from[base + r]);
    }

    const double full_loglik = LLH(trait, full_design, p, nind);
    const double full_beta = BB(trait, full_design, p, nind);

    printf("Rare Variant (RV) Analysis Report \n");
    printf("Full Model Loglik = %lf &  beta = %lf  \n", full_loglik, full_beta);

    // The leave-one-out design shares its first base columns with the
    // reduced-status matrix for every RV; only its last column changes.
    double **table = scan;
    for (int i = 0; nrv > 0 && i < nind; i++)
        for (int j = 0; j < base; j++) loo_design.get()[i][j] = reduced_statuses.get()[i][j];
    for (int r = 0; r < nrv; r++) {
        for (int i = 0; i < nind; i++)
            loo_design.get()[i][base] = reduced_statuses.get()[i][base + r];
        table[r][0] = LLH(trait, loo_design, p, nind);
        table[r][1] = BB(trait, loo_design, p, nind);
    }

    for (int r = 0; r < nrv; r++) {
        table[r][2] = table[r][1] - full_beta;
        table[r][3] = table[r][0] - full_loglik;
    }
    const double mean = dornel::mean_loglik_magnitude(nrv, [&](int r) { return table[r][3]; });

    printf(" \n");
    printf(" RVs, loglik value, beta value, diff loglik, ratio,  beta diff  \n");
    for (int r = 0; r < nrv; r++) {
        table[r][4] = dornel::loglik_ratio(table[r][3], mean);
        printf(" %d , %lf , %lf , %lf , %lf , %lf  \n", r + 1, table[r][0], table[r][1],
               table[r][3], table[r][4], table[r][2]);
    }

    stage_mark("rv", 0.0);
    finalmodel(nind, ncov, k, nrv, trait, predictors, table, positive, negative);
    for (int r = 0; r < nrv; r++) {
        if (positive_out != nullptr) positive_out[r] = positive.get()[r];
        if (negative_out != nullptr) negative_out[r] = negative.get()[r];
    }
}
