/*
 * table_warnings.h - warnings about what the results table cannot show as
 * a number: a likelihood-ratio or burden F statistic that came out
 * negative (written NA), and exchangeability blocks that hold one
 * individual alone.
 */
#ifndef REPORT_TABLE_WARNINGS_H
#define REPORT_TABLE_WARNINGS_H

#include <string>
#include <vector>

#include "run_results.h"

namespace dornel {
namespace report {

/* The warnings as texts, one per negative statistic, for example
 * "CV screening: the likelihood-ratio statistic of CV 3 is negative
 * (-1.2e-09): ...; the results table writes it NA", and, when the
 * permutation test ran within blocks (block[i] the block of individual i),
 * one when some blocks hold a single individual.  Prints nothing. */
std::vector<std::string> table_warnings(const RunResults &run, const std::vector<int> &block);

}  // namespace report
}  // namespace dornel

#endif  // REPORT_TABLE_WARNINGS_H
