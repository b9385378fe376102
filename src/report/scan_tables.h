/*
 * scan_tables.h - the tables of a scan of many sets: every row of every
 * set's results table, and one summary line per set.
 *
 * The rows of a set are the rows of its results table (results_table.h),
 * taken as that writer writes them, with the set's name in front and the
 * identity of the row's variant behind, so that a table of one set and the
 * scan's rows of that set cannot disagree.  The summary line of a set is
 * read from the same rows.
 */
#ifndef REPORT_SCAN_TABLES_H
#define REPORT_SCAN_TABLES_H

#include <string>

#include "set_outcome.h"

namespace dornel {
namespace report {

// The header of the scan's results table: SET, the columns of the results
// table, then CHROM POS ID REF ALT A1 A1_FREQ OBS_CT.
std::string scan_results_header();

// The rows of one set, each ending in a newline; none when the set was not
// analysed.  A row whose TERM is CVk or RVk is that variant's: its identity
// follows (A1 the counted allele, A1_FREQ its frequency, OBS_CT the
// analysed samples with a call); other rows have NA there.
std::string scan_result_rows(const SetOutcome &set);

// The header of the table of sets: the columns of the gene scan's summary
// (set chrom start end nind ncov ncv nrv cv_selected rv_positive
// rv_negative final_model pos_beta pos_t pos_p neg_beta neg_t neg_p
// min_cv_adjp pos_se neg_se burden_f burden_f_p perm_p perm_log10p
// permutations exceedances status testable warnings).
std::string scan_sets_header();

// The line of one set: for an analysed set the values of its results rows
// as they are written there (the IDs of the selected CVs and of the RVs of
// each class, comma-separated, "." for none), testable (yes with at least
// kFewestRvsToClass RVs, else no) and the design warnings separated by
// " | " ("." for none); NA where a value is absent, and for testable and
// warnings of a set that was not analysed.
std::string scan_set_row(const SetOutcome &set);

}  // namespace report
}  // namespace dornel

#endif  // REPORT_SCAN_TABLES_H
