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
 * used.
 *
 * The file is written whole or not at all: the text is put together first,
 * written under a temporary name beside the destination (gzip through zlib
 * when the name ends in .gz), synced, and renamed into place.  A device or
 * a pipe given as the destination is written directly.
 */
#include "results_table.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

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

void set_tail(Row *row, const TailProbability &tail) {
    row->p = number(tail.p);
    row->log10p = number(tail.log10p);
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

// Removes the temporary file on every way out but success.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
    ~TemporaryFile() {
        if (!name_.empty()) unlink(name_.c_str());
    }
    void keep() { name_.clear(); }

  private:
    std::string name_;
};

std::string cause(const char *what, const std::string &path, int error) {
    return std::string(what) + " " + path + ": " + strerror(error != 0 ? error : EIO);
}

// Writes all of text to fd, compressed when gzip; false with errno set.
bool write_all(int fd, const std::string &text, bool gzip) {
    if (gzip) {
        const int copy = dup(fd);
        if (copy < 0) return false;
        gzFile z = gzdopen(copy, "wb");
        if (z == nullptr) {
            close(copy);
            errno = ENOMEM;
            return false;
        }
        size_t done = 0;
        bool ok = true;
        while (ok && done < text.size()) {
            const unsigned chunk = (unsigned)std::min<size_t>(text.size() - done, 1u << 20);
            const int wrote = gzwrite(z, text.data() + done, chunk);
            if (wrote <= 0) ok = false;
            done += wrote > 0 ? (size_t)wrote : 0;
        }
        int error = errno;
        if (gzclose(z) != Z_OK) ok = false, error = error != 0 ? error : EIO;
        if (!ok) errno = error != 0 ? error : EIO;
        return ok;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += (size_t)wrote;
    }
    return true;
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
        row.log10p = isnan(perm.p) ? kNA : number(log10(perm.p));
        row.permutations = std::to_string(perm.permutations);
        row.exceedances = std::to_string(perm.exceedances);
        append(&out, row);
    }
    return out;
}

bool write_results_table(const RunResults &run, const std::string &path, std::string *error) {
    const std::string text = results_table_text(run);
    const bool gzip = path.size() >= 3 && path.compare(path.size() - 3, 3, ".gz") == 0;

    // A device or a pipe (/dev/stdout, /dev/fd/N, a FIFO) is written as it
    // is: a rename would put a file in its place.  A folder is refused.  A
    // symbolic link to a file is followed, so that the link stays.
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = cause("cannot write", path, EISDIR);
        return false;
    }
    const bool stream = path.compare(0, 5, "/dev/") == 0 || path.compare(0, 6, "/proc/") == 0;
    if (exists && (stream || !S_ISREG(st.st_mode))) {
        // Appending: /dev/stdout redirected to a file opens that file anew.
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            *error = cause("cannot open", path, errno);
            return false;
        }
        bool ok = write_all(fd, text, gzip);
        int failure = ok ? 0 : errno;
        if (close(fd) != 0 && ok) ok = false, failure = errno;
        if (!ok) *error = cause("cannot write", path, failure);
        return ok;
    }

    std::string target = path;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char *resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            *error = cause("cannot follow", path, errno);
            return false;
        }
        target = resolved;
        free(resolved);
    }
    std::string name = target + ".tmp.XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) {
        *error = cause("cannot create a temporary file for", path, errno);
        return false;
    }
    name = buf.data();
    TemporaryFile temporary(name);
    // The permissions a newly created file gets (mkstemp makes it 0600).
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, text, gzip) && fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (close(fd) != 0 && ok) ok = false, failure = errno;
    if (!ok) {
        *error = cause("cannot write", path, failure);
        return false;
    }
    if (rename(name.c_str(), target.c_str()) != 0) {
        *error = cause("cannot rename the results table to", path, errno);
        return false;
    }
    temporary.keep();
    // The rename itself lasts once the folder is synced.
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace report
}  // namespace dornel
