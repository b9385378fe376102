// Reading the VCF/BCF file through htslib: the header (samples, contigs, GT),
// the genotypes of one record as ALT counts, and the records of every set,
// read by index queries when the sets are regions and the file has an index,
// and otherwise in one sorted pass over the file.
#ifndef SRC_PREP_VCF_READER_H
#define SRC_PREP_VCF_READER_H

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/kseq.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "prep.h"

namespace prep {

struct ScanCounts {
    int64_t records = 0;        // records read
    int64_t in_sets = 0;        // records that belong to at least one set
    int64_t multiallelic = 0;   // of those, records with more than one ALT allele
    bool by_index = false;      // read by index queries
};

class VcfReader {
public:
    explicit VcfReader(const std::string &path);
    ~VcfReader();
    VcfReader(const VcfReader &) = delete;
    VcfReader &operator=(const VcfReader &) = delete;

    const std::vector<std::string> &sample_ids() const { return samples_; }

    // Reads the records of every set and hands each set over, once all of its
    // records have been read, with on_set(k, records). sets_absent[k] is set
    // for a set whose chromosome does not occur in the file.
    void read_sets(const std::vector<SetDef> &sets, const std::vector<int> &candidates,
                   SetMode mode,
                   const std::function<void(size_t, std::vector<RecordPtr>)> &on_set,
                   std::vector<char> *sets_absent, ScanCounts *counts);

    // --dosage DS (checks the header's FORMAT/DS) and --haploid.
    void apply_options(const Options &opt) {
        if (opt.dosage) use_dosage();
        haploid_alt_ = opt.haploid_alt;
    }
    void use_dosage();

private:
    RecordPtr make_record(int64_t order);
    void check_index_age(bool tabix);
    void check_format_text(const char *line, size_t length, const std::string &chrom,
                           int64_t pos);
    void check_declared(const std::string &chrom, int64_t pos);
    void check_chromosomes(const std::vector<SetDef> &sets, const std::set<std::string> &known,
                           SetMode mode, std::vector<char> *absent);
    void scan_stream(const std::vector<SetDef> &sets, SetMode mode,
                     const std::function<void(size_t, std::vector<RecordPtr>)> &on_set,
                     std::set<std::string> *seen, ScanCounts *counts);
    void query_regions(const std::vector<SetDef> &sets, const std::vector<char> &absent,
                       const std::function<void(size_t, std::vector<RecordPtr>)> &on_set,
                       ScanCounts *counts);
    bool next_streamed(bool *parsed_needed);
    void progress(const char *chrom, int64_t pos, int64_t records);

    std::string path_;
    htsFile *fp_ = nullptr;
    bcf_hdr_t *hdr_ = nullptr;
    bcf1_t *rec_ = nullptr;
    hts_idx_t *bcf_idx_ = nullptr;
    tbx_t *tbx_ = nullptr;
    bool is_bcf_ = false;
    kstring_t line_ = {0, 0, nullptr};
    int32_t *gt_ = nullptr;
    int n_gt_ = 0;
    float *ds_ = nullptr;
    int n_ds_ = 0;
    bool dosage_ = false;
    int haploid_alt_ = 1;
    std::vector<std::string> samples_;
    std::set<std::string> header_contigs_;
    const std::vector<int> *candidates_ = nullptr;
    bool tty_ = false;
    bool progress_shown_ = false;
    double last_progress_ = 0.0;
};

}  // namespace prep

#endif  // SRC_PREP_VCF_READER_H
