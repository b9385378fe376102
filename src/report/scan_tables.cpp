/*
 * scan_tables.cpp - the scan's results rows and its table of sets, from the
 * rows of each set's results table.
 *
 * The summary line of a set takes its values from the set's results rows
 * as text, as the gene-scan workflow's summary takes them from each set's
 * results.tsv: the selected CVs are the CV terms of the final model; the RVs
 * of each class those of the RV scan; the burden columns from the FINAL
 * rows BURDEN_POS and BURDEN_NEG; min_cv_adjp the smallest adjusted CV
 * p-value that is a number (the first of equal ones); the burden test and
 * the permutation test from the SET rows.
 */
#include "scan_tables.h"

#include <math.h>
#include <stdlib.h>

#include <charconv>
#include <string>
#include <vector>

#include "decisions.h"
#include "results_table.h"

namespace dornel {
namespace report {

namespace {

const char kNA[] = "NA";

// The order here is the column order of the table of sets: scan_sets_header and scan_set_row both
// walk this array. A name added here prints NA in every row until scan_set_row puts a value under
// that exact name.
const char *const kSummaryColumns[] = {
    "set",         "chrom",       "start",       "end",        "nind",        "ncov",
    "ncv",         "nrv",         "cv_selected", "rv_positive", "rv_negative", "final_model",
    "pos_beta",    "pos_t",       "pos_p",       "neg_beta",   "neg_t",       "neg_p",
    "min_cv_adjp", "pos_se",      "neg_se",      "burden_f",   "burden_f_p",  "perm_p",
    "perm_log10p", "permutations", "exceedances", "status",     "testable",    "warnings"};
constexpr size_t kColumns = sizeof kSummaryColumns / sizeof kSummaryColumns[0];

// Positions of the fields in a split results row. They must follow the column order of
// results_table_header, and EXCEEDANCES must stay last because scan_set_row uses it as its length
// check.
enum Field { SECTION, TERM, TEST, BETA, SE, STAT, DF1, DF2, P, LOG10P, PERMUTATIONS, EXCEEDANCES };

// Keeps empty fields, so n tabs always give n + 1 fields and the positions in Field stay right:
// "a\t\tb" gives "a", "" and "b". For the last field tab is npos, and substr cuts the oversized
// length at the end of the line.
std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The data rows of a set's results table, split into fields.
std::vector<std::vector<std::string>> table_rows(const RunResults &run) {
    const std::string text = results_table_text(run);
    std::vector<std::vector<std::string>> rows;
    size_t start = text.find('\n') + 1;  // past the header
    while (start < text.size()) {
        // Relies on every row ending in a newline; without one, end would be npos and end + 1
        // would wrap to 0, back to the header.
        const size_t end = text.find('\n', start);
        rows.push_back(split_tabs(text.substr(start, end - start)));
        start = end + 1;
    }
    return rows;
}

// k of a term PREFIXk, or 0 when the term is not of that form.
int term_index(const std::string &term, const char *prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    if (term.size() <= n || term.compare(0, n, prefix) != 0) return 0;
    int k = 0;
    const char *first = term.data() + n, *last = term.data() + term.size();
    const std::from_chars_result r = std::from_chars(first, last, k);
    // The digits must run to the end of the term and give a positive int: CV12 gives 12, while
    // CV12x, CV0, CV-3 and a number too large for int give 0. Callers can therefore take 0 as "no
    // index".
    return r.ec == std::errc() && r.ptr == last && k > 0 ? k : 0;
}

// The value of a field as a number: NaN for NA or anything else that does
// not read as one.
double as_number(const std::string &text) {
    char *end = nullptr;
    const double v = strtod(text.c_str(), &end);
    // At least one character must be read and nothing may be left over. NA converts nothing and so
    // becomes NaN, while Inf reads as infinity.
    return end != text.c_str() && *end == '\0' ? v : NAN;
}

std::string shortest(double v) {
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Terms count from 1 and the vectors from 0, so CV3 is set.cvs[2]. The pointer refers into set and
// is null for other terms and for an index past the end of its vector.
const VariantIdentity *identity_of(const SetOutcome &set, const std::string &term) {
    const int cv = term_index(term, "CV");
    if (cv > 0 && (size_t)cv <= set.cvs.size()) return &set.cvs[cv - 1];
    const int rv = term_index(term, "RV");
    if (rv > 0 && (size_t)rv <= set.rvs.size()) return &set.rvs[rv - 1];
    return nullptr;
}

// An index that is 0 or out of range becomes NA in its place instead of being dropped, so the list
// keeps one entry per classified or selected variant.
std::string ids_of(const std::vector<VariantIdentity> &variants, const std::vector<int> &which) {
    std::string out;
    for (int k : which) {
        if (!out.empty()) out += ',';
        out += k > 0 && (size_t)k <= variants.size() ? variants[k - 1].id : kNA;
    }
    return out.empty() ? "." : out;
}

}  // namespace

std::string scan_results_header() {
    std::string header = results_table_header();
    header.pop_back();  // its newline
    return "SET\t" + header + "\tCHROM\tPOS\tID\tREF\tALT\tA1\tA1_FREQ\tOBS_CT\n";
}

// Copies each line of the results table as text, without parsing its numbers, so the digits match
// the set's own table exactly.
std::string scan_result_rows(const SetOutcome &set) {
    std::string out;
    if (!set.analysed()) return out;
    const std::string text = results_table_text(set.run);
    size_t start = text.find('\n') + 1;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // TERM is the second column, so it lies between the first and second tab of the line.
        const size_t term_start = text.find('\t', start) + 1;
        const std::string term =
            text.substr(term_start, text.find('\t', term_start) - term_start);
        out += set.name;
        out += '\t';
        // Leaves out the row's newline; whichever identity branch follows writes the eight extra
        // fields and then ends the line.
        out.append(text, start, end - start);
        if (const VariantIdentity *v = identity_of(set, term)) {
            out += '\t' + v->chrom + '\t' + std::to_string(v->pos) + '\t' + v->id + '\t' +
                   v->ref + '\t' + v->alt + '\t' + v->counted + '\t' +
                   shortest(v->counted_frequency) + '\t' + std::to_string(v->called) + '\n';
        } else {
            out += "\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n";
        }
        start = end + 1;
    }
    return out;
}

std::string scan_sets_header() {
    std::string header;
    for (size_t c = 0; c < kColumns; c++) {
        header += kSummaryColumns[c];
        header += c + 1 < kColumns ? '\t' : '\n';
    }
    return header;
}

// Every column starts as NA and put overwrites those that have a value, so a set that was not
// analysed still gets a full-width line, and the order of the put calls does not affect the order
// of the columns.
std::string scan_set_row(const SetOutcome &set) {
    std::vector<std::string> v(kColumns, kNA);
    // Comparing length + 1 characters includes the terminating null, so "burden_f" does not also
    // match "burden_f_p". A name that is not in kSummaryColumns is ignored without any error.
    auto put = [&](const char *column, const std::string &value) {
        for (size_t c = 0; c < kColumns; c++)
            if (std::char_traits<char>::compare(kSummaryColumns[c], column,
                                                std::char_traits<char>::length(column) + 1) == 0)
                v[c] = value;
    };
    put("set", set.name);
    put("chrom", set.chrom);
    if (set.has_span) {
        put("start", std::to_string(set.start));
        put("end", std::to_string(set.end));
    }
    put("nind", std::to_string(set.nind));
    put("ncov", std::to_string(set.ncov));
    put("ncv", std::to_string(set.ncv));
    put("nrv", std::to_string(set.nrv));
    put("status", set.status);

    if (set.analysed()) {
        put("testable", set.nrv >= kFewestRvsToClass ? "yes" : "no");
        std::string warnings;
        for (const std::string &w : set.warnings) warnings += (warnings.empty() ? "" : " | ") + w;
        put("warnings", warnings.empty() ? "." : warnings);
        std::vector<int> selected, positive, negative;
        // These pointers, and min_adjp, point into rows, which must stay alive and unchanged until
        // the last put below has copied the text.
        const std::vector<std::string> *pos = nullptr, *neg = nullptr, *burden = nullptr,
                                       *perm = nullptr;
        const std::string *min_adjp = nullptr;
        double min_value = 0.0;
        const std::vector<std::vector<std::string>> rows = table_rows(set.run);
        for (const std::vector<std::string> &r : rows) {
            // A row needs all 12 fields before it can be indexed by Field, here and through the
            // saved pointers.
            if (r.size() <= EXCEEDANCES) continue;
            const std::string &section = r[SECTION], &term = r[TERM], &test = r[TEST];
            if (section == "CV_SCREEN" && test == "LRT_ADJ") {
                const double p = as_number(r[P]);
                // The numbers only decide which row wins; the text of that row is what gets
                // written. Strict < keeps the first of equal values: with 0.04, NA, 0.01, 0.01 the
                // third row is kept. An Inf would count as a number, NA does not.
                if (!isnan(p) && (min_adjp == nullptr || p < min_value)) {
                    min_adjp = &r[P];
                    min_value = p;
                }
            } else if (section == "RV_SCAN" && test == "CLASS_POS") {
                positive.push_back(term_index(term, "RV"));
            } else if (section == "RV_SCAN" && test == "CLASS_NEG") {
                negative.push_back(term_index(term, "RV"));
            } else if (section == "FINAL" && test == "T") {
                // The final model has other coefficients too; only terms of the form CVk count as
                // selected CVs, listed in row order.
                if (term_index(term, "CV") > 0) selected.push_back(term_index(term, "CV"));
                if (term == "BURDEN_POS") pos = &r;
                if (term == "BURDEN_NEG") neg = &r;
            } else if (section == "SET" && test == "BURDEN_F") {
                burden = &r;
            } else if (section == "SET" && test == "BURDEN_F_PERM") {
                perm = &r;
            }
        }
        put("cv_selected", ids_of(set.cvs, selected));
        put("rv_positive", ids_of(set.rvs, positive));
        put("rv_negative", ids_of(set.rvs, negative));
        // Depends on which burden rows the FINAL section holds, not on the classes: RVs classed
        // positive without a BURDEN_POS row still give "none" or "negative".
        put("final_model", pos && neg ? "both" : pos ? "positive" : neg ? "negative" : "none");
        if (pos) {
            put("pos_beta", (*pos)[BETA]);
            put("pos_se", (*pos)[SE]);
            put("pos_t", (*pos)[STAT]);
            put("pos_p", (*pos)[P]);
        }
        if (neg) {
            put("neg_beta", (*neg)[BETA]);
            put("neg_se", (*neg)[SE]);
            put("neg_t", (*neg)[STAT]);
            put("neg_p", (*neg)[P]);
        }
        if (min_adjp) put("min_cv_adjp", *min_adjp);
        if (burden) {
            put("burden_f", (*burden)[STAT]);
            put("burden_f_p", (*burden)[P]);
        }
        // Without a BURDEN_F_PERM row the four permutation columns keep their NA.
        if (perm) {
            put("perm_p", (*perm)[P]);
            put("perm_log10p", (*perm)[LOG10P]);
            put("permutations", (*perm)[PERMUTATIONS]);
            put("exceedances", (*perm)[EXCEEDANCES]);
        }
    }
    std::string line;
    for (size_t c = 0; c < kColumns; c++) {
        line += v[c];
        line += c + 1 < kColumns ? '\t' : '\n';
    }
    return line;
}

}  // namespace report
}  // namespace dornel
