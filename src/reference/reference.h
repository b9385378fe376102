/*
 * reference.h - the straightforward analyses over the row-pointer data
 * matrix: the common-variant screening, the rare-variant scan with the final
 * combined model, and the regression routines they call.  They print the
 * report as they go.
 * reference path, built as DORNELsnp_RV_reference; DORNELsnp_RV does not run this.
 * The fast engine is held byte for byte against it.  Matrices are the row-pointer matrices of
 * the utility library; sizes are passed as ints.
 */
#ifndef REFERENCE_REFERENCE_H
#define REFERENCE_REFERENCE_H

/* ---- Analyses --------------------------------------------------------- */

/* Common-variant screening: likelihood-ratio test of each CV against the
 * model on all covariates and CVs; prints the CV report and fills cvCount
 * and cvSelect. */
void CVs(int nind, int ncol, int ncov, int ncv, int nrv, double **data, int **cvCount,
         int **cvSelect);

/* Rare-variant analysis: collapses the RVs into a carrier status, scans the
 * leave-one-out models, prints the RV scan report, classes the RVs and
 * fits and prints the final combined model. */
void RRVs(int nind, int ncol, int ncov, int ncv, int nrv, double **data, int **cvCount,
          int **cvSelect);

/* RRVs that also hands back the classes: positive_out[r] and
 * negative_out[r] (nrv entries each, or null) are 1 when RV r + 1 is in
 * that class, else 0. */
void rv_analysis(int nind, int ncol, int ncov, int ncv, int nrv, double **data, int **cvCount,
                 int **cvSelect, int *positive_out, int *negative_out);

/* Second half of RRVs: classes each RV from its scan row (ratio in column
 * 4, beta diff in column 2), forms the burden scores, prints the heading of
 * the final design and fits it with finalreg. */
void finalmodel(int nind, int ncov, int k, int nrv, double **trait, double **predictors,
                double **scan, int *positive, int *negative);

/* ---- Regression engine ------------------------------------------------ */

/* Gaussian log-likelihood of the least-squares fit of y (n x 1) on an
 * intercept and the p columns of X (n x p), with divisor n - 2.  A design
 * with an all-zero column is fitted without that column. */
double LLH(double **y, double **X, int p, int n);

/* Mean of the p + 1 fitted coefficients (intercept included) of the same
 * fit; a column left out for being all zero counts as a zero coefficient. */
double BB(double **y, double **X, int p, int n);

/* Prints one line per coefficient (intercept first): estimate, t value and
 * two-sided p-value with n - p - 1 degrees of freedom.  An all-zero column
 * is left out of the fit and printed with estimate 0 and nan. */
void finalreg(double **y, double **X, int n, int p);

#endif /* REFERENCE_REFERENCE_H */
