// Reading the VCF/BCF file through htslib: the header (samples, contigs, GT),
// the genotypes of one record as ALT counts, and the records of every set,
// read by index queries when the sets are regions and the file has an index,
// and otherwise in one sorted pass over the file.
#ifndef SRC_GENOTYPES_VCF_READER_H
#define SRC_GENOTYPES_VCF_READER_H

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/kseq.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "internal.h"

namespace dornel {
namespace genotypes {

// The htslib handles of a reader, released by the destructor of this base,
// so that a constructor that throws half-way releases what it opened.
struct HtsHandles {
    HtsHandles() = default;
    HtsHandles(const HtsHandles &) = delete;
    HtsHandles &operator=(const HtsHandles &) = delete;
    ~HtsHandles();
    htsFile *fp_ = nullptr;
    bcf_hdr_t *hdr_ = nullptr;
    bcf1_t *rec_ = nullptr;
    hts_idx_t *bcf_idx_ = nullptr;
    tbx_t *tbx_ = nullptr;
    kstring_t line_ = {0, 0, nullptr};
    float *ds_ = nullptr;
    int n_ds_ = 0;
};

class VcfReader : public GenotypeSource, private HtsHandles {
public:
    VcfReader(const std::string &path, const Settings &settings);

    const std::string &path() const override { return path_; }
    const std::vector<std::string> &sample_ids() const override { return samples_; }
    void read_sets(const std::vector<SetDef> &sets, const std::vector<int> &candidates,
                   SetMode mode, const SetHandler &on_set, std::vector<char> *sets_absent,
                   ScanCounts *counts) override;

private:
    void use_dosage();
    RecordPtr make_record(int64_t order);
    void fill_record(const bcf_hdr_t *hdr, bcf1_t *rec, float **ds, int *n_ds, int64_t order,
                     Record *record) const;
    void count_call(const int32_t *p, int ploidy, size_t c, Record *record) const;
    void check_index_age(bool tabix);
    void check_format_text(const char *line, size_t length, const std::string &chrom,
                           int64_t pos);
    void check_declared(const std::string &chrom, int64_t pos);
    void scan_stream(const std::vector<SetDef> &sets, SetMode mode, const SetHandler &on_set,
                     std::set<std::string> *seen, ScanCounts *counts);
    void query_regions(const std::vector<SetDef> &sets, const std::vector<char> &absent,
                       const SetHandler &on_set, ScanCounts *counts);
    void poll() const {
        if (settings_.poll) settings_.poll();
    }
    void progress(const std::string &chrom, int64_t pos, int64_t records) const {
        if (settings_.progress) settings_.progress(chrom, pos, records);
    }

    std::string path_;
    Settings settings_;
    bool is_bcf_ = false;
    bool dosage_ = false;
    int haploid_alt_ = 1;
    std::vector<std::string> samples_;
    std::set<std::string> header_contigs_;
    const std::vector<int> *candidates_ = nullptr;
};

}  // namespace genotypes
}  // namespace dornel

#endif  // SRC_GENOTYPES_VCF_READER_H
