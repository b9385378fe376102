/*
 * set_analysis.cpp - one set of a scan: its data set over the cohort's
 * shared columns, the identities of its variants, and its analysis
 * (scan.h).
 *
 * The data set holds the values DORNELsnp_RV reads from the readin.ped that
 * dornel-prep writes for the set: the trait and covariates of the analysed
 * samples, and per variant the minor-allele count (or the DS dosage) of
 * each, the column's fill where the genotype is missing.  dornel-prep writes
 * each number in the shortest text that reads back as the same double, so
 * the values here are those very doubles; a column is held as bytes by the
 * reader's own rule (every value a whole number from 0 to 255, -0 not).
 */
#include <math.h>

#include <algorithm>
#include <new>
#include <string>

#include "design_warnings.h"
#include "engine.h"
#include "gene_tests.h"
#include "resampling.h"
#include "scan.h"
#include "table_warnings.h"

namespace dornel {
namespace scan {

namespace {

bool whole_count(double v) { return v >= 0.0 && v <= 255.0 && v == floor(v) && !signbit(v); }

dornel::GenotypeColumn store_column(const genotypes::GenotypeColumn &g) {
    const size_t n = g.counts.size();
    const int8_t *counts = g.counts.data();
    dornel::GenotypeColumn column;
    if (g.dosages.empty()) {
        // Counts 0 to 2, and the fill where one is missing (-1).
        bool any_missing = false;
        for (size_t i = 0; i < n; i++) any_missing |= counts[i] < 0;
        if (!any_missing || whole_count(g.fill)) {
            const uint8_t fill = any_missing ? (uint8_t)g.fill : 0;
            column.counts.resize(n);
            uint8_t *out = column.counts.data();
            for (size_t i = 0; i < n; i++) out[i] = counts[i] < 0 ? fill : (uint8_t)counts[i];
            return column;
        }
    } else {
        bool whole = true;
        for (size_t i = 0; i < n && whole; i++) whole = whole_count(g.value(i));
        if (whole) {
            column.counts.resize(n);
            for (size_t i = 0; i < n; i++) column.counts[i] = (uint8_t)g.value(i);
            return column;
        }
    }
    column.compact = false;
    column.values.resize(n);
    for (size_t i = 0; i < n; i++) column.values[i] = g.value(i);
    return column;
}

// The given rows of a column.
SharedColumn rows_of(const SharedColumn &column, const std::vector<int> &rows) {
    std::vector<double> values(rows.size());
    for (size_t i = 0; i < rows.size(); i++) values[i] = column[(size_t)rows[i]];
    return SharedColumn(std::move(values));
}

// Threads borrowed from a lender, up to `most` with the set's own, for as
// long as the object lives; grow() asks for those still missing.
class Loan {
  public:
    Loan(ThreadLender *lender, int most) : lender_(lender), most_(most) { grow(); }
    ~Loan() {
        if (lender_ != nullptr && count_ > 0) lender_->give_back(count_);
    }
    Loan(const Loan &) = delete;
    Loan &operator=(const Loan &) = delete;
    int grow() {
        if (lender_ != nullptr && 1 + count_ < most_) count_ += lender_->borrow(most_ - 1 - count_);
        return threads();
    }
    int threads() const { return 1 + count_; }

  private:
    ThreadLender *lender_;
    int most_;
    int count_ = 0;
};

// Threads one set may use at most: past this the engine's work per thread
// is too small to gain from more.
constexpr int kMostThreadsPerSet = 64;

}  // namespace

CohortColumns cohort_columns(const genotypes::Phenotypes &phenotypes) {
    CohortColumns cohort;
    cohort.trait = SharedColumn(phenotypes.trait);
    for (const std::vector<double> &c : phenotypes.covariates) cohort.covariates.emplace_back(c);
    if (!phenotypes.block_keys.empty()) cohort.block_keys = SharedColumn(phenotypes.block_keys);
    return cohort;
}

Dataset set_dataset(const genotypes::SetResult &set, const CohortColumns &cohort) {
    Dataset d;
    d.nind = (int)set.analysed.size();
    d.ncov = (int)cohort.covariates.size();
    d.ncv = (int)set.cv_columns.size();
    d.nrv = (int)set.rv_columns.size();
    // The analysed samples are candidate positions in ascending order: all
    // of them when none was dropped.
    if (set.analysed.size() == cohort.trait.size()) {
        d.trait = cohort.trait;
        d.covariates = cohort.covariates;
    } else {
        d.trait = rows_of(cohort.trait, set.analysed);
        for (const SharedColumn &c : cohort.covariates)
            d.covariates.push_back(rows_of(c, set.analysed));
    }
    for (const genotypes::GenotypeColumn &g : set.cv_columns) d.cvs.push_back(store_column(g));
    for (const genotypes::GenotypeColumn &g : set.rv_columns) d.rvs.push_back(store_column(g));
    return d;
}

std::vector<VariantIdentity> variant_identities(const genotypes::SetResult &set,
                                                genotypes::VariantKind kind) {
    std::vector<VariantIdentity> out;
    for (const genotypes::VariantRow &row : set.variants) {
        if (row.kind != kind) continue;
        const genotypes::Record &r = *row.record;
        VariantIdentity v;
        v.chrom = r.chrom;
        v.pos = r.pos;
        v.id = r.id;
        v.ref = r.ref;
        v.alt = r.alt;
        v.counted = row.counted_allele();
        v.counted_frequency = row.maf;
        v.called = row.called;
        if ((size_t)row.index > out.size()) out.resize((size_t)row.index);
        out[(size_t)row.index - 1] = v;
    }
    return out;
}

void set_place(const genotypes::SetDef &def, genotypes::SetMode mode,
               const genotypes::SetResult &set, SetOutcome *out) {
    out->chrom = def.chrom;
    out->has_span = false;
    if (mode == genotypes::SetMode::Bed) {
        out->has_span = true;
        out->start = def.beg - 1;
        out->end = def.end;
        return;
    }
    for (const genotypes::VariantRow &row : set.variants) {
        if (!row.in_file) continue;  // a listed ID the file lacks has no position
        const int64_t pos = row.record->pos;
        out->start = out->has_span ? std::min(out->start, pos) : pos;
        out->end = out->has_span ? std::max(out->end, pos) : pos;
        out->has_span = true;
    }
}

SetOutcome analyse_set(const genotypes::SetDef &def, genotypes::SetMode mode,
                       const genotypes::SetResult &set, const CohortColumns &cohort, int ncov,
                       const AnalysisSettings &settings, ThreadLender *lender) {
    SetOutcome out;
    out.name = def.name;
    set_place(def, mode, set, &out);
    out.nind = (int)set.analysed.size();
    out.ncov = ncov;
    out.ncv = (int)set.cv_columns.size();
    out.nrv = (int)set.rv_columns.size();
    out.status = set.status;
    out.cvs = variant_identities(set, genotypes::VariantKind::CV);
    out.rvs = variant_identities(set, genotypes::VariantKind::RV);
    if (!out.analysed()) return out;
    try {
        Dataset d = set_dataset(set, cohort);
        std::vector<int> blocks;
        if (settings.perm_within_covariate > 0 && settings.perm_within_covariate <= d.ncov)
            blocks = exchangeability_blocks(d.covariates[settings.perm_within_covariate - 1],
                                            nullptr);
        else if (!settings.perm_within.empty() && cohort.block_keys.size() > 0)
            // The labels of the set's own analysed samples, in its trait's order.
            blocks = exchangeability_blocks(rows_of(cohort.block_keys, set.analysed), nullptr);
        if (settings.trait_transform == TraitTransform::rint)
            d.trait = rank_inverse_normal(d.trait);
        {
            const Loan threads(lender, kMostThreadsPerSet);
            out.run = run_analysis(d, threads.threads());
        }
        out.run.trait_transform = settings.trait_transform;
        if (settings.permutations > 0) {
            PermutationSettings p;
            p.max_permutations = settings.permutations;
            p.stop_exceedances = settings.perm_stop;
            p.seed = set_seed(settings.seed, def.name);
            p.null_model = settings.null_model;
            p.resampling = settings.resampling;
            p.perm_within = settings.perm_within;
            p.trait_transform = settings.trait_transform;
            // Threads that are idle, or fall idle while the draws go on (the
            // last sets of a scan), take part in each next block of draws.
            Loan threads(lender, kMostThreadsPerSet);
            out.run.permutation =
                permutation_test(d, out.run, p, blocks, [&threads] { return threads.grow(); });
        }
        {
            // The standard gene tests, as DORNELsnp_RV --results runs them.
            const Loan threads(lender, kMostThreadsPerSet);
            out.run.gene_tests =
                standard_gene_tests(d, settings.null_model, out.run, threads.threads());
        }
        // The warnings DORNELsnp_RV --results prints, in its order.
        out.warnings = design_warnings(d, decisions_of(out.run));
        for (std::string &w : report::table_warnings(out.run, blocks)) out.warnings.push_back(w);
    } catch (const std::bad_alloc &) {
        out.run = RunResults();
        out.warnings.clear();
        out.status = "not enough memory for the analysis of " + std::to_string(out.nind) +
                     " individuals with " + std::to_string(ncov) + " covariates, " +
                     std::to_string(out.ncv) + " CVs and " + std::to_string(out.nrv) + " RVs";
    }
    return out;
}

}  // namespace scan
}  // namespace dornel
