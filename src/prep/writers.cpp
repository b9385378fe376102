// The writers: the analysis program's readin.par and readin.ped, and the
// tables variants.tsv and samples.tsv that name each column and row, for a
// region (in DIR) or for each set (in DIR/NAME), with DIR/sets.tsv for sets.
// The whole output is written and synced in a staging folder beside DIR
// (.DIR.dornel-prep.XXXXXX), with whatever else DIR held linked into it, and
// swapped with DIR by one atomic exchange of the two names; the old output,
// then under the staging name, is removed last. A lock file beside DIR
// (.DIR.dornel-prep.lock) keeps a second run out. A crash leaves DIR whole,
// old or new, and at most a staging folder, which the next run removes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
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

const char kSetsTableHeader[] = "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\n";

std::string sets_table_line(const std::string &name, int nind, int ncov, int ncv, int nrv,
                            const std::string &status) {
    return name + '\t' + std::to_string(nind) + '\t' + std::to_string(ncov) + '\t' +
           std::to_string(ncv) + '\t' + std::to_string(nrv) + '\t' + status + '\n';
}

namespace {

// The files of a set that a run writes; anything else in a set folder is kept.
const char *const kFiles[] = {"variants.tsv", "samples.tsv", "readin.par", "readin.ped",
                              "inputs.sha256"};
const char *const kStagingTag = ".dornel-prep.";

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

// A buffered output file, synced to disk when closed, that fails with the
// file's name on a write error; it keeps the size and SHA-256 of its text.
class OutFile {
public:
    explicit OutFile(const std::string &path) : path_(path) {
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) failed();
    }
    ~OutFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    void put(const char *text, size_t length) {
        buffer_.append(text, length);
        sum_.add(text, length);
        if (buffer_.size() >= (1u << 20)) flush();
    }
    void put(const std::string &text) { put(text.data(), text.size()); }
    // Writes the rest, syncs and closes; returns the SHA-256 of the text.
    std::string close() {
        flush();
        if (io_fsync(fd_) != 0) failed();
        const int fd = fd_;
        fd_ = -1;
        if (io_close(fd) != 0) failed();
        return sum_.hex();
    }
    uint64_t bytes() const { return sum_.bytes(); }

private:
    void flush() {
        if (!io_write_all(fd_, buffer_.data(), buffer_.size())) failed();
        buffer_.clear();
    }
    [[noreturn]] void failed() {
        fail("cannot write %s: %s", path_.c_str(), strerror(errno ? errno : EIO));
    }
    std::string path_;
    int fd_ = -1;
    std::string buffer_;
    Sha256 sum_;
};

bool is_written_file(const char *name) {
    for (const char *f : kFiles)
        if (strcmp(f, name) == 0) return true;
    return false;
}

// The names in a folder, without "." and "..".
std::vector<std::string> entries_of(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir) fail("cannot read the folder %s: %s", folder.c_str(), strerror(errno));
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    closedir(dir);
    return names;
}

void remove_tree(const std::string &path) {
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Makes `to` hold what `from` holds (hard links for files, new folders,
// copied symbolic links), so that what a run does not write survives the
// swap; the folders are synced.
void carry_over(const std::string &from, const std::string &to) {
    for (const std::string &name : entries_of(from)) {
        const std::string a = from + "/" + name, b = to + "/" + name;
        struct stat st;
        if (lstat(a.c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            if (io_mkdir(b.c_str()) != 0)
                fail("cannot create %s: %s", b.c_str(), strerror(errno));
            carry_over(a, b);
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target((size_t)st.st_size + 1 > 4096 ? (size_t)st.st_size + 1 : 4096);
            const ssize_t n = readlink(a.c_str(), target.data(), target.size() - 1);
            if (n < 0) fail("cannot read the link %s: %s", a.c_str(), strerror(errno));
            target[(size_t)n] = '\0';
            if (symlink(target.data(), b.c_str()) != 0)
                fail("cannot create %s: %s", b.c_str(), strerror(errno));
        } else if (io_link(a.c_str(), b.c_str()) != 0) {
            fail("cannot keep %s in the new output (link to %s): %s", a.c_str(), b.c_str(),
                 strerror(errno));
        }
    }
    if (io_sync_folder(to.c_str()) != 0)
        fail("cannot write %s: %s", to.c_str(), strerror(errno));
}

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
    // A set name that cannot be a folder name is refused before anything
    // is written.
    for (const SetDef &set : sets)
        if (set.name.size() > NAME_MAX)
            fail("%s: the set name is %zu bytes long; a folder name can have at most %d",
                 set.origin.c_str(), set.name.size(), NAME_MAX);
    std::string out = opt.out;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    opt_out_ = out;
    const size_t slash = out.find_last_of('/');
    parent_ = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        fail("the output folder %s must be named by a path that ends in its own name",
             out.c_str());
    if (base.size() + strlen(kStagingTag) + 7 > NAME_MAX)
        fail("the output folder name %s is too long: dornel-prep needs %zu bytes more beside it "
             "for its staging folder, and a name can have at most %d",
             base.c_str(), strlen(kStagingTag) + 7, NAME_MAX);
    if (exists(out) && !is_directory(out))
        fail("the output folder %s exists and is not a folder", out.c_str());
    const std::string prefix = "." + base + kStagingTag;
    const std::string dir_prefix = (parent_ == "/" ? "/" : parent_ + "/") + prefix;

    make_folders(parent_, &created_);
    active_output = this;
    set_failure_cleanup(abandon_active_output);
    lock_path_ = dir_prefix + "lock";
    lock_fd_ = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd_ < 0) fail("cannot create the lock file %s: %s", lock_path_.c_str(), strerror(errno));
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock_fd_);
        lock_fd_ = -1;
        if (error == EWOULDBLOCK)
            fail("the output folder %s is in use by another dornel-prep run (it holds the lock "
                 "%s); wait for it to end or give another --out",
                 out.c_str(), lock_path_.c_str());
        fail("cannot lock %s: %s", lock_path_.c_str(), strerror(error));
    }
    // Staging folders of runs that ended without cleaning up (a crash):
    // under the lock no other run uses them.
    for (const std::string &name : entries_of(parent_))
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            name != prefix + "lock")
            remove_tree((parent_ == "/" ? "/" : parent_ + "/") + name);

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
    std::string pattern = dir_prefix + "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        fail("cannot create a folder in %s: %s", parent_.c_str(), strerror(errno));
    staging_ = buf.data();
    // mkdtemp makes the folder private; DIR keeps its mode, or gets the
    // mode of a new folder.
    struct stat st;
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = stat(out.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0777 & ~mask);
    if (chmod(staging_.c_str(), mode) != 0)
        fail("cannot set the mode of %s: %s", staging_.c_str(), strerror(errno));
}

Output::~Output() {
    if (!committed_) abandon();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    if (active_output == this) active_output = nullptr;
}

std::string Output::final_folder(size_t k) const {
    return opt_.mode == SetMode::Region ? staging_ : staging_ + "/" + names_[k];
}

void Output::abandon() {
    if (!staging_.empty()) {
        remove_tree(staging_);
        staging_.clear();
    }
    if (!created_.empty() && !lock_path_.empty()) unlink(lock_path_.c_str());
    for (size_t i = created_.size(); i-- > 0;) rmdir(created_[i].c_str());
    created_.clear();
}

void Output::write_set(size_t k, const SetResult &result, const SampleMatch &samples,
                       const PhenoTable &table) {
    const std::string folder = final_folder(k);
    if (opt_.mode != SetMode::Region && io_mkdir(folder.c_str()) != 0)
        fail("cannot create %s: %s", folder.c_str(), strerror(errno));
    std::string manifest;
    const int ncov = (int)opt_.covars.size();
    const size_t ncv = result.cv_columns.size(), nrv = result.rv_columns.size();
    const size_t nind = result.analysed.size();

    {
        OutFile par(folder + "/readin.par");
        par.put(std::to_string(nind) + " " + std::to_string(ncov) + " " + std::to_string(ncv) +
                " " + std::to_string(nrv) + "\n");
        const uint64_t bytes = par.bytes();
        manifest += par.close() + "  readin.par\n";
        manifest = "# size " + std::to_string(bytes) + " readin.par\n" + manifest;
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
        const uint64_t bytes = ped.bytes();
        const std::string sum = ped.close();
        manifest = manifest.substr(0, manifest.find('\n') + 1) + "# size " +
                   std::to_string(bytes) + " readin.ped\n" +
                   manifest.substr(manifest.find('\n') + 1) + sum + "  readin.ped\n";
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
    {
        OutFile sums(folder + "/inputs.sha256");
        sums.put("# dornel-prep: the size in bytes and the SHA-256 of this set's readin.par "
                 "and readin.ped (sha256sum -c inputs.sha256 checks the sums)\n" + manifest);
        sums.close();
    }
}

void Output::commit(const std::string &sets_table) {
    if (!sets_table.empty()) {
        OutFile table(staging_ + "/sets.tsv");
        table.put(sets_table);
        table.close();
    }
    // What DIR holds that this run does not write is kept: other sets'
    // folders and other files, and in a written set's folder every file but
    // the set's own (the analysis program's report, say).
    const bool old = is_directory(opt_out_);
    if (old) {
        for (const std::string &name : entries_of(opt_out_)) {
            const std::string a = opt_out_ + "/" + name, b = staging_ + "/" + name;
            if (opt_.mode == SetMode::Region ? is_written_file(name.c_str()) : name == "sets.tsv")
                continue;
            if (exists(b)) {  // a set of this run: keep what else its folder holds
                if (is_directory(a) && is_directory(b)) {
                    for (const std::string &inner : entries_of(a)) {
                        if (is_written_file(inner.c_str())) continue;
                        const std::string from = a + "/" + inner, to = b + "/" + inner;
                        if (is_directory(from)) {
                            if (io_mkdir(to.c_str()) != 0)
                                fail("cannot create %s: %s", to.c_str(), strerror(errno));
                            carry_over(from, to);
                        } else if (io_link(from.c_str(), to.c_str()) != 0) {
                            fail("cannot keep %s in the new output (link to %s): %s",
                                 from.c_str(), to.c_str(), strerror(errno));
                        }
                    }
                }
                continue;
            }
            struct stat st;
            if (lstat(a.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (io_mkdir(b.c_str()) != 0)
                    fail("cannot create %s: %s", b.c_str(), strerror(errno));
                carry_over(a, b);
            } else if (io_link(a.c_str(), b.c_str()) != 0) {
                fail("cannot keep %s in the new output (link to %s): %s", a.c_str(), b.c_str(),
                     strerror(errno));
            }
        }
    }
    if (opt_.mode != SetMode::Region)
        for (size_t k = 0; k < names_.size(); k++)
            if (io_sync_folder(final_folder(k).c_str()) != 0)
                fail("cannot write %s: %s", final_folder(k).c_str(), strerror(errno));
    if (io_sync_folder(staging_.c_str()) != 0)
        fail("cannot write %s: %s", staging_.c_str(), strerror(errno));
    // The swap: one rename that exchanges the two names, so that DIR is
    // whole at every moment; the old output is then under the staging name.
    if (old) {
        if (io_rename(staging_.c_str(), opt_out_.c_str(), RENAME_EXCHANGE) != 0) {
            if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
                fail("cannot move %s to %s: %s", staging_.c_str(), opt_out_.c_str(),
                     strerror(errno));
            // A file system without the exchange: two renames, between which
            // DIR is missing and the old output is under the name .DIR.dornel-prep.old.
            const std::string aside = staging_.substr(0, staging_.size() - 6) + "old";
            remove_tree(aside);
            if (io_rename(opt_out_.c_str(), aside.c_str(), 0) != 0)
                fail("cannot move %s to %s: %s", opt_out_.c_str(), aside.c_str(),
                     strerror(errno));
            if (io_rename(staging_.c_str(), opt_out_.c_str(), 0) != 0)
                fail("cannot move %s to %s: %s", staging_.c_str(), opt_out_.c_str(),
                     strerror(errno));
            staging_ = aside;
        }
    } else if (io_rename(staging_.c_str(), opt_out_.c_str(), RENAME_NOREPLACE) != 0) {
        fail("cannot move %s to %s: %s", staging_.c_str(), opt_out_.c_str(), strerror(errno));
    }
    // The new output is in place: nothing of it is removed after this.
    committed_ = true;
    created_.clear();
    io_sync_folder(parent_.c_str());
    if (old) remove_tree(staging_);
    staging_.clear();
}

}  // namespace prep
