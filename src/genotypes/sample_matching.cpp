// Sample matching: the VCF samples, in the order of the VCF header, against
// the rows of the phenotype table. A sample is a candidate for analysis when
// it has a row with a trait value and every covariate; a set may still drop
// it later for a missing genotype.
#include <math.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <unordered_map>

#include "internal.h"

namespace dornel {
namespace genotypes {

// Joins the VCF samples to the phenotype rows by ID, then gathers the values of the samples that
// pass. match_samples gives each VCF sample a status and records those with complete values as
// pairs: candidates[c] is a position in the VCF header and table_row[c] the row of the same
// sample. candidate_phenotypes takes that result with the same table and copies the values out in
// candidate order, so index c means one sample in all its vectors. When the table has a label
// column, block_keys turns the labels into numeric keys in that order too.
SampleMatch match_samples(const std::vector<std::string> &vcf_ids, const std::string &vcf_path,
                          const PhenoTable &table) {
    SampleMatch match;
    match.vcf_ids = vcf_ids;
    std::unordered_map<std::string, int> row_of;
    // emplace keeps the first row if an ID is repeated.
    for (size_t r = 0; r < table.ids.size(); r++) row_of.emplace(table.ids[r], (int)r);

    int in_both = 0;
    std::unordered_map<std::string, char> in_vcf;
    for (size_t s = 0; s < vcf_ids.size(); s++) {
        in_vcf.emplace(vcf_ids[s], 1);
        const auto row = row_of.find(vcf_ids[s]);
        SampleStatus status = SampleStatus::Analysed;
        int covariate = -1;
        if (row == row_of.end()) {
            status = SampleStatus::NotInTable;
        } else {
            // Counted before the missing-value checks, so the error below means that no ID
            // matches, not that matching samples lack values.
            in_both++;
            const size_t r = (size_t)row->second;
            if (table.is_missing(r, 0)) {
                status = SampleStatus::MissingTrait;
            } else {
                // Value 0 is the trait and covariates start at 1, so a gap at k = 3 is stored as
                // covariate 2. Only the first gap is kept.
                for (int k = 1; k < table.nvalues; k++)
                    if (table.is_missing(r, k)) {
                        status = SampleStatus::MissingCovariate;
                        covariate = k - 1;
                        break;
                    }
            }
            if (status == SampleStatus::Analysed) {
                match.candidates.push_back((int)s);
                match.table_row.push_back((int)r);
            }
        }
        // Pushed for every VCF sample, candidate or not, to keep both vectors parallel to vcf_ids.
        match.status.push_back(status);
        match.missing_covariate.push_back(covariate);
    }
    for (const std::string &id : table.ids)
        if (!in_vcf.count(id)) match.table_only++;

    if (in_both == 0)
        throw_error({},
                    "no sample in common: %s has %zu samples (for example \"%s\"), %s has %zu (for "
                    "example \"%s\")",
                    vcf_path.c_str(), vcf_ids.size(),
                    vcf_ids.empty() ? "none" : printable(vcf_ids[0]).c_str(), table.path.c_str(),
                    table.ids.size(), table.ids.empty() ? "none" : printable(table.ids[0]).c_str());
    return match;
}

namespace {

// The candidates' block keys: numbers when every label reads as one (so a
// column gives the blocks a covariate of the same values gives), else ranks.
std::vector<double> block_keys(const PhenoTable &table, const SampleMatch &samples) {
    const size_t n = samples.candidates.size();
    std::vector<std::string> labels(n);
    for (size_t c = 0; c < n; c++) {
        const size_t row = (size_t)samples.table_row[c];
        labels[c] = table.labels[row];
        // An empty label must stop here: strtod would leave end on the terminating NUL and the
        // label would pass as the number 0.
        if (labels[c].empty())
            throw_error({table.path, "line " + std::to_string(table.lines[row]),
                         table.label_column},
                        "%s: line %d, column %d (%s): sample \"%s\" has no value; "
                        "--perm-within needs the block of every analysed sample",
                        table.path.c_str(), table.lines[row], table.label_column,
                        printable(table.label_name).c_str(), printable(table.ids[row]).c_str());
    }
    std::vector<double> keys(n);
    bool numbers = true;
    for (size_t c = 0; c < n && numbers; c++) {
        char *end = nullptr;
        keys[c] = strtod(labels[c].c_str(), &end);
        // The whole label must be a finite number; one "x", "nan" or "inf" sends all labels to
        // ranks. As numbers, "1" and "1.0" share a block; as ranks they are two.
        numbers = *end == '\0' && isfinite(keys[c]);
    }
    if (numbers) return keys;
    std::map<std::string, int> rank;
    for (const std::string &l : labels) rank.emplace(l, 0);
    int next = 0;
    // The map iterates in string order, so "10", "9", "x" get 0, 1, 2. These replace any keys
    // already parsed.
    for (auto &entry : rank) entry.second = next++;
    for (size_t c = 0; c < n; c++) keys[c] = rank[labels[c]];
    return keys;
}

}  // namespace

Phenotypes candidate_phenotypes(const PhenoTable &table, const SampleMatch &samples) {
    Phenotypes shared;
    const size_t n = samples.candidates.size();
    // Laid out as covariates[k][c]. The test keeps nvalues = 0 from turning -1 into a huge size_t.
    shared.covariates.assign((size_t)(table.nvalues > 0 ? table.nvalues - 1 : 0),
                             std::vector<double>(n));
    for (size_t c = 0; c < n; c++) {
        const size_t row = (size_t)samples.table_row[c];
        shared.ids.push_back(samples.vcf_ids[(size_t)samples.candidates[c]]);
        shared.file_index.push_back(samples.candidates[c]);
        shared.trait.push_back(table.value(row, 0));
        for (size_t k = 0; k < shared.covariates.size(); k++)
            shared.covariates[k][c] = table.value(row, 1 + (int)k);
    }
    if (table.label_column > 0) shared.block_keys = block_keys(table, samples);
    return shared;
}

}  // namespace genotypes
}  // namespace dornel
