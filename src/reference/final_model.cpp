/*
 * final_model.cpp - the combined final model of the rare-variant analysis.
 *
 * reference path, built as DORNELsnp_RV_reference; DORNELsnp_RV does not run this.
 * It prints the report as it goes; the fast engine (src/engine/) is held
 * byte for byte against it.
 *
 * An RV whose absolute change in log-likelihood exceeds 1.25 times the mean
 * absolute change is classed positive when leaving it out lowers the mean
 * coefficient and negative when it raises it.  Each class with members
 * contributes a burden score (the sum of the genotypes over its RVs) to the
 * final least-squares model on the covariates and the selected CVs.
 */
#include <stdio.h>

#include "reference.h"
#include "utilities.h"
#include "work_storage.h"

void finalmodel(int nind, int ncov, int k, int nrv, double **trait, double **predictors,
                double **scan, int *positive, int *negative) {
    const double threshold = 1.25;
    const int base = ncov + k;

    int positive_count = 0;
    int negative_count = 0;
    for (int r = 0; r < nrv; r++) {
        const double ratio = scan[r][4];
        const double beta_diff = scan[r][2];
        positive[r] = (ratio > threshold && beta_diff < 0.0) ? 1 : 0;
        negative[r] = (ratio > threshold && beta_diff > 0.0) ? 1 : 0;
        positive_count += positive[r];
        negative_count += negative[r];
    }

    utl::DoubleMatrix positive_score(nind, 1);
    utl::DoubleMatrix negative_score(nind, 1);
    utl::DoubleMatrix design(nind, base + 2);
    for (int i = 0; i < nind; i++) {
        positive_score.get()[i][0] = 0.0;
        negative_score.get()[i][0] = 0.0;
    }
    for (int i = 0; i < nind; i++)
        for (int r = 0; r < nrv; r++) {
            const double g = predictors[i][base + r];
            if (positive[r]) positive_score.get()[i][0] = positive_score.get()[i][0] + g;
            if (negative[r]) negative_score.get()[i][0] = negative_score.get()[i][0] + g;
        }

    // The four designs, in the order their conditions are tested, with the
    // heading that names their columns.
    struct FinalCase {
        bool positive, negative;  // which burden scores the design holds
        const char *line1, *line2, *line3;
    };
    static const FinalCase kCases[] = {
        {true, true, "Final Combined Model Results ", "Positive & Negative RVs  ",
         "intercept, %d COVs, %d  CVs, Positive RVs, Negative RVs \n"},
        {true, false, "Final Combined model report ", "Positive RVs and no negative RVs ",
         "intercept, %d COVs , %d CVs, and Positive RVs \n"},
        {false, true, "Final Combined model report ", "Negative and no positive RVs ",
         "intercept,%d COVs, %d CVs, and Negative RVs \n"},
        {false, false, "Final Combined model report ", "No positive & No negative RVs ",
         "intercept, %d COVs, %d CVs \n"},
    };
    const FinalCase &chosen = positive_count != 0 && negative_count != 0 ? kCases[0]
                              : positive_count != 0                      ? kCases[1]
                              : negative_count != 0                      ? kCases[2]
                                                                         : kCases[3];

    int p = base;
    for (int i = 0; i < nind; i++) {
        double *row = design.get()[i];
        int column = base;
        for (int j = 0; j < base; j++) row[j] = predictors[i][j];
        if (chosen.positive) row[column++] = positive_score.get()[i][0];
        if (chosen.negative) row[column++] = negative_score.get()[i][0];
    }
    p += (chosen.positive ? 1 : 0) + (chosen.negative ? 1 : 0);

    printf("\n");
    puts(chosen.line1);
    puts(chosen.line2);
    printf(chosen.line3, ncov, k);

    finalreg(trait, design, nind, p);
}
