// Sample matching: the VCF samples, in the order of the VCF header, against
// the rows of the phenotype table. A sample is a candidate for analysis when
// it has a row with a trait value and every covariate; a set may still drop
// it later for a missing genotype.
#include <string>
#include <unordered_map>

#include "prep.h"

namespace prep {

SampleMatch match_samples(const std::vector<std::string> &vcf_ids, const std::string &vcf_path,
                          const PhenoTable &table) {
    SampleMatch match;
    match.vcf_ids = vcf_ids;
    std::unordered_map<std::string, int> row_of;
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
            in_both++;
            const size_t r = (size_t)row->second;
            if (table.is_missing(r, 0)) {
                status = SampleStatus::MissingTrait;
            } else {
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
        match.status.push_back(status);
        match.missing_covariate.push_back(covariate);
    }
    for (const std::string &id : table.ids)
        if (!in_vcf.count(id)) match.table_only++;

    if (in_both == 0)
        fail("no sample in common: %s has %zu samples (for example \"%s\"), %s has %zu (for "
             "example \"%s\")",
             vcf_path.c_str(), vcf_ids.size(),
             vcf_ids.empty() ? "none" : printable(vcf_ids[0]).c_str(), table.path.c_str(),
             table.ids.size(), table.ids.empty() ? "none" : printable(table.ids[0]).c_str());
    return match;
}

}  // namespace prep
