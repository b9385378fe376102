/*
 * cv_screening.cpp - likelihood-ratio screening of the common variants.
 *
 * reference path, built as DORNELsnp_RV_reference; DORNELsnp_RV does not run this.
 * It prints the report as it goes; the fast engine (src/engine/) is held
 * byte for byte against it.
 *
 * Each CV is tested by twice the difference between the log-likelihood of
 * the model on all covariates and all CVs and that of the same model
 * without the CV, referred to a chi-square distribution with one degree of
 * freedom.  The p-values are Bonferroni-adjusted by the number of CVs
 * (capped at 1), and CVs with an adjusted p-value below 0.05 are selected.
 */
#include <stdio.h>

#include "reference.h"
#include "utilities.h"
#include "work_storage.h"

void CVs(int nind, int ncol, int ncov, int ncv, int nrv, double **data, int **cvCount,
         int **cvSelect) {
    (void)ncol;
    (void)nrv;
    const int full_columns = ncov + ncv;
    utl::DoubleMatrix trait(nind, 1);
    utl::DoubleMatrix full_design(nind, full_columns);
    // The reduced design exists only when there is a CV to leave out.
    utl::DoubleMatrix reduced_design(ncv >= 1 ? nind : 0, full_columns - 1);

    for (int i = 0; i < nind; i++) {
        trait.get()[i][0] = data[i][ncov + 1];
        // Covariates come from data columns 1..ncov, CVs from ncov+2 on (the
        // trait column is skipped).
        for (int c = 0; c < full_columns; c++)
            full_design.get()[i][c] = data[i][c < ncov ? c + 1 : c + 2];
    }

    const double full = LLH(trait, full_design, full_columns, nind);

    printf("\n");
    printf("Common Variant (CV) Analysis Report \n");

    // The reduced design leaves out full column ncov + i: column c is full
    // column c below ncov + i and full column c + 1 from there on.  Filled
    // for the first CV, it changes in one column per CV after that (column
    // ncov + i - 1 takes back full column ncov + i - 1).
    int selected = 0;
    for (int i = 0; i < ncv; i++) {
        cvSelect[i][0] = 0;
        const int left_out = ncov + i;
        for (int r = 0; r < nind && full_columns > 1; r++) {
            const double *from = full_design.get()[r];
            double *to = reduced_design.get()[r];
            if (i == 0)
                for (int c = 0; c < full_columns - 1; c++) to[c] = from[c < left_out ? c : c + 1];
            else
                to[left_out - 1] = from[left_out - 1];
        }
        const double reduced = LLH(trait, reduced_design, full_columns - 1, nind);
        const double statistic = 2.0 * (full - reduced);
        const double pvalue = pochisq(statistic, 1);
        double adjusted = (double)ncv * pvalue;
        if (adjusted > 1.0) adjusted = 1.0;
        if (adjusted < 0.05) {
            selected++;
            cvSelect[i][0] = i + 1;
        }
        printf("CV %3d  with pvalue = %15.14f , and  adjpvalue = %15.14f \n", i + 1, pvalue,
               adjusted);
    }
    printf("\n");
    cvCount[0][0] = selected;
}
