/*
 * table_pvalues.h - the p-values of the results table: upper tails of the
 * chi-square and F distributions, the two-sided t tail, and the Bonferroni
 * correction.  They rest on R's standalone math library and work on the
 * log scale, so LOG10P stays right where P underflows to 0 (a chi-square
 * of 2000 on 1 df has a log10 p of about -436) and both columns match R.
 * The report's numbers keep coming from the utility library's own
 * distribution routines; these serve only the table.
 */
#ifndef REPORT_TABLE_PVALUES_H
#define REPORT_TABLE_PVALUES_H

namespace dornel::report {

// A tail probability and its base-10 logarithm.  log10p is computed
// directly on the log scale, so it is finite where p is 0 by underflow.
struct TailProbability {
    double p;
    double log10p;
};

/* P(X > statistic) for X chi-square on df degrees of freedom (df > 0).
 * A statistic <= 0 gives p = 1, log10p = 0; an infinite one gives p = 0,
 * log10p = -Inf.  NaN in the statistic or in df gives NaN in both fields. */
TailProbability chisq_upper(double statistic, double df);

/* P(F > f) for F on df1 and df2 degrees of freedom (df2 may be infinite).
 * f <= 0 gives p = 1, log10p = 0.  NaN in any argument, df1 <= 0 or
 * df2 <= 0 gives NaN in both fields. */
TailProbability f_upper(double f, double df1, double df2);

/* 2 P(T > |t|) for T Student-t on df degrees of freedom (df may be
 * infinite: the normal), never above 1.  t = 0 gives p = 1, log10p = 0;
 * an infinite |t| gives p = 0, log10p = -Inf.  NaN in t or df, or df <= 0,
 * gives NaN in both fields. */
TailProbability t_two_sided(double t, double df);

/* The pair for a tail probability given by its natural logarithm (as the
 * gene tests keep their p-values): p = exp(log_p), 0 once it underflows.
 * NaN gives NaN in both fields. */
TailProbability tail_from_log(double log_p);

/* The Bonferroni correction of p over `tests` tests: min(1, tests * p),
 * with log10p = min(0, log10(tests) + log10p), so it stays right where p
 * has underflowed.  NaN in either field, or tests < 1, gives NaN in both. */
TailProbability bonferroni(TailProbability p, int tests);

}  // namespace dornel::report

#endif /* REPORT_TABLE_PVALUES_H */
