// dornel-prep: from a VCF/BCF file and a phenotype table to the input folders
// of the analysis program (readin.par, readin.ped) with the tables that say
// which sample and which variant each row and column is.
//
// The tool's own steps, a file each: options, messages and interrupts, the
// progress line, and the writers with their staging, lock and manifest. The
// phenotype table, sample matching, the variant sets, the reading of the VCF
// and the variant classes are the genotype library's (genotypes.h), whose
// names this namespace uses.
#ifndef SRC_PREP_PREP_H
#define SRC_PREP_PREP_H

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "genotypes.h"

namespace prep {

using namespace dornel::genotypes;

// ---------------------------------------------------------------- messages

// Exit statuses: 1 for bad input, 2 for a usage error.
constexpr int kExitInput = 1;
constexpr int kExitUsage = 2;

// Prints "dornel-prep: MESSAGE" on standard error, removes whatever this run
// had started to write, and ends the process with status 1.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Prints "dornel-prep: warning: MESSAGE" on standard error.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Prints "dornel-prep: MESSAGE" on standard error (the run summary).
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The hook that fail() calls before it exits (removal of temporary files).
void set_failure_cleanup(void (*hook)());
// Notes SIGINT, SIGTERM and SIGHUP instead of dying at once, so that the run
// can end through fail() and remove its temporary files.
void catch_interrupts();
// fail()s when one of those signals has arrived.
void check_interrupted();

// The progress line of the reading (reading.cpp; on a terminal only, at most
// twice a second): a hook for Settings::progress, and the erasing of the
// line once the reading has ended.
void show_progress(const std::string &chrom, int64_t pos, int64_t records);
void end_progress();

// ---------------------------------------------------------------- options

struct Options {
    std::string vcf, pheno, trait, out;
    std::string bfile;                // --bfile PREFIX instead of --vcf
    std::vector<std::string> covars;  // in --covar order
    SetMode mode = SetMode::Region;
    std::string sets;                 // the region text, or the set-list or BED file
    double cv_maf = 0.05;
    double rv_maf = 0.01;
    MissingMode missing = MissingMode::Impute;
    bool force = false;
    // Input conventions (the genotype library's Settings).
    std::vector<std::string> missing_codes;  // --missing-code, in the order given
    bool missing_codes_given = false;
    bool dosage = false;                      // --dosage DS: values from FORMAT/DS
    int haploid_alt = 1;                      // --haploid: count of a haploid ALT call (1 or 2)
};

// Reads the command line. --help and --version print and exit 0; an unknown
// option, a missing value or a missing required option print one line and
// the usage line and exit 2; a bad value exits 1.
Options parse_options(int argc, char **argv);

// The genotype library's settings of these options, with the interrupt
// check and the progress line as its hooks (reading.cpp).
Settings genotype_settings(const Options &opt);

// ---------------------------------------------------------------- output

// Formats a double so that it reads back as the same double: an integer value
// without a decimal point, any other value in the shortest round-trip text.
// Writes into buf (at least 32 bytes) and returns the length.
int format_number(double value, char *buf);

// The output folder as a run uses it: --out without trailing '/', or, when
// --out is a symbolic link, the folder the link leads to; the folder that
// holds it and its own name.
struct OutputFolder {
    std::string path, parent, base;
};

// Resolves --out and checks, before any input is read, that the run can
// replace it: not a link that leads nowhere, not a file, not a mount point,
// and in a folder this user can write. fail()s with what to do otherwise.
OutputFolder check_output_folder(const std::string &out);

// The output folder of the run, written whole in a staging folder beside it
// and swapped in by a rename, under a lock on DIR, so that DIR holds the
// whole old output or the whole new one at any time. The new DIR keeps the
// mode, owner and group of the one it replaces.
class Output {
public:
    Output(const Options &opt, const OutputFolder &folder, const std::vector<SetDef> &sets);
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    // Writes the four files of set k into the staging folder.
    void write_set(size_t k, const SetResult &result, const SampleMatch &samples,
                   const PhenoTable &table);
    // Moves every written set into place, then writes DIR/sets.tsv with the
    // given text unless it is empty.
    void commit(const std::string &sets_table);
    // Removes the staging folder and any folder this run created (after a failure).
    void abandon();

private:
    std::string final_folder(size_t k) const;
    const Options &opt_;
    std::string opt_out_;  // the output folder, without trailing '/'
    std::vector<std::string> names_;
    std::string staging_;
    std::vector<std::string> created_;
    bool committed_ = false;
    std::string parent_, lock_path_;  // the folder that holds DIR; the lock file beside DIR
    int lock_fd_ = -1;
    // Owner and group that what this run makes in DIR is given: those of
    // the old DIR (uid -1 when there is none to keep).
    uid_t owner_ = (uid_t)-1;
    gid_t group_ = (gid_t)-1;
};

// ---------------------------------------------------------------- interrupts

// Like fail(), but ends the process with the given status.
[[noreturn]] void fail_with_status(int status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// The signal noted by catch_interrupts() (0 when none has arrived).
// check_interrupted() ends the run with status 128 + that number.
int interrupt_signal();

// ---------------------------------------------------------------- output staging, lock, manifest

// SHA-256 of a byte stream, for the manifest inputs.sha256 of each set.
class Sha256 {
public:
    Sha256();
    void add(const void *data, size_t length);
    uint64_t bytes() const { return bytes_; }
    // The digest in lower-case hexadecimal; ends the stream.
    std::string hex();

private:
    void block(const unsigned char *p);
    uint32_t state_[8];
    unsigned char buffer_[64];
    size_t used_ = 0;
    uint64_t bytes_ = 0;
};

// The system calls that write the output, through the test seam of
// fault_seam.cpp (DORNEL_PREP_FAIL_AT, DORNEL_PREP_KILL_AT). Each returns
// as the call does (io_write_all: false on an error, with errno).
bool io_write_all(int fd, const char *data, size_t length);
int io_fsync(int fd);
int io_close(int fd);
int io_mkdir(const char *path);
int io_link(const char *from, const char *to);
// rename(), or renameat2() with the given flags (RENAME_EXCHANGE, ...).
int io_rename(const char *from, const char *to, unsigned flags);
// fsync() of a folder, so that the names made in it are on disk.
int io_sync_folder(const char *path);

}  // namespace prep

#endif  // SRC_PREP_PREP_H
