/*
 * table_warnings.h - warnings about what the results table cannot show as
 * a number: a likelihood-ratio or burden F statistic that came out
 * negative (written NA), and exchangeability blocks that hold one
 * individual alone.
 */
#ifndef APP_TABLE_WARNINGS_H
#define APP_TABLE_WARNINGS_H

#include <vector>

#include "run_results.h"

/* Prints on standard error one line per negative statistic, for example
 * "warning: CV screening: the likelihood-ratio statistic of CV 3 is
 * negative (-1.2e-09): ...; the results table writes it NA", and, when the
 * permutation test ran within blocks (block[i] the block of individual i),
 * one line when some blocks hold a single individual.  Standard output is
 * not touched. */
void warn_table_statistics(const dornel::RunResults &run, const std::vector<int> &block);

#endif  // APP_TABLE_WARNINGS_H
