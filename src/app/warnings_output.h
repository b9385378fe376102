/*
 * warnings_output.h - the warnings about unreliable designs on standard
 * error (the checks are core/design_warnings.h).
 */
#ifndef APP_WARNINGS_OUTPUT_H
#define APP_WARNINGS_OUTPUT_H

#include "dataset.h"
#include "decisions.h"

/* Prints each warning of dornel::design_warnings as one line
 * "warning: TEXT" on standard error.  Standard output is not touched. */
void warn_unreliable_designs(const dornel::Dataset &data, const dornel::RunDecisions &run);

#endif  // APP_WARNINGS_OUTPUT_H
