/*
 * warnings_output.cpp - the design warnings of a run on standard error.
 */
#include "warnings_output.h"

#include <stdio.h>

#include "design_warnings.h"

void warn_unreliable_designs(const dornel::Dataset &data, const dornel::RunDecisions &run) {
    for (const std::string &text : dornel::design_warnings(data, run))
        fprintf(stderr, "warning: %s\n", text.c_str());
}
