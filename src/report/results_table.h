/*
 * results_table.h - the results table of a run: one tab-separated line per
 * result, for scripts and for R.
 */
#ifndef REPORT_RESULTS_TABLE_H
#define REPORT_RESULTS_TABLE_H

#include <string>

#include "output_file.h"
#include "run_results.h"

namespace dornel {
namespace report {

// The table as text: a header line
//   SECTION TERM TEST BETA SE STAT DF1 DF2 P LOG10P PERMUTATIONS EXCEEDANCES
// (tab-separated), then the CV_SCREEN rows (LRT and LRT_ADJ per CV), the
// RV_SCAN rows (the class of each RV), the FINAL rows (T per coefficient),
// the SET row (BURDEN_F) and, when the permutation test ran, the SET row
// BURDEN_F_PERM with its p-value, permutations and exceedances, and, when
// the gene tests ran, the GENE_TEST rows (TERM RV; TEST BURDEN, SKAT,
// SKATO, ACATV, ACATO).  Numbers are written with 17 significant
// digits, so that they read back exactly; NA stands where a value does not
// apply or could not be computed, Inf and -Inf for infinities.  P is an
// upper tail computed on the log scale and LOG10P is -log10(P) from that
// logarithm, right where P underflows.
std::string results_table_text(const RunResults &run);

// The header line of the table, "SECTION\tTERM\t...\tEXCEEDANCES\n": the
// first line of every results_table_text.
std::string results_table_header();

// Writes the table to path: gzip-compressed when path ends in ".gz", zstd
// for ".zst"; the file appears whole or not at all (output_file.h).
// Returns false with the reason in *error when any step fails; no
// temporary file is left then.
bool write_results_table(const RunResults &run, const std::string &path, std::string *error);

// The same into a file opened before the run's work (OutputFile::open).
bool write_results_table(const RunResults &run, OutputFile *file, std::string *error);

}  // namespace report
}  // namespace dornel

#endif  // REPORT_RESULTS_TABLE_H
