/*
 * results_table.cpp - the results table of a run, written from its results.
 *
 * The report prints its p-values with the documented routines and 14
 * decimals, so a p-value below 1e-14 prints as 0 and the chi-square tail is
 * 0 beyond a statistic of about 40.  The table gives every number with 17
 * significant digits and computes P and LOG10P anew with R's math library
 * on the log scale (table_pvalues.h): CV_SCREEN from the chi-square tail
 * with 1 degree of freedom of the likelihood-ratio statistic, FINAL from
 * the two-sided t test with the residual degrees of freedom, SET from the
 * F distribution.  A final-model column left out of the fit (all zero) is
 * NA throughout, as R's lm shows an aliased column, where the report
 * prints its estimate as 0.  The decisions (selection, classes, design) are those of
 * the run, taken from the documented numbers.  A likelihood-ratio statistic
 * or burden F that came out negative (a singular design) is NA with its
 * tails, never a number with P = 1.  RUN rows first say how the trait was
 * transformed and which null model and resampling the permutation test
 * used.  The GENE_TEST rows (the standard tests of the set's RVs) come
 * last, their p-values as the gene tests computed them, on the log scale.
 *
 * LOG10P is -log10(p), positive below p = 1, as plink2's LOG10_P and
 * regenie's LOG10P: sorted in descending order, the most significant row
 * comes first.
 *
 * The file is written whole or not at all, compressed as its name asks
 * (output_file.h): the text is put together first, then written under a
 * temporary name beside the destination, synced and renamed into place.
 */
#include "results_table.h"

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "output_file.h"
#include "table_pvalues.h"

namespace dornel {
namespace report {

namespace {

const char kHeader[] =
    "SECTION\tTERM\tTEST\tBETA\tSE\tSTAT\tDF1\tDF2\tP\tLOG10P\tPERMUTATIONS\tEXCEEDANCES\n";

// One field: a number with 17 significant digits, NA for NaN.
std::string number(double v) {
    if (isnan(v)) return "NA";
    if (isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[32];
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string whole(int v) { return std::to_string(v); }

const std::string kNA = "NA";

struct Row {
    std::string section, term, test;
    std::string beta = kNA, se = kNA, stat = kNA, df1 = kNA, df2 = kNA, p = kNA, log10p = kNA;
    std::string permutations = kNA, exceedances = kNA;
};

// LOG10P is -log10(p), as the field's tools write it: larger is more
// significant, 0 (never -0) for p = 1, Inf for a p of exactly 0.
std::string minus_log10(double log10p) { return number(log10p == 0.0 ? 0.0 : -log10p); }

void set_tail(Row *row, const TailProbability &tail) {
    row->p = number(tail.p);
    row->log10p = minus_log10(tail.log10p);
}

void append(std::string *out, const Row &r) {
    const std::string *fields[] = {&r.section, &r.term, &r.test, &r.beta,
                                   &r.se,      &r.stat, &r.df1,  &r.df2,
                                   &r.p,       &r.log10p, &r.permutations, &r.exceedances};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        if (i > 0) out->push_back('\t');
        out->append(*fields[i]);
    }
    out->push_back('\n');
}

const char *class_name(RvClass c) {
    return c == RvClass::positive ? "CLASS_POS" : c == RvClass::negative ? "CLASS_NEG" : "CLASS_NONE";
}

// Names of the final model's coefficients in design order.
std::vector<std::string> final_terms(const RunResults &run) {
    std::vector<std::string> terms = {"INTERCEPT"};
    for (int c = 1; c <= run.ncov; c++) terms.push_back("COV" + whole(c));
    for (int v : run.cv.selected) terms.push_back("CV" + whole(v));
    const FinalDesign design = run.final_model.design;
    if (design == FinalDesign::both || design == FinalDesign::positive_only)
        terms.push_back("BURDEN_POS");
    if (design == FinalDesign::both || design == FinalDesign::negative_only)
        terms.push_back("BURDEN_NEG");
    return terms;
}

// The joint test's tail: P = 1 when there is no burden term.
TailProbability burden_tail(const BurdenTest &b) {
    if (b.df1 == 0) return {1.0, 0.0};
    return f_upper(b.f, b.df1, b.df2);
}

// The RUN rows: TERM the setting, TEST its value.
void append_settings(std::string *out, const RunResults &run) {
    auto setting = [&](const std::string &term, const std::string &value) {
        Row row;
        row.section = "RUN";
        row.term = term;
        row.test = value;
        append(out, row);
    };
    if (run.trait_transform == TraitTransform::rint) setting("TRAIT_TRANSFORM", "RINT");
    const PermutationTest &perm = run.permutation;
    if (!perm.requested) return;
    setting("NULL_MODEL", perm.null_model == NullModel::covariates ? "COVARIATES" : "CVS");
    setting("RESAMPLING", perm.resampling == Resampling::signflip ? "SIGNFLIP" : "PERMUTE");
    if (!perm.perm_within.empty()) setting("PERM_WITHIN", perm.perm_within);
}

// The GENE_TEST rows, after the SET rows: one per standard test of the
// set's RVs, NA throughout for a test that could not be computed.
void append_gene_tests(std::string *out, const GeneTests &tests) {
    const struct {
        const char *name;
        const GeneTestRow *row;
    } rows[] = {{"BURDEN", &tests.burden},
                {"SKAT", &tests.skat},
                {"SKATO", &tests.skato},
                {"ACATV", &tests.acatv},
                {"ACATO", &tests.acato}};
    for (const auto &r : rows) {
        Row row;
        row.section = "GENE_TEST";
        row.term = "RV";
        row.test = r.name;
        const GeneTestRow &g = *r.row;
        if (g.computed) {
            row.beta = number(g.beta);
            row.se = number(g.se);
            row.stat = number(g.stat);
            if (g.df1 > 0) row.df1 = whole(g.df1);
            if (g.df2 > 0) row.df2 = whole(g.df2);
            set_tail(&row, tail_from_log(g.log_p));
        }
        append(out, row);
    }
}

}  // namespace

std::string results_table_text(const RunResults &run) {
    std::string out = kHeader;
    append_settings(&out, run);

    for (size_t i = 0; i < run.cv.tests.size(); i++) {
        const CvTest &t = run.cv.tests[i];
        Row row;
        row.section = "CV_SCREEN";
        row.term = "CV" + whole((int)i + 1);
        row.test = "LRT";
        row.df1 = "1";
        if (t.statistic < 0.0) {  // a singular design: no statistic, no tail
            append(&out, row);
            row.test = "LRT_ADJ";
            append(&out, row);
            continue;
        }
        row.stat = number(t.statistic);
        const TailProbability tail = chisq_upper(t.statistic, 1.0);
        set_tail(&row, tail);
        append(&out, row);
        row.test = "LRT_ADJ";
        set_tail(&row, bonferroni(tail, run.ncv));
        append(&out, row);
    }

    for (size_t r = 0; r < run.rv.rows.size(); r++) {
        const RvScanRow &s = run.rv.rows[r];
        Row row;
        row.section = "RV_SCAN";
        row.term = "RV" + whole((int)r + 1);
        row.test = class_name(s.rv_class);
        row.beta = number(s.beta_diff);
        row.stat = number(s.diff_loglik);
        append(&out, row);
    }

    const FinalModel &model = run.final_model;
    const std::vector<std::string> terms = final_terms(run);
    for (size_t i = 0; i < model.coefficients.size(); i++) {
        const Coefficient &c = model.coefficients[i];
        Row row;
        row.section = "FINAL";
        row.term = i < terms.size() ? terms[i] : "TERM" + whole((int)i);
        row.test = "T";
        // A column left out of the fit has no estimate (R's lm gives NA).
        row.beta = c.fitted ? number(c.estimate) : kNA;
        row.se = number(c.standard_error);
        row.stat = number(c.tvalue);
        row.df2 = whole(model.residual_df);
        set_tail(&row, t_two_sided(c.tvalue, model.residual_df));
        append(&out, row);
    }

    Row set;
    set.section = "SET";
    set.term = "BURDEN";
    set.test = "BURDEN_F";
    set.df1 = whole(run.burden.df1);
    set.df2 = whole(run.burden.df2);
    if (!(run.burden.f < 0.0)) {  // negative: a singular design, NA
        set.stat = number(run.burden.f);
        set_tail(&set, burden_tail(run.burden));
    }
    append(&out, set);

    const PermutationTest &perm = run.permutation;
    if (perm.requested) {
        Row row = set;
        row.test = "BURDEN_F_PERM";
        row.p = number(perm.p);
        row.log10p = isnan(perm.p) ? kNA : minus_log10(log10(perm.p));
        row.permutations = std::to_string(perm.permutations);
        row.exceedances = std::to_string(perm.exceedances);
        append(&out, row);
    }
    if (run.gene_tests.requested) append_gene_tests(&out, run.gene_tests);
    return out;
}

std::string results_table_header() { return kHeader; }

bool write_results_table(const RunResults &run, const std::string &path, std::string *error) {
    OutputFile file;
    return file.open(path, error) && write_results_table(run, &file, error);
}

bool write_results_table(const RunResults &run, OutputFile *file, std::string *error) {
    return file->commit(results_table_text(run), error);
}

}  // namespace report
}  // namespace dornel
