// Variant classes of one set. With --missing drop, samples with a missing
// genotype at any biallelic record of the set are left out first. Then, over
// the analysed samples' called genotypes, the ALT frequency f = A / (2n) (A
// ALT alleles in n called genotypes) gives MAF = min(A, 2n - A) / (2n), one
// division of exact integers. When f > 0.5 (A > n) the REF allele is counted,
// so every value is a minor-allele count. A CV has MAF >= --cv-maf, an RV
// 0 < MAF < --rv-maf; the rest is excluded. Missing genotypes become, with
// --missing impute, the mean minor-allele count of the called samples for a
// CV (their sum divided by their number, in double) and 0 for an RV, so that
// a missing rare genotype never makes a carrier.
#include <algorithm>
#include <string>

#include "prep.h"

namespace prep {

std::string set_status(int nind, int ncov, int ncv, int nrv) {
    if (ncv + nrv == 0) return "no variants";
    // The analysis program needs ncov + ncv + 4 individuals: its largest
    // model has an intercept, the covariates, every CV and one more column,
    // and each fit a residual degree of freedom.
    if ((int64_t)nind < (int64_t)ncov + ncv + 4)
        return "too few individuals for " + std::to_string(ncov + ncv) + " covariates and CVs";
    return "ok";
}

SetResult classify_set(std::vector<RecordPtr> records, size_t ncandidates, const Options &opt) {
    std::stable_sort(records.begin(), records.end(), [](const RecordPtr &a, const RecordPtr &b) {
        return a->pos != b->pos ? a->pos < b->pos : a->order < b->order;
    });
    SetResult result;
    result.dropped.assign(ncandidates, 0);
    if (opt.missing == MissingMode::Drop)
        for (const RecordPtr &r : records)
            if (r->n_allele == 2)
                for (size_t c = 0; c < ncandidates; c++)
                    if (r->alt_count[c] < 0) result.dropped[c] = 1;
    for (size_t c = 0; c < ncandidates; c++)
        if (!result.dropped[c]) result.analysed.push_back((int)c);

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
        // Genotype counts over the analysed samples: how many carry 0, 1, 2
        // ALT alleles, and how many are missing.
        int64_t with[3] = {0, 0, 0};
        for (int c : result.analysed) {
            const int g = r->alt_count[c];
            if (g < 0)
                row.missing++;
            else
                with[g]++;
        }
        const int64_t called = with[0] + with[1] + with[2];
        const int64_t alt = with[1] + 2 * with[2];
        if (called == 0) {
            row.reason = "no called genotype";
            result.variants.push_back(row);
            continue;
        }
        row.has_frequency = true;
        row.counts_ref = alt > called;  // f = alt / (2 called) > 0.5
        const int64_t minor = row.counts_ref ? 2 * called - alt : alt;
        row.maf = (double)minor / (double)(2 * called);
        row.carriers = (int)(row.counts_ref ? with[0] + with[1] : with[1] + with[2]);
        if (row.maf >= opt.cv_maf) {
            row.kind = VariantKind::CV;
            row.index = ++ncv;
        } else if (row.maf > 0.0 && row.maf < opt.rv_maf) {
            row.kind = VariantKind::RV;
            row.index = ++nrv;
        } else {
            row.reason = row.maf == 0.0 ? "monomorphic" : "MAF between --rv-maf and --cv-maf";
        }
        if (row.kind != VariantKind::Excluded) {
            // Minor-allele counts; a missing one becomes the called samples'
            // mean for a CV and 0 for an RV.
            GenotypeColumn column;
            column.fill = row.kind == VariantKind::CV ? (double)minor / (double)called : 0.0;
            column.counts.reserve(result.analysed.size());
            for (int c : result.analysed) {
                const int g = r->alt_count[c];
                column.counts.push_back((int8_t)(g < 0 ? -1 : row.counts_ref ? 2 - g : g));
            }
            (row.kind == VariantKind::CV ? result.cv_columns : result.rv_columns)
                .push_back(std::move(column));
        }
        result.variants.push_back(row);
    }
    result.status =
        set_status((int)result.analysed.size(), (int)opt.covars.size(), ncv, nrv);
    return result;
}

}  // namespace prep
