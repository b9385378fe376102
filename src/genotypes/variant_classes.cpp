// Variant classes of one set. With --missing drop, samples with a missing
// genotype at any biallelic record of the set are left out first. Then, over
// the analysed samples' called genotypes, the ALT frequency f = A / (2n) (A
// ALT alleles in n called genotypes) gives MAF = min(A, 2n - A) / (2n), one
// division of exact integers (a haploid call counted 0/1 adds one allele to
// 2n instead of two; with --dosage, A is the sum of the DS values). When f > 0.5 (A > n) the REF allele is counted,
// so every value is a minor-allele count. A CV has MAF >= --cv-maf, an RV
// 0 < MAF < --rv-maf; the rest is excluded. Missing genotypes become, with
// --missing impute, the mean minor-allele count of the called samples for a
// CV (their sum divided by their number, in double) and 0 for an RV, so that
// a missing rare genotype never makes a carrier.
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "formulas.h"
#include "internal.h"

namespace dornel {
namespace genotypes {

std::string set_status(int nind, int ncov, int ncv, int nrv) {
    if (ncv + nrv == 0) return "no variants";
    // The analysis program's fewest individuals (formulas.h).
    if ((int64_t)nind < dornel::min_individuals(ncov, ncv))
        return "too few individuals for " + std::to_string(ncov + ncv) + " covariates and CVs";
    return "ok";
}

const char *non_sequence_allele(const std::string &alt) {
    if (alt == "*") return "ALT * (an overlapping deletion)";
    if (!alt.empty() && alt[0] == '<') return "symbolic ALT allele";
    if (alt.find_first_of("[]") != std::string::npos) return "breakend ALT allele";
    return nullptr;
}

namespace {
// A record whose ALT copies can be counted: biallelic, with a sequence ALT.
bool countable(const Record &r) { return r.n_allele == 2 && !r.alt_count.empty(); }

// Over n analysed samples (candidate index[i], or i without an index) of a
// record of diploid hard calls: the called genotypes and their ALT copies.
void plain_sums(const int8_t *alt_count, const int *index, size_t n, int64_t *called,
                int64_t *alt) {
    int64_t ncalled = 0, nalt = 0;
    for (size_t i = 0; i < n; i++) {
        const int g = alt_count[index ? (size_t)index[i] : i];
        ncalled += g >= 0;
        nalt += g >= 0 ? g : 0;
    }
    *called = ncalled;
    *alt = nalt;
}

// The minor-allele counts of the same samples (2 - g when the REF allele is
// counted, -1 where missing); returns the number of carriers.
int plain_column(const int8_t *alt_count, const int *index, size_t n, bool counts_ref,
                 std::vector<int8_t> *counts) {
    counts->resize(n);
    int8_t *out = counts->data();
    int carriers = 0;
    for (size_t i = 0; i < n; i++) {
        const int g = alt_count[index ? (size_t)index[i] : i];
        const int count = g < 0 ? -1 : counts_ref ? 2 - g : g;
        out[i] = (int8_t)count;
        carriers += count > 0;
    }
    return carriers;
}

// 2 - DS at the precision of a float DS (2 - 1.7 is 0.3, not 0.30000000000000004).
double flipped_dosage(double ds) {
    char text[32];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text - 1, (float)(2.0 - ds));
    *written.ptr = '\0';
    return strtod(text, nullptr);
}
}  // namespace

const std::string &VariantRow::counted_allele() const {
    static const std::string none = ".";
    if (!has_frequency) return none;
    return counts_ref ? record->ref : record->alt;
}

SetResult classify_set(SetRecords set, size_t ncandidates, int ncovariates, const Settings &opt) {
    std::vector<RecordPtr> records = std::move(set.records);
    std::stable_sort(records.begin(), records.end(), [](const RecordPtr &a, const RecordPtr &b) {
        return a->pos != b->pos ? a->pos < b->pos : a->order < b->order;
    });
    SetResult result;
    result.dropped.assign(ncandidates, 0);
    if (opt.missing == MissingMode::Drop)
        for (const RecordPtr &r : records)
            if (countable(*r))
                for (size_t c = 0; c < ncandidates; c++)
                    if (r->alt_count[c] < 0) result.dropped[c] = 1;
    for (size_t c = 0; c < ncandidates; c++)
        if (!result.dropped[c]) result.analysed.push_back((int)c);
    const bool all_analysed = result.analysed.size() == ncandidates;

    int ncv = 0, nrv = 0;
    for (const RecordPtr &r : records) {
        VariantRow row;
        row.record = r;
        if (r->n_allele > 2) {
            row.reason = "multi-allelic";
            result.multiallelic++;
            result.variants.push_back(row);
            continue;
        }
        if (r->n_allele < 2) {
            row.reason = "no ALT allele";
            result.variants.push_back(row);
            continue;
        }
        if (const char *why = non_sequence_allele(r->alt)) {
            row.reason = why;
            result.variants.push_back(row);
            continue;
        }
        // Over the analysed samples' called genotypes: n called, A ALT
        // copies among `alleles` alleles (2 per diploid call, 1 per haploid
        // call counted 0/1); with --dosage, A is the sum of the DS values.
        const bool dosage = !r->dosage.empty();
        // Diploid hard calls only (the common record): the same sums and
        // columns by plain_*, in loops without the per-sample cases.
        const bool plain = !dosage && r->haploid.empty();
        const int *index = all_analysed ? nullptr : result.analysed.data();
        int64_t called = 0, alleles = 0, alt = 0;
        double alt_dosage = 0.0;
        if (plain) {
            plain_sums(r->alt_count.data(), index, result.analysed.size(), &called, &alt);
            alleles = 2 * called;
            row.missing = (int)((int64_t)result.analysed.size() - called);
        }
        if (!plain)
            for (int c : result.analysed) {
                const int g = r->alt_count[c];
                if (g < 0) {
                    row.missing++;
                    continue;
                }
                called++;
                alleles += !r->haploid.empty() && r->haploid[c] ? 1 : 2;
                alt += g;
                if (dosage) alt_dosage += r->dosage[c];
            }
        if (called == 0) {
            row.reason = "no called genotype";
            result.variants.push_back(row);
            continue;
        }
        row.has_frequency = true;
        row.called = (int)called;
        // f = A / alleles > 0.5: the REF allele is counted.
        row.counts_ref = dosage ? 2.0 * alt_dosage > (double)alleles : 2 * alt > alleles;
        const int64_t minor = row.counts_ref ? alleles - alt : alt;
        const double minor_dosage = row.counts_ref ? (double)alleles - alt_dosage : alt_dosage;
        row.maf = dosage ? minor_dosage / (double)alleles : (double)minor / (double)alleles;
        if (row.maf >= opt.cv_maf) {
            row.kind = VariantKind::CV;
            row.index = ++ncv;
        } else if (row.maf > 0.0 && row.maf < opt.rv_maf) {
            row.kind = VariantKind::RV;
            row.index = ++nrv;
        } else {
            row.reason = row.maf == 0.0 ? "monomorphic" : "MAF between --rv-maf and --cv-maf";
        }
        // Minor-allele counts (a haploid call: 1 - g when the REF is counted);
        // a carrier holds at least one minor allele, or a minor dosage above 0.
        GenotypeColumn column;
        if (plain) {
            row.carriers = plain_column(r->alt_count.data(), index, result.analysed.size(),
                                        row.counts_ref, &column.counts);
        } else {
            column.counts.reserve(result.analysed.size());
            for (int c : result.analysed) {
                const int g = r->alt_count[c];
                const int ploidy = !r->haploid.empty() && r->haploid[c] ? 1 : 2;
                const int count = g < 0 ? -1 : row.counts_ref ? ploidy - g : g;
                column.counts.push_back((int8_t)count);
                if (dosage) {
                    const double d = g < 0            ? 0.0
                                     : row.counts_ref ? flipped_dosage(r->dosage[c])
                                                      : r->dosage[c];
                    column.dosages.push_back(d);
                    row.carriers += g >= 0 && d > 0.0;
                } else {
                    row.carriers += count > 0;
                }
            }
        }
        if (row.kind != VariantKind::Excluded) {
            // A missing value becomes the called samples' mean for a CV and 0
            // for an RV, so that a missing rare genotype never makes a carrier.
            column.fill = row.kind != VariantKind::CV ? 0.0
                          : dosage                    ? minor_dosage / (double)called
                                                      : (double)minor / (double)called;
            (row.kind == VariantKind::CV ? result.cv_columns : result.rv_columns)
                .push_back(std::move(column));
        }
        result.variants.push_back(row);
    }
    for (const std::string &id : set.absent_ids) {
        auto record = std::make_shared<Record>();
        record->chrom = record->ref = record->alt = ".";
        record->id = id;
        VariantRow row;
        row.record = std::move(record);
        row.in_file = false;
        row.reason = set.absent_reason;
        result.variants.push_back(std::move(row));
        result.not_found++;
    }
    result.status = set_status((int)result.analysed.size(), ncovariates, ncv, nrv);
    return result;
}

}  // namespace genotypes
}  // namespace dornel
