// Reading a PLINK 1 binary fileset PREFIX.bed, PREFIX.bim, PREFIX.fam.
//
// PREFIX.fam: one line per sample, six fields separated by blanks or tabs
// (FID IID father mother sex phenotype); the IID is the sample ID.
// PREFIX.bim: one line per variant, six fields (CHROM ID cM POS A1 A2).
// PREFIX.bed: the bytes 6c 1b 01 (a SNP-major file), then for each variant of
// the .bim ceil(N / 4) bytes for the N samples of the .fam, four samples a
// byte from the low bits up, two bits each: 00 homozygous A1, 01 missing,
// 10 heterozygous, 11 homozygous A2. The file is mapped into memory, not read.
//
// A1 is taken as the ALT allele and A2 as REF, as plink2 --make-bed writes
// them from a VCF, so that a variant's record (CHROM POS ID REF ALT) and its
// ALT counts (00 -> 2, 10 -> 1, 11 -> 0) are those of the VCF it was made
// from; an A1 of "." or "0" (no second allele) is a record without ALT. A
// .bed holds diploid hard calls only: no ploidy, no dosage.
//
// A set's records are found from the .bim held in memory (by position for a
// region, by ID for a set list), so the .bim need not be sorted; each set is
// handed over as soon as its records are decoded, in set order.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace dornel {
namespace genotypes {

namespace {

// A whole file mapped read-only into memory, unmapped by the destructor.
class MappedFile {
public:
    explicit MappedFile(const std::string &path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw_error({path}, "cannot open the PLINK .bed file %s: %s", path.c_str(),
                        strerror(errno));
        struct stat st;
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
            close(fd);
            throw_error({path}, "cannot open the PLINK .bed file %s: %s", path.c_str(),
                        strerror(error));
        }
        size_ = (size_t)st.st_size;
        if (size_ > 0) {
            void *address = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (address == MAP_FAILED) {
                const int error = errno;
                close(fd);
                throw_error({path}, "cannot map the PLINK .bed file %s into memory: %s",
                            path.c_str(), strerror(error));
            }
            data_ = (const unsigned char *)address;
        }
        close(fd);
    }
    ~MappedFile() {
        if (data_) munmap((void *)data_, size_);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    const unsigned char *data() const { return data_; }
    size_t size() const { return size_; }

private:
    const unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

struct BimVariant {
    std::string chrom, id, a1, a2;
    int64_t pos = 0;
};

bool parse_position(const std::string &text, int64_t *value) {
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// The ALT count of each 2-bit code: 00 hom A1, 01 missing, 10 het, 11 hom A2.
constexpr int8_t kAltCount[4] = {2, -1, 1, 0};

class BedReader : public GenotypeSource {
public:
    BedReader(const std::string &prefix, const Settings &settings);
    const std::string &path() const override { return bed_path_; }
    const std::vector<std::string> &sample_ids() const override { return samples_; }
    void read_sets(const std::vector<SetDef> &sets, const std::vector<int> &candidates,
                   SetMode mode, const SetHandler &on_set, std::vector<char> *sets_absent,
                   ScanCounts *counts) override;

private:
    void read_fam();
    void read_bim();
    void check_bed();
    RecordPtr make_record(size_t v, const std::vector<int> &candidates) const;
    void poll() const {
        if (settings_.poll) settings_.poll();
    }

    std::string prefix_, bed_path_, bim_path_, fam_path_;
    Settings settings_;
    std::vector<std::string> samples_;
    std::vector<BimVariant> variants_;
    size_t bytes_per_variant_ = 0;
    std::unique_ptr<MappedFile> bed_;
};

BedReader::BedReader(const std::string &prefix, const Settings &settings)
    : prefix_(prefix),
      bed_path_(prefix + ".bed"),
      bim_path_(prefix + ".bim"),
      fam_path_(prefix + ".fam"),
      settings_(settings) {
    if (settings.dosage)
        throw_error({bed_path_},
                    "--dosage DS, but %s is a PLINK 1 .bed, which holds hard calls only; give "
                    "the VCF/BCF with FORMAT/DS instead",
                    bed_path_.c_str());
    read_fam();
    read_bim();
    bed_ = std::make_unique<MappedFile>(bed_path_);
    check_bed();
}

void BedReader::read_fam() {
    const std::vector<std::string> lines = read_lines(fam_path_, "PLINK .fam file");
    std::unordered_map<std::string, size_t> seen;
    for (size_t n = 0; n < lines.size(); n++) {
        const std::vector<std::string> fields = split_blanks(lines[n]);
        if (fields.empty()) continue;
        const std::string line = "line " + std::to_string(n + 1);
        if (fields.size() != 6)
            throw_error({fam_path_, line},
                        "%s: line %zu: expected 6 fields (FID IID father mother sex phenotype), "
                        "found %zu",
                        fam_path_.c_str(), n + 1, fields.size());
        const std::string &id = fields[1];
        check_sample_id(id, fam_path_ + ": " + line);
        const auto inserted = seen.emplace(id, n + 1);
        if (!inserted.second)
            throw_error({fam_path_, line},
                        "%s: line %zu: duplicate sample ID \"%s\" (IID, first on line %zu)",
                        fam_path_.c_str(), n + 1, printable(id).c_str(), inserted.first->second);
        samples_.push_back(id);
    }
    if (samples_.empty()) throw_error({fam_path_}, "%s: no sample", fam_path_.c_str());
    bytes_per_variant_ = (samples_.size() + 3) / 4;
}

void BedReader::read_bim() {
    const std::vector<std::string> lines = read_lines(bim_path_, "PLINK .bim file");
    for (size_t n = 0; n < lines.size(); n++) {
        std::vector<std::string> fields = split_blanks(lines[n]);
        if (fields.empty()) continue;
        const std::string line = "line " + std::to_string(n + 1);
        if (fields.size() != 6)
            throw_error({bim_path_, line},
                        "%s: line %zu: expected 6 fields (CHROM ID cM POS A1 A2), found %zu",
                        bim_path_.c_str(), n + 1, fields.size());
        BimVariant v;
        if (!parse_position(fields[3], &v.pos))
            throw_error({bim_path_, line, 4},
                        "%s: line %zu, column 4: POS \"%s\" is not a whole number (0 or more)",
                        bim_path_.c_str(), n + 1, printable(fields[3]).c_str());
        v.chrom = std::move(fields[0]);
        v.id = std::move(fields[1]);
        v.a1 = std::move(fields[4]);
        v.a2 = std::move(fields[5]);
        variants_.push_back(std::move(v));
    }
}

void BedReader::check_bed() {
    const unsigned char *p = bed_->data();
    if (bed_->size() < 3)
        throw_error({bed_path_},
                    "%s holds %zu bytes; a PLINK 1 .bed file starts with the 3 bytes 6c 1b 01",
                    bed_path_.c_str(), bed_->size());
    if (p[0] != 0x6c || p[1] != 0x1b)
        throw_error({bed_path_},
                    "%s is not a PLINK 1 .bed file: it starts with the bytes %02x %02x, not 6c 1b",
                    bed_path_.c_str(), p[0], p[1]);
    if (p[2] == 0x00)
        throw_error({bed_path_},
                    "%s is an individual-major .bed (third byte 00); only SNP-major files (01) "
                    "are read: convert it with plink --bfile %s --make-bed --out NEW",
                    bed_path_.c_str(), prefix_.c_str());
    if (p[2] != 0x01)
        throw_error({bed_path_},
                    "%s: the third byte is %02x; a SNP-major PLINK 1 .bed has 01 there",
                    bed_path_.c_str(), p[2]);
    const unsigned long long need =
        3ull + (unsigned long long)variants_.size() * (unsigned long long)bytes_per_variant_;
    if ((unsigned long long)bed_->size() != need)
        throw_error({bed_path_},
                    "%s holds %zu bytes, but %s (%zu variants) and %s (%zu samples) need 3 + "
                    "%zu x %zu = %llu; the .bed is %s, or the three files are not of one "
                    "fileset",
                    bed_path_.c_str(), bed_->size(), bim_path_.c_str(), variants_.size(),
                    fam_path_.c_str(), samples_.size(), variants_.size(), bytes_per_variant_, need,
                    (unsigned long long)bed_->size() < need ? "cut short" : "too long");
}

RecordPtr BedReader::make_record(size_t v, const std::vector<int> &candidates) const {
    const BimVariant &b = variants_[v];
    auto record = std::make_shared<Record>();
    Record &r = *record;
    r.chrom = b.chrom;
    r.pos = b.pos;
    r.id = b.id;
    r.order = (int64_t)v + 1;
    r.ref = b.a2;
    const bool no_alt = b.a1 == "." || b.a1 == "0";
    r.alt = no_alt ? "." : b.a1;
    r.n_allele = no_alt ? 1 : 2;
    if (r.n_allele != 2 || non_sequence_allele(r.alt)) return record;
    const unsigned char *bytes = bed_->data() + 3 + v * bytes_per_variant_;
    const size_t n = candidates.size();
    r.alt_count.resize(n);
    int8_t *out = r.alt_count.data();
    if (n == samples_.size() && (n == 0 || candidates[n - 1] == (int)n - 1)) {
        // Every sample, in file order (candidates are increasing): four a byte.
        size_t s = 0;
        for (; s + 4 <= n; s += 4) {
            const unsigned byte = bytes[s >> 2];
            out[s] = kAltCount[byte & 3];
            out[s + 1] = kAltCount[(byte >> 2) & 3];
            out[s + 2] = kAltCount[(byte >> 4) & 3];
            out[s + 3] = kAltCount[byte >> 6];
        }
        for (; s < n; s++) out[s] = kAltCount[(bytes[s >> 2] >> (2 * (s & 3))) & 3];
    } else {
        for (size_t c = 0; c < n; c++) {
            const size_t s = (size_t)candidates[c];
            out[c] = kAltCount[(bytes[s >> 2] >> (2 * (s & 3))) & 3];
        }
    }
    return record;
}

void BedReader::read_sets(const std::vector<SetDef> &sets, const std::vector<int> &candidates,
                          SetMode mode, const SetHandler &on_set, std::vector<char> *absent,
                          ScanCounts *counts) {
    absent->assign(sets.size(), 0);
    std::set<std::string> known;
    for (const BimVariant &v : variants_) known.insert(v.chrom);
    check_set_chromosomes(sets, known, mode, bim_path_, absent);
    counts->records = (int64_t)variants_.size();
    std::vector<char> in_a_set(variants_.size(), 0);

    // The variants of each chromosome by position (then file order).
    std::unordered_map<std::string, std::vector<size_t>> by_chrom;
    // The variants that carry each listed ID (IDs split at ';', as in a VCF).
    std::unordered_map<std::string, std::vector<size_t>> by_id;
    if (mode != SetMode::SetList) {
        for (size_t v = 0; v < variants_.size(); v++) by_chrom[variants_[v].chrom].push_back(v);
        for (auto &entry : by_chrom)
            std::stable_sort(entry.second.begin(), entry.second.end(), [&](size_t a, size_t b) {
                return variants_[a].pos < variants_[b].pos;
            });
    } else {
        for (const SetDef &set : sets)
            for (const std::string &id : set.ids) by_id.emplace(id, std::vector<size_t>());
        for (size_t v = 0; v < variants_.size(); v++) {
            const std::string &text = variants_[v].id;
            size_t start = 0;
            while (start <= text.size()) {
                size_t semi = text.find(';', start);
                if (semi == std::string::npos) semi = text.size();
                const auto listed = by_id.find(text.substr(start, semi - start));
                if (listed != by_id.end() && (listed->second.empty() || listed->second.back() != v))
                    listed->second.push_back(v);
                start = semi + 1;
            }
        }
    }

    std::vector<size_t> members;
    bool any_found = false;
    for (size_t k = 0; k < sets.size(); k++) {
        const SetDef &set = sets[k];
        members.clear();
        SetRecords records;
        if (mode != SetMode::SetList) {
            const auto found = (*absent)[k] ? by_chrom.end() : by_chrom.find(set.chrom);
            if (found != by_chrom.end()) {
                const std::vector<size_t> &order = found->second;
                auto it =
                    std::lower_bound(order.begin(), order.end(), set.beg,
                                     [&](size_t v, int64_t beg) { return variants_[v].pos < beg; });
                for (; it != order.end() && variants_[*it].pos <= set.end; ++it)
                    members.push_back(*it);
            }
        } else {
            for (const std::string &id : set.ids) {
                int64_t first = -1;
                for (size_t v : by_id[id]) {
                    if (variants_[v].chrom != set.chrom) continue;
                    if (first >= 0 && variants_[v].pos != first)
                        throw_id_at_two_positions(set, id, bim_path_, set.chrom, first,
                                                  variants_[v].pos);
                    first = variants_[v].pos;
                    members.push_back(v);
                }
                if (first < 0) records.absent_ids.push_back(id);
                any_found = any_found || first >= 0;
            }
            records.absent_reason = "not in the .bim on chromosome " + set.chrom;
        }
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        for (size_t v : members) {
            poll();
            records.records.push_back(make_record(v, candidates));
            in_a_set[v] = 1;
            if (settings_.progress && (records.records.size() & 4095) == 0)
                settings_.progress(variants_[v].chrom, variants_[v].pos, counts->records);
        }
        on_set(k, std::move(records));
    }
    counts->in_sets = std::count(in_a_set.begin(), in_a_set.end(), (char)1);
    if (mode == SetMode::SetList && !any_found) {
        std::string file_id;
        for (const BimVariant &v : variants_)
            if (v.id != "." && !v.id.empty()) {
                file_id = v.id;
                break;
            }
        throw_no_listed_id(sets, bim_path_, file_id, "plink2 --set-all-var-ids '@:#:$r:$a'");
    }
}

}  // namespace

std::unique_ptr<GenotypeSource> open_bfile(const std::string &prefix, const Settings &settings) {
    return std::make_unique<BedReader>(prefix, settings);
}

}  // namespace genotypes
}  // namespace dornel
