/*
 * design_warnings.cpp - warnings about designs that are singular without an
 * all-zero column.
 *
 * The fits invert the normal matrix of the design and detect only a
 * regressor column that is entirely zero; any other exact collinearity
 * gives a zero pivot, which the inversion replaces by 1e-20, and numbers of
 * no meaning.  The collinearities that arise from real input are exact: a
 * covariate or variant with one value throughout, the same column entered
 * twice, a trait with one value.  They are found by exact comparison of
 * the values as read (a relative threshold would need a scale that the
 * columns, mixing ages, counts and scores, do not share).  Columns are
 * grouped by a hash of their values first, so that identical pairs are
 * found in time linear in the size of the data.  The warnings are returned
 * as texts; nothing is printed here.
 */
#include "design_warnings.h"

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "design_rules.h"

namespace dornel {

namespace {

// At most this many lines per model family; the rest are counted.
const int kLinesPerFamily = 10;

// One regressor column of a design: its name in the messages and a way to
// write its nind values.
struct Column {
    std::string name;
    std::function<void(std::vector<double> *)> fill;
};

Column genotype_column(const std::string &name, const GenotypeColumn &g, int nind) {
    return {name, [&g, nind](std::vector<double> *v) {
                v->resize(nind);
                for (int i = 0; i < nind; i++) (*v)[i] = g.value(i);
            }};
}

Column double_column(const std::string &name, const std::vector<double> &values) {
    return {name, [&values](std::vector<double> *v) { *v = values; }};
}

bool all_zero(const std::vector<double> &v) {
    for (double x : v)
        if (x != 0.0) return false;
    return true;
}

bool constant(const std::vector<double> &v) {
    for (double x : v)
        if (x != v[0]) return false;
    return true;
}

// Term of entry i with value x in the hash of a column (0.0 and -0.0 alike).
uint64_t entry_hash(size_t i, double x) {
    const double y = x == 0.0 ? 0.0 : x;
    uint64_t z = 0;
    memcpy(&z, &y, sizeof z);
    z = (z + (uint64_t)i * 0x9e3779b97f4a7c15ull) * 0xbf58476d1ce4e5b9ull;
    return z ^ (z >> 31);
}

// Hash of a column: the sum of its entries' terms, equal for columns that
// compare equal.  A sum, so that a column differing from another in a few
// entries has its hash from the other's by those entries alone.
uint64_t hash_values(const std::vector<double> &v) {
    uint64_t h = 0;
    for (size_t i = 0; i < v.size(); i++) h += entry_hash(i, v[i]);
    return h;
}

// The warnings of one model family, at most kLinesPerFamily of them, added
// to a list; close() adds the count of the rest.
class FamilyReport {
public:
    FamilyReport(const char *family, std::vector<std::string> *out)
        : family_(family), out_(out) {}
    void warn(const std::string &problem) {
        if (lines_ < kLinesPerFamily) {
            out_->push_back(std::string(family_) + ": " + problem +
                            "; its results are not reliable");
            lines_++;
        } else {
            extra_++;
        }
    }
    void close() {
        if (extra_ > 0)
            out_->push_back(std::string(family_) + ": " + std::to_string(extra_) +
                            " more such problems; its results are not reliable");
        extra_ = 0;
    }

private:
    const char *family_;
    std::vector<std::string> *out_;
    int lines_ = 0, extra_ = 0;
};

// What the checks need of a column: whether it is empty or all zero (left
// to the inversion's report), whether it is constant, and its hash.  Formed
// once per column of a run, by its name: the families share their base
// columns, and a name stands for the same values in each.
struct Summary {
    bool skipped = false;
    bool constant = false;
    uint64_t hash = 0;
};

class Summaries {
public:
    const Summary &of(const Column &column) {
        const auto found = known_.find(column.name);
        if (found != known_.end()) return found->second;
        column.fill(&values_);
        Summary s;
        s.skipped = values_.empty() || all_zero(values_);
        if (!s.skipped) s.constant = constant(values_);
        if (!s.skipped && !s.constant) s.hash = hash_values(values_);
        return known_.emplace(column.name, s).first->second;
    }

private:
    std::unordered_map<std::string, Summary> known_;
    std::vector<double> values_;
};

// The checks of one design: its columns are added one by one; a constant
// non-zero column and a column identical to an earlier one are reported
// (all-zero columns are left to the inversion's own report).
class DesignCheck {
public:
    DesignCheck(FamilyReport *report, Summaries *summaries)
        : report_(report), summaries_(summaries) {}

    void add(const Column &column) {
        if (!examine(column)) return;
        groups_[hash_].push_back(columns_.size());
        columns_.push_back(column);
    }

    // A non-constant column, known by its hash, that takes the place of the
    // last one added in a design of its own (the leave-one-out designs):
    // compared with the other kept columns of the same hash, and not kept.
    void check_instead_of_last(const Column &column, uint64_t hash) {
        const auto group = groups_.find(hash);
        if (group == groups_.end()) return;
        const size_t last = columns_.size() - 1;
        bool filled = false;
        for (size_t c : group->second) {
            if (c == last) continue;
            if (!filled) column.fill(&a_);
            filled = true;
            columns_[c].fill(&b_);
            if (a_ == b_) {
                report_->warn(columns_[c].name + " and " + column.name + " are identical");
                return;
            }
        }
    }

private:
    // Reports the column when it is constant or equals a kept column (its
    // values compared only with those of the same hash); true when it is
    // neither, nor all zero, with its hash in hash_.
    bool examine(const Column &column) {
        const Summary &s = summaries_->of(column);
        if (s.skipped) return false;
        if (s.constant) {
            report_->warn(column.name + " is constant");
            return false;
        }
        hash_ = s.hash;
        const auto group = groups_.find(hash_);
        if (group != groups_.end()) {
            column.fill(&a_);
            for (size_t c : group->second) {
                columns_[c].fill(&b_);
                if (a_ == b_) {
                    report_->warn(columns_[c].name + " and " + column.name + " are identical");
                    return false;
                }
            }
        }
        return true;
    }

    FamilyReport *report_;
    Summaries *summaries_;
    std::vector<Column> columns_;
    std::unordered_map<uint64_t, std::vector<size_t>> groups_;
    std::vector<double> a_, b_;
    uint64_t hash_ = 0;  // of the column examine saw last
};

void check_trait(bool constant_trait, FamilyReport *report) {
    if (constant_trait) report->warn("the trait is constant");
}

// Covariates and the given CVs (numbered from 1), in design order.
std::vector<Column> base_columns(const Dataset &d, const std::vector<int> &cvs) {
    std::vector<Column> columns;
    for (int c = 0; c < d.ncov; c++)
        columns.push_back(double_column("covariate " + std::to_string(c + 1), d.covariates[c]));
    for (int v : cvs) columns.push_back(genotype_column("CV " + std::to_string(v), d.cvs[v - 1], d.nind));
    return columns;
}

// Burden score of a class (design_rules.h).
Column burden_column(const Dataset &d, const char *name, const std::vector<int> &rvs) {
    return {name, [&d, &rvs](std::vector<double> *v) {
                v->resize(d.nind);
                dornel::burden_scores(d.rvs, rvs, 0, (size_t)d.nind, v->data());
            }};
}

}  // namespace

std::vector<std::string> design_warnings(const Dataset &d, const RunDecisions &run) {
    std::vector<std::string> warnings;
    Summaries summaries;
    const bool constant_trait = d.nind > 0 && constant(d.trait);
    {
        FamilyReport report("CV screening", &warnings);
        check_trait(constant_trait, &report);
        DesignCheck design(&report, &summaries);
        std::vector<int> all_cvs;
        for (int v = 1; v <= d.ncv; v++) all_cvs.push_back(v);
        for (const Column &c : base_columns(d, all_cvs)) design.add(c);
        report.close();
    }
    {
        FamilyReport report("RV scan", &warnings);
        check_trait(constant_trait, &report);
        DesignCheck design(&report, &summaries);
        for (const Column &c : base_columns(d, run.selected_cvs)) design.add(c);
        std::vector<std::vector<int>> carriers(d.nrv);
        for (int r = 0; r < d.nrv; r++) carriers[r] = carrier_list(d.rvs[r], d.nind);
        const std::vector<uint8_t> status_counts = carrier_statuses(d.rvs, (size_t)d.nind);
        const std::vector<double> status(status_counts.begin(), status_counts.end());
        design.add(double_column("the carrier status", status));
        // The leave-one-out designs differ from the full one in the status
        // column only, and that column differs from the status only where
        // the RV left out is carried: its hash and its counts of each status
        // come from the status's by those entries.  An RV nobody carries
        // leaves the status as it is: its leave-one-out model is the full
        // model again.  (When nobody carries any RV the status is all zero,
        // which the report shows.)
        const uint64_t status_hash = hash_values(status);
        int status_count[3] = {0, 0, 0};
        for (double s : status) status_count[(int)s]++;
        const bool anyone_carries = status_count[0] != d.nind;
        for (int r = 0; r < d.nrv && anyone_carries; r++) {
            if (carriers[r].empty()) {
                report.warn("RV " + std::to_string(r + 1) + " is carried by nobody");
                continue;
            }
            uint64_t hash = status_hash;
            int count[3] = {status_count[0], status_count[1], status_count[2]};
            for (int i : carriers[r]) {
                const double reduced = reduced_status(status[i], d.rvs[r].value(i));
                hash = hash - entry_hash(i, status[i]) + entry_hash(i, reduced);
                count[(int)status[i]]--;
                count[(int)reduced]++;
            }
            const std::string name = "the carrier status without RV " + std::to_string(r + 1);
            if (count[0] == d.nind) continue;  // all zero: the report shows it
            if (count[1] == d.nind || count[2] == d.nind) {
                report.warn(name + " is constant");
                continue;
            }
            design.check_instead_of_last(
                {name,
                 [&d, &status, r](std::vector<double> *v) {
                     v->resize(d.nind);
                     for (int i = 0; i < d.nind; i++)
                         (*v)[i] = reduced_status(status[i], d.rvs[r].value(i));
                 }},
                hash);
        }
        report.close();
    }
    {
        FamilyReport report("final model", &warnings);
        check_trait(constant_trait, &report);
        DesignCheck design(&report, &summaries);
        for (const Column &c : base_columns(d, run.selected_cvs)) design.add(c);
        if (!run.positive_rvs.empty())
            design.add(burden_column(d, "the positive burden score", run.positive_rvs));
        if (!run.negative_rvs.empty())
            design.add(burden_column(d, "the negative burden score", run.negative_rvs));
        report.close();
    }
    return warnings;
}

}  // namespace dornel
