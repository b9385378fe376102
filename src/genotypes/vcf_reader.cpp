// Reading the VCF/BCF file through htslib.
//
// The sets' records are found in one of two ways. When every set is a region
// and the file has a .tbi/.csi index, each region is one index query, so the
// memory held is one set's records. Otherwise the file is read once, in
// order: a VCF line is parsed in full (vcf_parse) only when its CHROM, POS
// and ID put it in a set, and a set is handed over as soon as the reading
// has passed it (beyond a region's end, onto another chromosome, or past the
// position where the last listed ID of a set was found), so that only the
// records of the sets still open are held. That pass needs a sorted file,
// and it goes to the end of the file to make sure of it.
#include "vcf_reader.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <exception>
#include <new>
#include <system_error>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace dornel {
namespace genotypes {

namespace {

struct ItrFree {
    void operator()(hts_itr_t *itr) const { hts_itr_destroy(itr); }
};

// Whether vcf_parse of this line would add to the header: a FILTER or INFO
// key, or the contig, that the header does not declare (htslib adds them on
// the fly, which only one thread at a time may do).
bool changes_header(const bcf_hdr_t *hdr, const char *line, size_t length,
                    const std::string &chrom) {
    if (bcf_hdr_name2id(hdr, chrom.c_str()) < 0) return true;
    const char *end = line + length;
    const char *p = line;
    for (int tabs = 0; tabs < 6; tabs++) {
        p = (const char *)memchr(p, '\t', (size_t)(end - p));
        if (!p) return true;  // malformed: left to the one thread
        p++;
    }
    // FILTER (column 7), then INFO (column 8): keys separated by ';', an
    // INFO key ending at '='.
    std::string key;
    for (int column = 0; column < 2; column++) {
        const char *stop = (const char *)memchr(p, '\t', (size_t)(end - p));
        if (!stop) stop = end;
        if (!(stop - p == 1 && *p == '.')) {
            const int type = column == 0 ? BCF_HL_FLT : BCF_HL_INFO;
            const char *k = p;
            while (k < stop) {
                const char *semi = (const char *)memchr(k, ';', (size_t)(stop - k));
                const char *next = semi ? semi : stop;
                const char *eq = column == 1 ? (const char *)memchr(k, '=', (size_t)(next - k))
                                             : nullptr;
                key.assign(k, (size_t)((eq ? eq : next) - k));
                const int id = bcf_hdr_id2int(hdr, BCF_DT_ID, key.c_str());
                if (id < 0 || !bcf_hdr_idinfo_exists(hdr, type, id)) return true;
                k = next + 1;
            }
        }
        if (stop == end) return column == 0;
        p = stop + 1;
    }
    return false;
}

// A VCF line kept for parsing on a worker thread.
struct KString {
    kstring_t s = {0, 0, nullptr};
    KString() = default;
    KString(const KString &) = delete;
    KString &operator=(const KString &) = delete;
    ~KString() { free(s.s); }
};

// One parsing thread's view of the header, record and DS buffer. vcf_parse
// writes to the header only its scratch space (`mem`) when every key of the
// line is declared (lines that add to the header are parsed on the reading
// thread): the view shares the header's dictionaries, read only, and has
// its own scratch space. A full copy would hold the sample names again per
// thread (about 50 MB at 500,000 samples).
struct ParseSlot {
    bcf_hdr_t view;
    bcf1_t *rec = nullptr;
    float *ds = nullptr;
    int n_ds = 0;
    ParseSlot() {
        memset(&view, 0, sizeof view);
    }
    ParseSlot(const ParseSlot &) = delete;
    ParseSlot &operator=(const ParseSlot &) = delete;
    ~ParseSlot() {
        free(view.mem.s);
        free(ds);
        if (rec) bcf_destroy(rec);
    }
    // The header as it is now (after the reading thread changed it).
    void look_at(const bcf_hdr_t *hdr) {
        const kstring_t mem = view.mem;
        view = *hdr;
        view.mem = mem;
    }
};

// The integer codes of a BCF value type: missing and vector end.
template <typename T>
struct IntCodes;
template <>
struct IntCodes<int8_t> {
    static constexpr int32_t missing = bcf_int8_missing, end = bcf_int8_vector_end;
};
template <>
struct IntCodes<int16_t> {
    static constexpr int32_t missing = bcf_int16_missing, end = bcf_int16_vector_end;
};
template <>
struct IntCodes<int32_t> {
    static constexpr int32_t missing = bcf_int32_missing, end = bcf_int32_vector_end;
};

// One sample's n GT values of type T as bcf_get_genotypes widens them: the
// type's missing and vector-end codes become the int32 ones, and every value
// after a vector end is a vector end.
template <typename T>
void widen_gt(const uint8_t *raw, int n, int32_t *out) {
    int j = 0;
    for (; j < n; j++) {
        T value;
        memcpy(&value, raw + (size_t)j * sizeof(T), sizeof(T));
        if (value == (T)IntCodes<T>::end) break;
        out[j] = value == (T)IntCodes<T>::missing ? bcf_int32_missing : (int32_t)value;
    }
    for (; j < n; j++) out[j] = bcf_int32_vector_end;
}

// The tab-separated fields CHROM, POS and ID at the start of a VCF line.
bool split_site(const char *line, size_t length, std::string *chrom, int64_t *pos,
                const char **id, size_t *id_length) {
    const char *end = line + length;
    const char *t1 = (const char *)memchr(line, '\t', length);
    if (!t1) return false;
    const char *t2 = (const char *)memchr(t1 + 1, '\t', (size_t)(end - t1 - 1));
    if (!t2) return false;
    const char *t3 = (const char *)memchr(t2 + 1, '\t', (size_t)(end - t2 - 1));
    if (!t3) t3 = end;
    int64_t value = 0;
    if (t2 == t1 + 1) return false;
    for (const char *p = t1 + 1; p < t2; p++) {
        if (*p < '0' || *p > '9' || value > (INT64_MAX - 9) / 10) return false;
        value = value * 10 + (*p - '0');
    }
    chrom->assign(line, (size_t)(t1 - line));
    *pos = value;
    *id = t2 + 1;
    *id_length = (size_t)(t3 - t2 - 1);
    return true;
}

}  // namespace

VcfReader::VcfReader(const std::string &path, const Settings &settings)
    : path_(path), settings_(settings) {
    // A local file is checked first for a clear message; a URL is left to htslib.
    struct stat st;
    if (path.find("://") == std::string::npos) {
        if (stat(path.c_str(), &st) != 0)
            throw_error({path}, "cannot open the VCF %s: %s", path.c_str(), strerror(errno));
        if (S_ISDIR(st.st_mode))
            throw_error({path}, "cannot open the VCF %s: it is a folder", path.c_str());
        if (access(path.c_str(), R_OK) != 0)
            throw_error({path}, "cannot open the VCF %s: %s", path.c_str(), strerror(errno));
    }
    fp_ = hts_open(path.c_str(), "r");
    if (!fp_) throw_error({path}, "cannot open the VCF %s: %s", path.c_str(), strerror(errno));
    const htsFormat *format = hts_get_format(fp_);
    if (format->category != variant_data || (format->format != vcf && format->format != bcf))
        throw_error({path}, "%s is not a VCF or BCF file", path.c_str());
    is_bcf_ = format->format == bcf;
    // A bgzip file cut at a block boundary reads as a shorter, valid file:
    // the end-of-file block is the only sign (2: not seekable, unchecked).
    if (format->compression == bgzf && bgzf_check_EOF(fp_->fp.bgzf) == 0)
        throw_error(
            {path},
            "%s is cut short: the bgzip end-of-file marker is missing (an interrupted copy or "
            "write?); copy or write the file again",
            path.c_str());
    // Blocks decompressed on helper threads of htslib while this one reads.
    if (format->compression == bgzf && settings.threads > 1 &&
        hts_set_threads(fp_, settings.threads) != 0)
        throw_error({path}, "cannot read %s: no threads to decompress it", path.c_str());
    hdr_ = bcf_hdr_read(fp_);
    if (!hdr_) {
        // Say which sample ID is duplicated, when that is why the header failed.
        std::string duplicate;
        int first = 0, second = 0;
        htsFile *again = is_bcf_ ? nullptr : hts_open(path.c_str(), "r");
        kstring_t line = {0, 0, nullptr};
        while (again && hts_getline(again, KS_SEP_LINE, &line) >= 0) {
            if (strncmp(line.s, "#CHROM", 6) != 0) continue;
            std::unordered_map<std::string, int> seen;
            int column = 0;
            const char *p = line.s;
            while (p && duplicate.empty()) {
                const char *tab = strchr(p, '\t');
                const std::string field = tab ? std::string(p, (size_t)(tab - p)) : std::string(p);
                column++;
                if (column > 9) {
                    const auto inserted = seen.emplace(field, column);
                    if (!inserted.second) {
                        duplicate = field;
                        first = inserted.first->second;
                        second = column;
                    }
                }
                p = tab ? tab + 1 : nullptr;
            }
            break;
        }
        free(line.s);
        if (again) hts_close(again);
        if (!duplicate.empty())
            throw_error({path}, "%s: duplicate sample ID \"%s\" in the header (columns %d and %d)",
                        path.c_str(), printable(duplicate).c_str(), first, second);
        throw_error({path}, "%s: the VCF header cannot be read", path.c_str());
    }
    rec_ = bcf_init();
    if (!rec_) throw_error({}, "out of memory");

    const int nsamples = bcf_hdr_nsamples(hdr_);
    std::unordered_map<std::string, int> seen;
    for (int i = 0; i < nsamples; i++) {
        const std::string id = hdr_->samples[i];
        check_sample_id(id, path + ": sample " + std::to_string(i + 1));
        const auto inserted = seen.emplace(id, i + 1);
        if (!inserted.second)
            throw_error({path}, "%s: duplicate sample ID \"%s\" in the header (samples %d and %d)",
                        path.c_str(), printable(id).c_str(), inserted.first->second, i + 1);
        samples_.push_back(id);
    }
    const int gt = bcf_hdr_id2int(hdr_, BCF_DT_ID, "GT");
    if (gt < 0 || !bcf_hdr_idinfo_exists(hdr_, BCF_HL_FMT, gt))
        throw_error(
            {path},
            "%s: no GT field: the header declares no FORMAT/GT, so the file holds no genotypes",
            path.c_str());
    if (bcf_hdr_id2type(hdr_, BCF_HL_FMT, gt) != BCF_HT_STR)
        throw_error({path}, "%s: the header declares FORMAT/GT with a Type other than String",
                    path.c_str());

    struct stat regular;
    const bool reread = !is_bcf_ && format->compression == bgzf &&
                        path.find("://") == std::string::npos &&
                        stat(path.c_str(), &regular) == 0 && S_ISREG(regular.st_mode);
    if (!reread) {
        int ncontigs = 0;
        const char **contigs = bcf_hdr_seqnames(hdr_, &ncontigs);
        for (int i = 0; i < ncontigs; i++) header_contigs_.insert(contigs[i]);
        free(contigs);
    } else {
        // The ##contig lines of the file itself: htslib adds the names of a
        // tabix index to the header it gives, which would hide a record on
        // an undeclared chromosome on the indexed path only. (Only a bgzip
        // file on disk can have that index, and only it is read twice.)
        htsFile *again = hts_open(path.c_str(), "r");
        kstring_t line = {0, 0, nullptr};
        while (again && hts_getline(again, KS_SEP_LINE, &line) >= 0 && line.l >= 2 &&
               line.s[0] == '#' && line.s[1] == '#') {
            if (strncmp(line.s, "##contig=<", 10) != 0) continue;
            const char *id = strstr(line.s, "<ID=");
            if (!id) id = strstr(line.s, ",ID=");
            if (!id) continue;
            id += 4;
            header_contigs_.insert(std::string(id, strcspn(id, ",>")));
        }
        free(line.s);
        if (again) hts_close(again);
    }

    if (is_bcf_)
        bcf_idx_ = bcf_index_load3(path.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
    else if (format->compression == bgzf)
        tbx_ = tbx_index_load3(path.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
    if (bcf_idx_ || tbx_) check_index_age(format->compression == bgzf && !is_bcf_);
    if (settings.dosage) use_dosage();
    haploid_alt_ = settings.haploid_alt;
}

std::unique_ptr<GenotypeSource> open_vcf(const std::string &path, const Settings &settings) {
    return std::make_unique<VcfReader>(path, settings);
}

void VcfReader::use_dosage() {
    const int ds = bcf_hdr_id2int(hdr_, BCF_DT_ID, "DS");
    if (ds < 0 || !bcf_hdr_idinfo_exists(hdr_, BCF_HL_FMT, ds))
        throw_error({path_}, "%s: --dosage DS, but the header declares no FORMAT/DS",
                    path_.c_str());
    if (bcf_hdr_id2type(hdr_, BCF_HL_FMT, ds) != BCF_HT_REAL)
        throw_error({path_}, "%s: the header declares FORMAT/DS with a Type other than Float",
                    path_.c_str());
    dosage_ = true;
}

// An index written before the file last changed may point past or between
// its records, and a query by it quietly misses them.
void VcfReader::check_index_age(bool tabix) {
    if (path_.find("://") != std::string::npos || path_.find("##idx##") != std::string::npos)
        return;
    struct stat data, index;
    if (stat(path_.c_str(), &data) != 0) return;
    for (const char *suffix : {tabix ? ".tbi" : ".csi", ".csi"}) {
        const std::string index_path = path_ + suffix;
        if (stat(index_path.c_str(), &index) != 0) continue;
        const bool older = index.st_mtim.tv_sec < data.st_mtim.tv_sec ||
                           (index.st_mtim.tv_sec == data.st_mtim.tv_sec &&
                            index.st_mtim.tv_nsec < data.st_mtim.tv_nsec);
        if (older)
            throw_error(
                {path_},
                "%s: the index %s is older than the file, so it may not match it; rebuild it "
                "with %s %s",
                path_.c_str(), index_path.c_str(),
                is_bcf_ ? "bcftools index -f" : "tabix -f -p vcf", path_.c_str());
        return;
    }
}

// The FORMAT keys of a VCF text line, checked against the header before
// htslib parses them: an empty key (FORMAT ":GT") or an undeclared one would
// otherwise be added to the header on the fly, or end the process in htslib.
void VcfReader::check_format_text(const char *line, size_t length, const std::string &chrom,
                                  int64_t pos) {
    const char *end = line + length;
    const char *p = line;
    for (int tabs = 0; tabs < 8; tabs++) {
        p = (const char *)memchr(p, '\t', (size_t)(end - p));
        if (!p) return;  // no FORMAT column: vcf_parse says what is wrong
        p++;
    }
    const char *stop = (const char *)memchr(p, '\t', (size_t)(end - p));
    if (!stop) stop = end;
    const std::string format(p, (size_t)(stop - p));
    size_t start = 0;
    while (true) {
        const size_t colon = format.find(':', start);
        const std::string key = format.substr(start, colon - start);
        if (key.empty())
            throw_error({path_}, "%s: %s:%lld: FORMAT \"%s\" holds an empty field name",
                        path_.c_str(), printable(chrom).c_str(), (long long)pos,
                        printable(format).c_str());
        const int id = bcf_hdr_id2int(hdr_, BCF_DT_ID, key.c_str());
        if (id < 0 || !bcf_hdr_idinfo_exists(hdr_, BCF_HL_FMT, id))
            throw_error({path_},
                        "%s: %s:%lld: FORMAT field \"%s\" is not declared in the header (a "
                        "##FORMAT=<ID=%s,...> line)",
                        path_.c_str(), printable(chrom).c_str(), (long long)pos,
                        printable(key).c_str(), printable(key).c_str());
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
}

void VcfReader::check_declared(const std::string &chrom, int64_t pos) {
    if (header_contigs_.empty() || header_contigs_.count(chrom)) return;
    throw_error(
        {path_},
        "%s: the record at %s:%lld is on chromosome \"%s\", which the header does not declare "
        "(no ##contig=<ID=%s> line); add the contig lines with bcftools reheader",
        path_.c_str(), printable(chrom).c_str(), (long long)pos, printable(chrom).c_str(),
        printable(chrom).c_str());
}

HtsHandles::~HtsHandles() {
    free(ds_);
    free(line_.s);
    if (tbx_) tbx_destroy(tbx_);
    if (bcf_idx_) hts_idx_destroy(bcf_idx_);
    if (rec_) bcf_destroy(rec_);
    if (hdr_) bcf_hdr_destroy(hdr_);
    if (fp_) hts_close(fp_);
}

RecordPtr VcfReader::make_record(int64_t order) {
    auto record = std::make_shared<Record>();
    fill_record(hdr_, rec_, &ds_, &n_ds_, order, record.get());
    return record;
}

// The record's identity and genotypes from rec (parsed with hdr), with
// ds/n_ds the DS buffer: reads only hdr and the reader's settings, so that
// several threads may fill records at once, each with its own view of the
// header, record and buffer.
void VcfReader::fill_record(const bcf_hdr_t *hdr, bcf1_t *rec, float **ds, int *n_ds, int64_t order,
                            Record *record) const {
    if (bcf_unpack(rec, BCF_UN_STR) < 0)
        throw_error({path_}, "%s: a record after %s cannot be read", path_.c_str(),
                    bcf_hdr_id2name(hdr, rec->rid));
    Record &r = *record;
    r.chrom = bcf_hdr_id2name(hdr, rec->rid);
    r.pos = (int64_t)rec->pos + 1;
    r.id = rec->d.id ? rec->d.id : ".";
    r.order = order;
    r.n_allele = rec->n_allele;
    r.ref = r.n_allele > 0 ? rec->d.allele[0] : ".";
    if (r.n_allele < 2) {
        r.alt = ".";
    } else {
        r.alt = rec->d.allele[1];
        for (int a = 2; a < r.n_allele; a++) (r.alt += ',') += rec->d.allele[a];
    }
    if (r.n_allele != 2 || non_sequence_allele(r.alt)) return;

    const int nsamples = bcf_hdr_nsamples(hdr);
    const std::vector<int> &candidates = *candidates_;
    r.alt_count.resize(candidates.size());
    if (dosage_) {
        // DS, the expected ALT count of each sample; alt_count marks the
        // missing ones (-1). A float DS is taken at its shortest decimal
        // text (0.9, not 0.89999997...), as the VCF gave it.
        r.dosage.assign(candidates.size(), 0.0);
        const int n = bcf_get_format_float(hdr, rec, "DS", ds, n_ds);
        if (n == -3) {  // DS absent from this record: every value missing
            std::fill(r.alt_count.begin(), r.alt_count.end(), (int8_t)-1);
            return;
        }
        if (n <= 0 || nsamples == 0 || n % nsamples != 0)
            throw_error({path_}, "%s: %s:%lld: the DS values cannot be read", path_.c_str(),
                        printable(r.chrom).c_str(), (long long)r.pos);
        const int per_sample = n / nsamples;
        for (size_t c = 0; c < candidates.size(); c++) {
            const float v = (*ds)[(size_t)candidates[c] * (size_t)per_sample];
            if (bcf_float_is_missing(v) || bcf_float_is_vector_end(v)) {
                r.alt_count[c] = -1;
                continue;
            }
            if (per_sample != 1)
                throw_error(
                    {path_}, "%s: %s:%lld: DS holds %d values per sample; one dosage is expected",
                    path_.c_str(), printable(r.chrom).c_str(), (long long)r.pos, per_sample);
            if (!(v >= 0.0f && v <= 2.0f))
                throw_error({path_}, "%s: %s:%lld, sample %s: DS %g is not a dosage from 0 to 2",
                            path_.c_str(), printable(r.chrom).c_str(), (long long)r.pos,
                            printable(samples_[candidates[c]]).c_str(), (double)v);
            char text[32];
            const std::to_chars_result written = std::to_chars(text, text + sizeof text - 1, v);
            *written.ptr = '\0';
            r.dosage[c] = strtod(text, nullptr);
            r.alt_count[c] = 0;
        }
        return;
    }

    // The GT values straight from the record (no copy into an int32 array):
    // the common diploid call of a biallelic record in one step, any other
    // call widened to int32 as bcf_get_genotypes gives it and counted by
    // count_call.
    if (bcf_unpack(rec, BCF_UN_FMT) < 0)
        throw_error({path_}, "%s: %s:%lld: the record cannot be read", path_.c_str(),
                    printable(r.chrom).c_str(), (long long)r.pos);
    const bcf_fmt_t *fmt = bcf_get_fmt(hdr, rec, "GT");
    if (!fmt || !fmt->p || fmt->n <= 0 || nsamples == 0)
        throw_error({path_}, "%s: %s:%lld: the record has no GT values", path_.c_str(),
                    r.chrom.c_str(), (long long)r.pos);
    const int ploidy = fmt->n;
    const size_t ncandidates = candidates.size();
    int8_t *out = r.alt_count.data();
    if (fmt->type == BCF_BT_INT8 && ploidy == 2) {
        const uint8_t *v = fmt->p;
        for (size_t c = 0; c < ncandidates; c++) {
            const size_t s = 2 * (size_t)candidates[c];
            // Values 2, 3 are allele 0 and 4, 5 allele 1 (unphased, phased).
            const uint8_t p0 = v[s], p1 = v[s + 1];
            if ((uint8_t)(p0 - 2) < 4 && (uint8_t)(p1 - 2) < 4) {
                out[c] = (int8_t)((p0 >> 2) + (p1 >> 2));
                continue;
            }
            int32_t wide[2];
            widen_gt<int8_t>(v + s, 2, wide);
            count_call(wide, 2, c, &r);
        }
        return;
    }
    std::vector<int32_t> wide((size_t)ploidy);
    for (size_t c = 0; c < ncandidates; c++) {
        const uint8_t *v = fmt->p + (size_t)candidates[c] * (size_t)fmt->size;
        switch (fmt->type) {
        case BCF_BT_INT8: widen_gt<int8_t>(v, ploidy, wide.data()); break;
        case BCF_BT_INT16: widen_gt<int16_t>(v, ploidy, wide.data()); break;
        case BCF_BT_INT32: widen_gt<int32_t>(v, ploidy, wide.data()); break;
        default:
            throw_error({path_}, "%s: %s:%lld: the GT values are not integers", path_.c_str(),
                        r.chrom.c_str(), (long long)r.pos);
        }
        count_call(wide.data(), ploidy, c, &r);
    }
}

// One sample's call, as bcf_get_genotypes gives it (ploidy values, padded
// with the vector end): its ALT count, -1 when an allele is missing.
void VcfReader::count_call(const int32_t *p, int ploidy, size_t c, Record *record) const {
    Record &r = *record;
    const std::vector<int> &candidates = *candidates_;
    const bool second = ploidy >= 2 && p[1] != bcf_int32_vector_end;
    if (!second) {  // a haploid call: "." is missing, 0 or 1 by --haploid
        if (bcf_gt_is_missing(p[0])) {
            r.alt_count[c] = -1;
            return;
        }
        const int a0 = bcf_gt_allele(p[0]);
        if (a0 > 1)
            throw_error({path_},
                        "%s: %s:%lld, sample %s: GT allele %d, but the record has one ALT allele",
                        path_.c_str(), r.chrom.c_str(), (long long)r.pos,
                        printable(samples_[candidates[c]]).c_str(), a0);
        r.alt_count[c] = (int8_t)(a0 * haploid_alt_);
        if (haploid_alt_ == 1) {
            r.haploid.resize(candidates.size(), 0);
            r.haploid[c] = 1;
        }
        return;
    }
    if (ploidy > 2 && p[2] != bcf_int32_vector_end)
        throw_error({path_},
                    "%s: %s:%lld, sample %s: the GT has more than two alleles; only haploid and "
                    "diploid genotypes can be counted",
                    path_.c_str(), r.chrom.c_str(), (long long)r.pos,
                    printable(samples_[candidates[c]]).c_str());
    if (bcf_gt_is_missing(p[0]) || bcf_gt_is_missing(p[1])) {
        r.alt_count[c] = -1;
        return;
    }
    const int a0 = bcf_gt_allele(p[0]), a1 = bcf_gt_allele(p[1]);
    if (a0 > 1 || a1 > 1)
        throw_error({path_},
                    "%s: %s:%lld, sample %s: GT allele %d, but the record has one ALT allele",
                    path_.c_str(), r.chrom.c_str(), (long long)r.pos,
                    printable(samples_[candidates[c]]).c_str(), std::max(a0, a1));
    r.alt_count[c] = (int8_t)((a0 == 1) + (a1 == 1));
}

void VcfReader::read_sets(const std::vector<SetDef> &sets, const std::vector<int> &candidates,
                          SetMode mode, const SetHandler &on_set, std::vector<char> *absent,
                          ScanCounts *counts) {
    candidates_ = &candidates;
    absent->assign(sets.size(), 0);
    const bool intervals = mode != SetMode::SetList;
    const bool indexed = bcf_idx_ != nullptr || tbx_ != nullptr;
    // One rule for every path: when the header declares contigs, those are
    // the file's chromosomes and a record on another one stops the run (the
    // index names the chromosomes with records; a streamed file is checked
    // record by record); when it declares none, the chromosomes are those of
    // the records.
    if (indexed) {
        std::set<std::string> in_index;
        int n = 0;
        const char **names = bcf_idx_ ? bcf_index_seqnames(bcf_idx_, hdr_, &n)
                                      : tbx_seqnames(tbx_, &n);
        for (int i = 0; i < n; i++) in_index.insert(names[i]);
        free(names);
        if (!header_contigs_.empty())
            for (const std::string &name : in_index)
                if (!header_contigs_.count(name))
                    throw_error(
                        {path_},
                        "%s: the file has records on chromosome \"%s\", which the header does "
                        "not declare (no ##contig=<ID=%s> line); add the contig lines with "
                        "bcftools reheader",
                        path_.c_str(), printable(name).c_str(), printable(name).c_str());
        check_set_chromosomes(sets, header_contigs_.empty() ? in_index : header_contigs_, mode,
                              path_, absent);
    } else if (!header_contigs_.empty()) {
        check_set_chromosomes(sets, header_contigs_, mode, path_, absent);
    }
    if (indexed && intervals) {
        counts->by_index = true;
        query_regions(sets, *absent, on_set, counts);
    } else {
        std::set<std::string> seen;
        scan_stream(sets, mode, on_set, &seen, counts);
        if (!indexed && header_contigs_.empty())
            check_set_chromosomes(sets, seen, mode, path_, absent);
    }
}

void VcfReader::query_regions(const std::vector<SetDef> &sets, const std::vector<char> &absent,
                              const SetHandler &on_set, ScanCounts *counts) {
    std::unordered_set<std::string> multiallelic;
    for (size_t k = 0; k < sets.size(); k++) {
        const SetDef &set = sets[k];
        std::vector<RecordPtr> records;
        const int tid = absent[k] ? -1
                        : bcf_idx_ ? bcf_hdr_name2id(hdr_, set.chrom.c_str())
                                   : tbx_name2id(tbx_, set.chrom.c_str());
        std::unique_ptr<hts_itr_t, ItrFree> owned;
        if (tid >= 0)
            owned.reset(bcf_idx_ ? bcf_itr_queryi(bcf_idx_, tid, set.beg - 1, set.end)
                                 : tbx_itr_queryi(tbx_, tid, set.beg - 1, set.end));
        hts_itr_t *const itr = owned.get();
        int64_t order = 0;
        int ret = -1;
        while (itr) {
            int64_t pos = 0;
            if (bcf_idx_) {
                ret = bcf_itr_next(fp_, itr, rec_);
                if (ret < 0) break;
                pos = (int64_t)rec_->pos + 1;
            } else {
                ret = tbx_itr_next(fp_, tbx_, itr, &line_);
                if (ret < 0) break;
                std::string chrom;
                const char *id = nullptr;
                size_t id_length = 0;
                if (!split_site(line_.s, line_.l, &chrom, &pos, &id, &id_length))
                    throw_error({path_}, "%s: a malformed record in %s:%lld-%lld", path_.c_str(),
                                set.chrom.c_str(), (long long)set.beg, (long long)set.end);
                if (pos >= set.beg && pos <= set.end) check_format_text(line_.s, line_.l, chrom, pos);
            }
            counts->records++;
            poll();
            // The index also gives records that start before the region and
            // reach into it; a set holds the records whose POS is inside.
            if (pos < set.beg || pos > set.end) continue;
            if (!bcf_idx_ && vcf_parse(&line_, hdr_, rec_) < 0)
                throw_error({path_}, "%s: %s:%lld: the record cannot be parsed", path_.c_str(),
                            printable(set.chrom).c_str(), (long long)pos);
            RecordPtr record = make_record(order++);
            counts->in_sets++;
            if (record->n_allele > 2 &&
                multiallelic.insert(record->chrom + '\t' + std::to_string(record->pos) + '\t' +
                                    record->ref + '\t' + record->alt)
                    .second)
                counts->multiallelic++;
            records.push_back(std::move(record));
            progress(set.chrom, pos, counts->records);
        }
        if (ret < -1)
            throw_error({path_}, "%s: a record in %s:%lld-%lld cannot be read", path_.c_str(),
                        set.chrom.c_str(), (long long)set.beg, (long long)set.end);
        SetRecords handed;
        handed.records = std::move(records);
        on_set(k, std::move(handed));
    }
}

void VcfReader::scan_stream(const std::vector<SetDef> &sets, SetMode mode, const SetHandler &on_set,
                            std::set<std::string> *seen, ScanCounts *counts) {
    const size_t nsets = sets.size();
    std::vector<std::vector<RecordPtr>> held(nsets);
    std::vector<char> closed(nsets, 0);
    // Where each listed ID was found: the record's order in the file and
    // its position (order 0: not yet).
    std::vector<std::vector<std::pair<int64_t, int64_t>>> found(nsets);
    std::vector<size_t> nfound(nsets, 0);
    // VCF text lines of the sets, parsed on `workers` threads while this one
    // reads on. A set is handed over once its records are parsed, in the
    // order the sets closed; the fault reported is the one of the first
    // faulty line in the file, as when each line is parsed as it is read.
    struct Pending {
        std::unique_ptr<KString> line;
        std::shared_ptr<Record> record;
        std::string chrom;
        int64_t pos = 0;
        std::exception_ptr fault;
        bool done = false;  // under `lock`
    };
    struct Closing {
        size_t set;
        int64_t after;  // handed over once the lines before this one are parsed
        SetRecords records;
    };
    const int workers = is_bcf_ || settings_.threads < 2 ? 0 : settings_.threads;
    const size_t most_pending = (size_t)std::max(workers, 1) * 8;
    const size_t most_bytes = (size_t)128 << 20;  // lines held: 4 per worker at 500,000 samples
    std::mutex lock;
    std::condition_variable work_ready, item_done;
    std::deque<std::unique_ptr<Pending>> pending;  // in file order, from line first_line
    int64_t first_line = 0, next_line = 0, next_to_parse = 0;
    size_t pending_bytes = 0;
    bool stopping = false;
    std::vector<std::unique_ptr<KString>> spare_lines;
    std::vector<std::unique_ptr<ParseSlot>> slots;
    std::vector<int64_t> set_after(nsets, 0);
    std::deque<Closing> closing;
    auto parse_line = [&](Pending &item, ParseSlot &slot) {
        try {
            if (vcf_parse(&item.line->s, &slot.view, slot.rec) < 0)
                throw_error({path_}, "%s: %s:%lld: the record cannot be parsed", path_.c_str(),
                            printable(item.chrom).c_str(), (long long)item.pos);
            fill_record(&slot.view, slot.rec, &slot.ds, &slot.n_ds, item.record->order,
                        item.record.get());
        } catch (...) {
            item.fault = std::current_exception();
        }
    };
    auto work = [&](ParseSlot *slot) {
        std::unique_lock<std::mutex> hold(lock);
        while (true) {
            work_ready.wait(hold, [&] { return stopping || next_to_parse < next_line; });
            if (stopping) return;
            Pending *item = pending[(size_t)(next_to_parse++ - first_line)].get();
            hold.unlock();
            parse_line(*item, *slot);
            hold.lock();
            item->done = true;
            item_done.notify_all();
        }
    };
    // Each worker's view of the header, renewed while no line is being parsed.
    auto copy_headers = [&] {
        for (std::unique_ptr<ParseSlot> &slot : slots) slot->look_at(hdr_);
    };
    // The workers end (their current line parsed) before what they use goes.
    struct Workers {
        std::mutex &lock;
        std::condition_variable &ready;
        bool &stopping;
        std::vector<std::thread> threads;
        ~Workers() {
            {
                std::lock_guard<std::mutex> hold(lock);
                stopping = true;
            }
            ready.notify_all();
            for (std::thread &t : threads) t.join();
        }
    } started{lock, work_ready, stopping, {}};
    auto start_workers = [&] {
        for (int t = 0; t < workers; t++) {
            slots.emplace_back(new ParseSlot);
            slots.back()->rec = bcf_init();
            if (!slots.back()->rec) throw std::bad_alloc();
        }
        copy_headers();
        for (int t = 0; t < workers; t++) {
            try {
                started.threads.emplace_back(work, slots[(size_t)t].get());
            } catch (const std::system_error &) {
                if (t == 0) throw;
                break;  // fewer threads
            }
        }
    };
    // Passes the parsed lines at the front; with `all`, waits for every
    // line, else only while too many are pending. Throws the fault of the
    // first faulty line.
    auto advance = [&](bool all) {
        std::unique_lock<std::mutex> hold(lock);
        while (!pending.empty()) {
            Pending &front = *pending.front();
            if (!front.done) {
                if (!all && pending.size() < most_pending && pending_bytes < most_bytes) break;
                item_done.wait(hold, [&] { return front.done; });
            }
            if (front.fault) std::rethrow_exception(front.fault);
            counts->in_sets++;
            if (front.record->n_allele > 2) counts->multiallelic++;
            pending_bytes -= front.line->s.l;
            spare_lines.push_back(std::move(front.line));
            pending.pop_front();
            first_line++;
        }
    };
    // Hands over the closed sets whose records are parsed, in closing order.
    auto hand_over = [&](bool all) {
        advance(all);
        while (!closing.empty() && closing.front().after <= first_line) {
            Closing c = std::move(closing.front());
            closing.pop_front();
            on_set(c.set, std::move(c.records));
        }
    };
    auto close_set = [&](size_t k) {
        if (closed[k]) return;
        closed[k] = 1;
        SetRecords records;
        records.records.swap(held[k]);
        // A set closes when all its IDs are found, or when the reading has
        // left its chromosome: an ID not found by then is not in the file.
        for (size_t s = 0; s < found[k].size(); s++)
            if (found[k][s].first == 0) records.absent_ids.push_back(sets[k].ids[s]);
        records.absent_reason = "not in the VCF on chromosome " + sets[k].chrom;
        closing.push_back({k, set_after[k], std::move(records)});
        hand_over(false);
    };

    // Sets by chromosome; regions sorted by start.
    std::unordered_map<std::string, std::vector<size_t>> by_chrom;
    for (size_t k = 0; k < nsets; k++) by_chrom[sets[k].chrom].push_back(k);
    for (auto &entry : by_chrom)
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [&](size_t a, size_t b) { return sets[a].beg < sets[b].beg; });
    // Listed IDs: the sets and the slot of the ID in each.
    std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> by_id;
    if (mode == SetMode::SetList)
        for (size_t k = 0; k < nsets; k++) {
            found[k].assign(sets[k].ids.size(), {0, 0});
            for (size_t s = 0; s < sets[k].ids.size(); s++)
                by_id[sets[k].ids[s]].push_back({k, s});
        }
    std::vector<std::pair<size_t, int64_t>> complete;  // set, position where it completed


    std::string chrom, current;
    bool have_current = false;
    int64_t pos = 0, last_pos = 0, order = 0;
    const std::vector<size_t> *here = nullptr;  // sets on the current chromosome
    size_t next_region = 0;
    std::vector<size_t> open, members;
    std::set<std::string> finished;
    std::string file_id;  // the first ID of a record that is not ".", for a message
    std::string id_text;
    bool copy_headers_after = false;
    int ret = 0;
    // The whole file is read even when every set is complete: only the rest
    // of the file can show that it is sorted, which the early hand-over of
    // sets relies on.
    try {
    while (true) {
        const char *id = nullptr;
        size_t id_length = 0;
        if (is_bcf_) {
            ret = bcf_read(fp_, hdr_, rec_);
            if (ret < 0) break;
            chrom = bcf_hdr_id2name(hdr_, rec_->rid);
            pos = (int64_t)rec_->pos + 1;
            if (mode == SetMode::SetList) {
                if (bcf_unpack(rec_, BCF_UN_STR) < 0)
                    throw_error({path_}, "%s: the record at %s:%lld cannot be read", path_.c_str(),
                                chrom.c_str(), (long long)pos);
                id = rec_->d.id;
                id_length = strlen(id);
            }
        } else {
            ret = hts_getline(fp_, KS_SEP_LINE, &line_);
            if (ret < 0) break;
            if (line_.l == 0) continue;
            if (!split_site(line_.s, line_.l, &chrom, &pos, &id, &id_length))
                throw_error(
                    {path_},
                    "%s: the record after %s:%lld is malformed (CHROM, POS and ID expected)",
                    path_.c_str(), printable(current).c_str(), (long long)last_pos);
        }
        counts->records++;
        order++;
        poll();
        if (!have_current || chrom != current) {
            if (have_current) {
                finished.insert(current);
                if (here)
                    for (size_t k : *here) close_set(k);
            }
            if (finished.count(chrom))
                throw_error({path_},
                            "%s is not sorted: the records of %s are not together (%s:%lld follows "
                            "%s); sort it with bcftools sort",
                            path_.c_str(), printable(chrom).c_str(), printable(chrom).c_str(),
                            (long long)pos, printable(current).c_str());
            if (!is_bcf_) check_declared(chrom, pos);
            current = chrom;
            have_current = true;
            seen->insert(chrom);
            const auto found_sets = by_chrom.find(chrom);
            here = found_sets == by_chrom.end() ? nullptr : &found_sets->second;
            next_region = 0;
            open.clear();
            complete.clear();
            last_pos = 0;
        }
        if (pos < last_pos)
            throw_error({path_},
                        "%s is not sorted: %s:%lld follows %s:%lld; sort it with bcftools sort",
                        path_.c_str(), printable(chrom).c_str(), (long long)pos,
                        printable(chrom).c_str(), (long long)last_pos);
        last_pos = pos;
        if ((counts->records & 4095) == 0) progress(current, pos, counts->records);
        if (!here) continue;

        members.clear();
        if (mode != SetMode::SetList) {
            while (next_region < here->size() && sets[(*here)[next_region]].beg <= pos)
                open.push_back((*here)[next_region++]);
            size_t kept = 0;
            for (size_t k : open) {
                if (sets[k].end < pos) {
                    close_set(k);
                } else {
                    open[kept++] = k;
                    members.push_back(k);
                }
            }
            open.resize(kept);
        } else {
            size_t kept = 0;
            for (const auto &c : complete) {
                if (c.second < pos)
                    close_set(c.first);
                else
                    complete[kept++] = c;
            }
            complete.resize(kept);
            // A record may carry several IDs separated by ';'.
            size_t start = 0;
            while (start <= id_length) {
                const char *semi = (const char *)memchr(id + start, ';', id_length - start);
                const size_t stop = semi ? (size_t)(semi - id) : id_length;
                id_text.assign(id + start, stop - start);
                start = stop + 1;
                if (file_id.empty() && id_text != "." && !id_text.empty()) file_id = id_text;
                const auto listed = by_id.find(id_text);
                if (listed == by_id.end()) continue;
                for (const auto &slot : listed->second) {
                    const size_t k = slot.first;
                    if (sets[k].chrom != chrom) continue;
                    // An ID names the records of one position (such as the
                    // halves of a split multi-allelic site): a record with
                    // the same ID elsewhere would be in or out of the set by
                    // where the set was closed.
                    const std::pair<int64_t, int64_t> first = found[k][slot.second];
                    if (first.first != 0 && first.second != pos)
                        throw_id_at_two_positions(sets[k], id_text, path_, chrom, first.second,
                                                  pos);
                    if (closed[k]) continue;
                    if (std::find(members.begin(), members.end(), k) == members.end())
                        members.push_back(k);
                    if (first.first == 0) {
                        found[k][slot.second] = {order, pos};
                        if (++nfound[k] == sets[k].ids.size()) complete.push_back({k, pos});
                    }
                }
            }
        }
        if (members.empty()) continue;
        if (!is_bcf_) check_format_text(line_.s, line_.l, chrom, pos);
        if (workers > 0 && !changes_header(hdr_, line_.s, line_.l, chrom)) {
            if (started.threads.empty()) start_workers();
            std::unique_ptr<Pending> item(new Pending);
            if (spare_lines.empty()) {
                item->line.reset(new KString);
            } else {
                item->line = std::move(spare_lines.back());
                spare_lines.pop_back();
            }
            std::swap(item->line->s, line_);
            item->record = std::make_shared<Record>();
            item->record->order = order;
            item->chrom = chrom;
            item->pos = pos;
            for (size_t k : members) {
                held[k].push_back(item->record);
                set_after[k] = next_line + 1;
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                pending_bytes += item->line->s.l;
                pending.push_back(std::move(item));
                next_line++;
            }
            work_ready.notify_one();
            hand_over(false);
            continue;
        }
        if (!started.threads.empty()) {
            advance(true);  // the lines before this one, with the header as it was
            copy_headers_after = true;
        }
        if (!is_bcf_ && vcf_parse(&line_, hdr_, rec_) < 0)
            throw_error({path_}, "%s: %s:%lld: the record cannot be parsed", path_.c_str(),
                        printable(chrom).c_str(), (long long)pos);
        RecordPtr record = make_record(order);
        counts->in_sets++;
        if (record->n_allele > 2) counts->multiallelic++;
        for (size_t k : members) held[k].push_back(record);
        if (copy_headers_after) {  // the header this line may have changed
            copy_headers();
            copy_headers_after = false;
        }
    }
    advance(true);
    } catch (const GenotypeError &) {
        // The fault of a line still being parsed comes first: it is earlier
        // in the file.
        const std::exception_ptr later = std::current_exception();
        advance(true);
        std::rethrow_exception(later);
    }
    if (ret < -1)
        throw_error({path_}, "%s: the record after %s:%lld cannot be read", path_.c_str(),
                    printable(current).c_str(), (long long)last_pos);
    for (size_t k = 0; k < nsets; k++) close_set(k);
    hand_over(true);
    if (mode == SetMode::SetList &&
        std::all_of(nfound.begin(), nfound.end(), [](size_t n) { return n == 0; }))
        throw_no_listed_id(sets, path_, file_id,
                           "bcftools annotate --set-id '%CHROM:%POS:%REF:%ALT'");
}

}  // namespace genotypes
}  // namespace dornel
