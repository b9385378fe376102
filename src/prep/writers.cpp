// The writers: the analysis program's readin.par and readin.ped, and the
// tables variants.tsv and samples.tsv that name each column and row, for a
// region (in DIR) or for each set (in DIR/NAME), with DIR/sets.tsv for sets.
// Everything is written into a staging folder made inside DIR and renamed
// into place once every set has been written, readin.ped last, so that a
// failure leaves no half-written input behind.
#include <errno.h>
#include <ftw.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "prep.h"

namespace prep {

int format_number(double value, char *buf) {
    if (value == floor(value) && fabs(value) < 1e15) {
        // Integers, exactly, without a decimal point ("-0" keeps the sign of -0.0).
        char digits[24];
        int n = 0;
        long long v = (long long)fabs(value);
        do {
            digits[n++] = (char)('0' + v % 10);
            v /= 10;
        } while (v);
        int len = 0;
        if (signbit(value)) buf[len++] = '-';
        while (n) buf[len++] = digits[--n];
        buf[len] = '\0';
        return len;
    }
    // Shortest text that reads back as the same double.
    const std::to_chars_result r = std::to_chars(buf, buf + 31, value);
    *r.ptr = '\0';
    return (int)(r.ptr - buf);
}

namespace {

const char *const kFiles[] = {"variants.tsv", "samples.tsv", "readin.par", "readin.ped"};

Output *active_output = nullptr;

void abandon_active_output() {
    if (active_output) active_output->abandon();
}

bool is_directory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Creates a folder and its missing parents, noting the ones it created.
void make_folders(const std::string &path, std::vector<std::string> *created) {
    if (path.empty() || is_directory(path)) return;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) make_folders(path.substr(0, slash), created);
    if (mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST && is_directory(path)) return;
        fail("cannot create the output folder %s: %s", path.c_str(), strerror(errno));
    }
    created->push_back(path);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// A buffered output file that fails with the file's name on a write error.
class OutFile {
public:
    explicit OutFile(const std::string &path) : path_(path) {
        file_ = fopen(path.c_str(), "w");
        if (!file_) fail("cannot write %s: %s", path.c_str(), strerror(errno));
        setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }
    ~OutFile() {
        if (file_) fclose(file_);
    }
    void put(const char *text, size_t length) {
        if (fwrite(text, 1, length, file_) != length) failed();
    }
    void put(const std::string &text) { put(text.data(), text.size()); }
    void close() {
        FILE *file = file_;
        file_ = nullptr;
        if (ferror(file) != 0 || fclose(file) != 0) {
            errno = errno ? errno : EIO;
            fail("cannot write %s: %s", path_.c_str(), strerror(errno));
        }
    }

private:
    [[noreturn]] void failed() { fail("cannot write %s: %s", path_.c_str(), strerror(errno)); }
    std::string path_;
    FILE *file_ = nullptr;
};

void append_number(std::string *line, double value) {
    char buf[32];
    const int n = format_number(value, buf);
    line->append(buf, (size_t)n);
}

const char *kind_name(VariantKind kind) {
    return kind == VariantKind::CV ? "CV" : kind == VariantKind::RV ? "RV" : "excluded";
}

std::string sample_status_text(const SampleMatch &samples, const PhenoTable &table, size_t s) {
    switch (samples.status[s]) {
    case SampleStatus::Analysed: return "analysed";
    case SampleStatus::NotInTable: return "not in the table";
    case SampleStatus::MissingTrait: return "missing trait";
    case SampleStatus::MissingCovariate:
        return "missing covariate " + table.names[1 + samples.missing_covariate[s]];
    case SampleStatus::MissingGenotype: return "missing genotype";
    }
    return "";
}

}  // namespace

Output::Output(const Options &opt, const std::vector<SetDef> &sets) : opt_(opt) {
    for (const SetDef &set : sets) names_.push_back(set.name);
    std::string out = opt.out;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (exists(out) && !is_directory(out))
        fail("the output folder %s exists and is not a folder", out.c_str());
    int held = 0;
    std::string first_held;
    for (size_t k = 0; k < sets.size(); k++) {
        const std::string folder = opt.mode == SetMode::Region ? out : out + "/" + sets[k].name;
        if (exists(folder) && !is_directory(folder))
            fail("%s exists and is not a folder", folder.c_str());
        if (!opt.force && exists(folder + "/readin.ped")) {
            if (held++ == 0) first_held = folder;
        }
    }
    if (held == 1)
        fail("%s already holds a readin.ped; use --force to overwrite it", first_held.c_str());
    if (held > 1)
        fail("%d output folders already hold a readin.ped (%s, ...); use --force to overwrite "
             "them", held, first_held.c_str());
    make_folders(out, &created_);
    std::string pattern = out + "/.dornel-prep.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        fail("cannot create a folder in %s: %s", out.c_str(), strerror(errno));
    staging_ = buf.data();
    active_output = this;
    set_failure_cleanup(abandon_active_output);
    opt_out_ = out;
}

Output::~Output() {
    if (!committed_) abandon();
    if (active_output == this) active_output = nullptr;
}

std::string Output::final_folder(size_t k) const {
    return opt_.mode == SetMode::Region ? opt_out_ : opt_out_ + "/" + names_[k];
}

void Output::abandon() {
    if (!staging_.empty()) {
        nftw(staging_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        staging_.clear();
    }
    for (size_t i = created_.size(); i-- > 0;) rmdir(created_[i].c_str());
    created_.clear();
}

void Output::write_set(size_t k, const SetResult &result, const SampleMatch &samples,
                       const PhenoTable &table) {
    const std::string folder = staging_ + "/" + std::to_string(k);
    if (mkdir(folder.c_str(), 0777) != 0)
        fail("cannot create %s: %s", folder.c_str(), strerror(errno));
    const int ncov = (int)opt_.covars.size();
    const size_t ncv = result.cv_columns.size(), nrv = result.rv_columns.size();
    const size_t nind = result.analysed.size();

    {
        OutFile par(folder + "/readin.par");
        par.put(std::to_string(nind) + " " + std::to_string(ncov) + " " + std::to_string(ncv) +
                " " + std::to_string(nrv) + "\n");
        par.close();
    }
    {
        OutFile ped(folder + "/readin.ped");
        // Genotype columns: " 0", " 1", " 2", or the column's fill for a
        // missing genotype, each text made once.
        std::vector<const GenotypeColumn *> columns;
        for (const GenotypeColumn &c : result.cv_columns) columns.push_back(&c);
        for (const GenotypeColumn &c : result.rv_columns) columns.push_back(&c);
        std::vector<std::string> fills;
        for (const GenotypeColumn *c : columns) {
            std::string text = " ";
            append_number(&text, c->fill);
            fills.push_back(text);
        }
        std::string line;
        for (size_t i = 0; i < nind; i++) {
            const int candidate = result.analysed[i];
            const int vcf_index = samples.candidates[candidate];
            const size_t row = (size_t)samples.table_row[candidate];
            line.clear();
            append_number(&line, (double)(vcf_index + 1));
            for (int c = 0; c < ncov; c++) {
                line.push_back(' ');
                append_number(&line, table.value(row, 1 + c));
            }
            line.push_back(' ');
            append_number(&line, table.value(row, 0));
            for (size_t v = 0; v < columns.size(); v++) {
                const int g = columns[v]->counts[i];
                if (g >= 0 && !columns[v]->dosages.empty()) {  // --dosage DS
                    line.push_back(' ');
                    append_number(&line, columns[v]->dosages[i]);
                } else if (g >= 0) {
                    const char text[2] = {' ', (char)('0' + g)};
                    line.append(text, 2);
                } else {
                    line += fills[v];
                }
            }
            line.push_back('\n');
            ped.put(line);
        }
        ped.close();
    }
    {
        OutFile variants(folder + "/variants.tsv");
        variants.put("KIND\tINDEX\tID\tCHROM\tPOS\tREF\tALT\tCOUNTED\tMAF\tCARRIERS\tMISSING\tREASON\n");
        std::string line;
        for (const VariantRow &v : result.variants) {
            const Record &r = *v.record;
            line = kind_name(v.kind);
            line += '\t';
            line += v.kind == VariantKind::Excluded ? "." : std::to_string(v.index);
            line += '\t' + r.id + '\t' + r.chrom + '\t' + std::to_string(r.pos) + '\t' + r.ref +
                    '\t' + r.alt + '\t';
            if (v.has_frequency) {
                line += v.counts_ref ? r.ref : r.alt;
                line += '\t';
                append_number(&line, v.maf);
            } else {
                line += ".\t.";
            }
            line += '\t';
            if (r.n_allele == 2) {
                line += std::to_string(v.carriers) + '\t' + std::to_string(v.missing);
            } else {
                line += ".\t.";
            }
            line += '\t';
            line += v.kind == VariantKind::Excluded ? v.reason : ".";
            line += '\n';
            variants.put(line);
        }
        variants.close();
    }
    {
        OutFile list(folder + "/samples.tsv");
        list.put("INDEX\tID\tSTATUS\n");
        std::vector<char> dropped(samples.vcf_ids.size(), 0);
        for (size_t c = 0; c < result.dropped.size(); c++)
            if (result.dropped[c]) dropped[samples.candidates[c]] = 1;
        for (size_t s = 0; s < samples.vcf_ids.size(); s++) {
            const std::string status =
                dropped[s] ? "missing genotype" : sample_status_text(samples, table, s);
            list.put(std::to_string(s + 1) + '\t' + samples.vcf_ids[s] + '\t' + status + '\n');
        }
        list.close();
    }
}

void Output::commit(const std::string &sets_table) {
    for (size_t k = 0; k < names_.size(); k++) {
        const std::string from = staging_ + "/" + std::to_string(k);
        const std::string to = final_folder(k);
        if (!is_directory(to) && mkdir(to.c_str(), 0777) != 0)
            fail("cannot create %s: %s", to.c_str(), strerror(errno));
        for (const char *name : kFiles) {
            const std::string a = from + "/" + name, b = to + "/" + name;
            if (rename(a.c_str(), b.c_str()) != 0)
                fail("cannot move %s to %s: %s", a.c_str(), b.c_str(), strerror(errno));
        }
        rmdir(from.c_str());
    }
    if (!sets_table.empty()) {
        const std::string a = staging_ + "/sets.tsv", b = opt_out_ + "/sets.tsv";
        OutFile table(a);
        table.put(sets_table);
        table.close();
        if (rename(a.c_str(), b.c_str()) != 0)
            fail("cannot move %s to %s: %s", a.c_str(), b.c_str(), strerror(errno));
    }
    rmdir(staging_.c_str());
    staging_.clear();
    created_.clear();
    committed_ = true;
}

}  // namespace prep
