/*
 * warnings_output.cpp - the warnings of a run on standard error.
 */
#include "warnings_output.h"

#include <stdio.h>

#include "design_warnings.h"
#include "table_warnings.h"

// Prints the texts that the checks return, one line each, with the prefix added here; both
// functions keep to standard error and print nothing when the list is empty.
void warn_unreliable_designs(const dornel::Dataset &data, const dornel::RunDecisions &run) {
    for (const std::string &text : dornel::design_warnings(data, run))
        fprintf(stderr, "warning: %s\n", text.c_str());
}

void warn_table_statistics(const dornel::RunResults &run, const std::vector<int> &block) {
    for (const std::string &text : dornel::report::table_warnings(run, block))
        fprintf(stderr, "warning: %s\n", text.c_str());
}
