/*
 * analysis.h - the routines of the association analysis program.
 *
 * Input readers, the common-variant screening, the rare-variant scan with
 * the final combined model, and the regression engine.  Matrices are the
 * row-pointer matrices of the utility library; sizes are passed as ints.
 */
#ifndef ANALYSIS_H
#define ANALYSIS_H

/* ---- Input files ------------------------------------------------------ */

/* Reads the four counts of readin.par (nind, ncov, ncv, nrv) and returns
 * the one at index (0 to 3).  count is the number of values the file holds
 * (4).  A leading UTF-8 byte-order mark is skipped.  A file that does not
 * open or cannot be read, fewer than four counts, or a count that is not a
 * decimal integer in int range ends the run with a message. */
int parreadin(int count, int index);

/* Checks that the counts can give every model of the run a fit: none
 * negative, ncov + ncv + nrv + 2 columns within int range, and at least
 * ncov + ncv + 4 individuals.  Otherwise ends the run with a message. */
void checkcounts(int nind, int ncov, int ncv, int nrv);

/* Ends the run with a message on standard error and the out-of-memory
 * line in utility.log when the rows x cols data matrix of doubles cannot be
 * held: when it is larger than the machine's physical memory (refused before
 * anything is read), or when the storage cannot be had. */
void checkmatrixroom(int rows, int cols);

/* Fills the rows x cols data matrix from readin.ped (numbers in row-major
 * order, line breaks without meaning, surplus ignored, a leading UTF-8
 * byte-order mark skipped), then sets column 0 to 1.0.  A file that does
 * not open or cannot be read, too few numbers, a token that is not a number
 * or a value that is not finite ends the run with a message. */
void pedreadin(int rows, int cols, double **data);

/* Reports an input error: the line on standard error and in utility.log,
 * then exit status 1. */
[[noreturn]] void inputerror(const char *message);

/* ---- Report output ---------------------------------------------------- */

/* Ends the report: flushes and closes standard output and returns the exit
 * status of the run, 0 when the whole report was written.  When a write
 * failed (now or earlier in the run) it prints "cannot write the report:
 * <cause>" on standard error and in utility.log and returns 1. */
int finish_report();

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

#endif /* ANALYSIS_H */
