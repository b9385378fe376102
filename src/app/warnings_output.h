/*
 * warnings_output.h - the warnings of a run on standard error: about
 * unreliable designs (the checks are core/design_warnings.h) and about what
 * the results table writes NA (report/table_warnings.h).
 */
#ifndef APP_WARNINGS_OUTPUT_H
#define APP_WARNINGS_OUTPUT_H

#include <vector>

#include "dataset.h"
#include "decisions.h"
#include "run_results.h"

/* Prints each warning of dornel::design_warnings as one line
 * "warning: TEXT" on standard error.  Standard output is not touched. */
void warn_unreliable_designs(const dornel::Dataset &data, const dornel::RunDecisions &run);

/* The same for the warnings of dornel::report::table_warnings: what the
 * results table writes NA, and blocks of one individual (block[i] the
 * block of individual i). */
void warn_table_statistics(const dornel::RunResults &run, const std::vector<int> &block);

#endif  // APP_WARNINGS_OUTPUT_H
