// The writers: the analysis program's readin.par and readin.ped, and the
// tables variants.tsv and samples.tsv that name each column and row, for a
// region (in DIR) or for each set (in DIR/NAME), with DIR/sets.tsv for sets.
// The whole output is written and synced in a staging folder beside DIR
// (.DIR.dornel-prep.XXXXXX), with whatever else DIR held linked into it, and
// swapped with DIR by one atomic exchange of the two names; the old output,
// then under the staging name, is removed last. A lock file beside DIR
// (.DIR.dornel-prep.lock) keeps a second run out. A crash leaves DIR whole,
// old or new, and at most a staging folder, which the next run in the same
// folder removes. A signal (SIGINT, SIGTERM, SIGHUP) that arrives before the
// swap ends the run with its staging folder removed; after the swap the run
// completes. The new DIR, its set folders and files get the owner and group
// of the old DIR, and the new DIR and every folder carried over the mode and
// owner of the folder they replace, so that a run as root leaves a user's
// folder the user's.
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

// Gives `path` (a link itself, not what it names) the owner and group of the
// folder it replaces; uid -1 leaves it as made. False when this user may not
// (only root can give a file away): then the group alone is tried.
bool keep_owner(const std::string &path, uid_t owner, gid_t group) {
    if (owner == (uid_t)-1) return true;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (st.st_uid == owner && st.st_gid == group) return true;
    if (lchown(path.c_str(), owner, group) == 0) return true;
    if (errno == EPERM && st.st_gid != group) lchown(path.c_str(), (uid_t)-1, group);
    return false;
}

// Gives a folder made in place of `like` (a folder of the old output) its
// mode, once the folder is filled (a folder without write permission for
// its owner can then be kept too).
void copy_mode(const std::string &path, const struct stat &like) {
    if (chmod(path.c_str(), like.st_mode & 07777) != 0)
        fail("cannot set the mode of %s: %s", path.c_str(), strerror(errno));
}

// A buffered output file, synced to disk when closed, that fails with the
// file's name on a write error; it keeps the size and SHA-256 of its text.
class OutFile {
public:
    // owner, group: given to the file (uid -1: as made).
    OutFile(const std::string &path, uid_t owner, gid_t group) : path_(path) {
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) failed();
        if (owner != (uid_t)-1 && fchown(fd_, owner, group) != 0 && errno == EPERM)
            (void)!fchown(fd_, (uid_t)-1, group);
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

// Lets the owner empty a folder that has no write permission (a user's
// read-only folder in the old output).
int open_folder(const char *path, const struct stat *st, int type, struct FTW *) {
    if (type == FTW_D && (st->st_mode & S_IRWXU) != S_IRWXU)
        chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}

// Removes a folder and what it holds, never crossing into another mounted
// file system.
void remove_tree(const std::string &path) {
    nftw(path.c_str(), open_folder, 16, FTW_PHYS | FTW_MOUNT);
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

void carry_over(const std::string &from, const std::string &to);

// Makes a new folder `to` in place of the folder `from` (whose lstat is
// `like`): the same mode, owner and group, and what it holds.
void copy_folder(const std::string &from, const std::string &to, const struct stat &like) {
    if (io_mkdir(to.c_str()) != 0) fail("cannot create %s: %s", to.c_str(), strerror(errno));
    keep_owner(to, like.st_uid, like.st_gid);
    carry_over(from, to);
    copy_mode(to, like);
}

// Makes the new folder `to` hold what `from` holds (hard links for files,
// copies of folders, copied symbolic links), so that what a run does not
// write survives the swap; the folders are synced.
void carry_over(const std::string &from, const std::string &to) {
    check_interrupted();
    for (const std::string &name : entries_of(from)) {
        const std::string a = from + "/" + name, b = to + "/" + name;
        struct stat st;
        if (lstat(a.c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            copy_folder(a, b, st);
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target((size_t)st.st_size + 1 > 4096 ? (size_t)st.st_size + 1 : 4096);
            const ssize_t n = readlink(a.c_str(), target.data(), target.size() - 1);
            if (n < 0) fail("cannot read the link %s: %s", a.c_str(), strerror(errno));
            target[(size_t)n] = '\0';
            if (symlink(target.data(), b.c_str()) != 0)
                fail("cannot create %s: %s", b.c_str(), strerror(errno));
            keep_owner(b, st.st_uid, st.st_gid);
        } else if (io_link(a.c_str(), b.c_str()) != 0) {
            fail("cannot keep %s in the new output (link to %s): %s", a.c_str(), b.c_str(),
                 strerror(errno));
        }
    }
    if (io_sync_folder(to.c_str()) != 0)
        fail("cannot write %s: %s", to.c_str(), strerror(errno));
}

// Removes the staging folders that runs ended without cleaning up (killed,
// or ended by a second signal) left in `parent`: .NAME.dornel-prep.XXXXXX,
// a folder, whose run is over. For this run's own NAME (own_prefix is
// .NAME.dornel-prep. with the folder in front) the lock held says so; for
// another NAME, a lock file that is gone or that this run can take: then
// the folder is first moved under this run's own prefix, so that the other
// output's lock is held only for that rename.
void remove_stale_staging(const std::string &parent, const std::string &own_base,
                          const std::string &own_prefix) {
    const std::string in = parent == "/" ? "/" : parent + "/";
    const size_t tag = strlen(kStagingTag);
    for (const std::string &name : entries_of(parent)) {
        if (name.size() < 1 + 1 + tag + 6 || name[0] != '.' ||
            name.compare(name.size() - 6 - tag, tag, kStagingTag) != 0)
            continue;
        if (name.find('.', name.size() - 6) != std::string::npos || !is_directory(in + name))
            continue;
        const std::string base = name.substr(1, name.size() - 1 - tag - 6);
        if (base == own_base) {
            remove_tree(in + name);
            continue;
        }
        const std::string lock = in + "." + base + kStagingTag + "lock";
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) continue;
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;  // a run on that output is in progress
        }
        std::string pattern = own_prefix + "XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const bool moved = mkdtemp(buf.data()) && rename((in + name).c_str(), buf.data()) == 0;
        if (fd >= 0) ::close(fd);
        if (moved)
            remove_tree(buf.data());
        else
            rmdir(buf.data());
    }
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

Output::Output(const Options &opt, const OutputFolder &folder, const std::vector<SetDef> &sets)
    : opt_(opt) {
    for (const SetDef &set : sets) names_.push_back(set.name);
    // A set name that cannot be a folder name is refused before anything
    // is written.
    for (const SetDef &set : sets)
        if (set.name.size() > NAME_MAX)
            fail("%s: the set name is %zu bytes long; a folder name can have at most %d",
                 set.origin.c_str(), set.name.size(), NAME_MAX);
    const std::string &out = folder.path;
    opt_out_ = out;
    parent_ = folder.parent;
    const std::string &base = folder.base;
    if (base.size() + strlen(kStagingTag) + 7 > NAME_MAX)
        fail("the output folder name %s is too long: dornel-prep needs %zu bytes more beside it "
             "for its staging folder, and a name can have at most %d",
             base.c_str(), strlen(kStagingTag) + 7, NAME_MAX);
    const std::string prefix = "." + base + kStagingTag;
    const std::string dir_prefix = (parent_ == "/" ? "/" : parent_ + "/") + prefix;

    make_folders(parent_, &created_);
    active_output = this;
    set_failure_cleanup(abandon_active_output);
    lock_path_ = dir_prefix + "lock";
    // flock() needs no write access: a lock file another user made is
    // opened for reading.
    lock_fd_ = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd_ < 0 && errno == EACCES) lock_fd_ = open(lock_path_.c_str(), O_RDONLY | O_CLOEXEC);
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
    remove_stale_staging(parent_, base, dir_prefix);

    int held = 0;
    std::string first_held;
    for (size_t k = 0; k < sets.size(); k++) {
        const std::string set_folder =
            opt.mode == SetMode::Region ? out : out + "/" + sets[k].name;
        if (exists(set_folder) && !is_directory(set_folder))
            fail("%s exists and is not a folder", set_folder.c_str());
        if (!opt.force && exists(set_folder + "/readin.ped")) {
            if (held++ == 0) first_held = set_folder;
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
    // mkdtemp makes the folder private and this user's; DIR keeps its owner
    // and group (and its mode, given in commit()), or gets the mode of a new
    // folder.
    struct stat st;
    if (stat(out.c_str(), &st) == 0) {
        owner_ = st.st_uid;
        group_ = st.st_gid;
        struct stat made;
        if (!keep_owner(staging_, owner_, group_) && lstat(staging_.c_str(), &made) == 0)
            warn("%s belonged to user %u, group %u; the new output belongs to user %u, group %u "
                 "(only root can give a folder to another user, and a user only to a group of "
                 "theirs)",
                 out.c_str(), (unsigned)owner_, (unsigned)group_, (unsigned)made.st_uid,
                 (unsigned)made.st_gid);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        if (chmod(staging_.c_str(), 0777 & ~mask) != 0)
            fail("cannot set the mode of %s: %s", staging_.c_str(), strerror(errno));
    }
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
    // A set's folder and files get the owner and group of the set's old
    // folder, or else of DIR (its mode follows in commit()).
    uid_t owner = owner_;
    gid_t group = group_;
    if (opt_.mode != SetMode::Region) {
        if (io_mkdir(folder.c_str()) != 0)
            fail("cannot create %s: %s", folder.c_str(), strerror(errno));
        struct stat old;
        if (lstat((opt_out_ + "/" + names_[k]).c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
            owner = old.st_uid;
            group = old.st_gid;
        }
        keep_owner(folder, owner, group);
    }
    std::string manifest;
    const int ncov = (int)opt_.covars.size();
    const size_t ncv = result.cv_columns.size(), nrv = result.rv_columns.size();
    const size_t nind = result.analysed.size();

    {
        OutFile par(folder + "/readin.par", owner, group);
        par.put(std::to_string(nind) + " " + std::to_string(ncov) + " " + std::to_string(ncv) +
                " " + std::to_string(nrv) + "\n");
        const uint64_t bytes = par.bytes();
        manifest += par.close() + "  readin.par\n";
        manifest = "# size " + std::to_string(bytes) + " readin.par\n" + manifest;
    }
    {
        OutFile ped(folder + "/readin.ped", owner, group);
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
        OutFile variants(folder + "/variants.tsv", owner, group);
        variants.put("KIND\tINDEX\tID\tCHROM\tPOS\tREF\tALT\tCOUNTED\tMAF\tCARRIERS\tMISSING\tREASON\n");
        std::string line;
        for (const VariantRow &v : result.variants) {
            const Record &r = *v.record;
            line = kind_name(v.kind);
            line += '\t';
            line += v.kind == VariantKind::Excluded ? "." : std::to_string(v.index);
            line += '\t' + r.id + '\t' + r.chrom + '\t' +
                    (v.in_file ? std::to_string(r.pos) : std::string(".")) + '\t' + r.ref +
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
        OutFile list(folder + "/samples.tsv", owner, group);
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
        OutFile sums(folder + "/inputs.sha256", owner, group);
        sums.put("# dornel-prep: the size in bytes and the SHA-256 of this set's readin.par "
                 "and readin.ped (sha256sum -c inputs.sha256 checks the sums)\n" + manifest);
        sums.close();
    }
}

void Output::commit(const std::string &sets_table) {
    check_interrupted();
    if (!sets_table.empty()) {
        OutFile table(staging_ + "/sets.tsv", owner_, group_);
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
                        struct stat st;
                        if (lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                            copy_folder(from, to, st);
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
                copy_folder(a, b, st);
            } else if (io_link(a.c_str(), b.c_str()) != 0) {
                fail("cannot keep %s in the new output (link to %s): %s", a.c_str(), b.c_str(),
                     strerror(errno));
            }
        }
    }
    // Each replaced folder's mode, now that the new one is filled.
    struct stat like;
    if (opt_.mode != SetMode::Region)
        for (size_t k = 0; k < names_.size(); k++)
            if (lstat((opt_out_ + "/" + names_[k]).c_str(), &like) == 0 && S_ISDIR(like.st_mode))
                copy_mode(final_folder(k), like);
    if (old && stat(opt_out_.c_str(), &like) == 0) copy_mode(staging_, like);
    if (opt_.mode != SetMode::Region)
        for (size_t k = 0; k < names_.size(); k++)
            if (io_sync_folder(final_folder(k).c_str()) != 0)
                fail("cannot write %s: %s", final_folder(k).c_str(), strerror(errno));
    if (io_sync_folder(staging_.c_str()) != 0)
        fail("cannot write %s: %s", staging_.c_str(), strerror(errno));
    // The last moment a signal can stop the run: after the swap the new
    // output is in place and the run completes.
    check_interrupted();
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
