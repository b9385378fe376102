// dornel-prep: from a VCF/BCF file and a phenotype table to the input folders
// of the analysis program (readin.par, readin.ped) with the tables that say
// which sample and which variant each row and column is.
//
// The steps, a file each: options, the phenotype table, sample matching, the
// variant sets (a region, a set list or a BED file), reading the VCF (one
// pass or index queries), variant classes, and the writers.
#ifndef SRC_PREP_PREP_H
#define SRC_PREP_PREP_H

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace prep {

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

// ---------------------------------------------------------------- options

enum class MissingMode { Impute, Drop };
enum class SetMode { Region, SetList, Bed };

struct Options {
    std::string vcf, pheno, trait, out;
    std::vector<std::string> covars;  // in --covar order
    SetMode mode = SetMode::Region;
    std::string sets;                 // the region text, or the set-list or BED file
    double cv_maf = 0.05;
    double rv_maf = 0.01;
    MissingMode missing = MissingMode::Impute;
    bool force = false;
    // Input conventions (see the section "input conventions" below).
    std::vector<std::string> missing_codes;  // --missing-code, in the order given
    bool missing_codes_given = false;
    bool dosage = false;                      // --dosage DS: values from FORMAT/DS
    int haploid_alt = 1;                      // --haploid: count of a haploid ALT call (1 or 2)
};

// Reads the command line. --help and --version print and exit 0; an unknown
// option, a missing value or a missing required option print one line and
// the usage line and exit 2; a bad value exits 1.
Options parse_options(int argc, char **argv);

// ---------------------------------------------------------------- names

// Refuses (fail) a set name that breaks the set-name rule (set_name_problem).
// `where` names the place in the input, for the message.
void check_set_name(const std::string &name, const std::string &where);
// Refuses a sample ID that would break the tab-separated tables: empty or
// holding a control character (tab, newline, ...).
void check_sample_id(const std::string &id, const std::string &where);
// The text shown for a name or token in a message: control characters as \xHH.
std::string printable(const std::string &text);

// ---------------------------------------------------------------- text files

// Every line of a text file, a final '\r' removed; `what` names the file in
// the message when it cannot be opened ("the set list").
std::vector<std::string> read_lines(const std::string &path, const char *what);
// The fields of a line separated by runs of blanks and tabs.
std::vector<std::string> split_blanks(const std::string &line);

// ---------------------------------------------------------------- phenotypes

// The trait and covariate columns of the phenotype table, one row per data
// line. value(row, 0) is the trait, value(row, 1 + k) covariate k.
struct PhenoTable {
    std::string path;
    int nvalues = 0;                 // 1 + number of covariates
    std::vector<std::string> names;  // trait, then covariates
    std::vector<std::string> ids;    // sample ID of each row
    std::vector<int> lines;          // line number of each row
    std::vector<double> values;      // row-major, nvalues per row
    std::vector<char> missing;       // same layout: 1 where the value is missing
    double value(size_t row, int k) const { return values[row * nvalues + k]; }
    bool is_missing(size_t row, int k) const { return missing[row * nvalues + k] != 0; }
};

// codes: the --missing-code list; without it (given false) a value of -9
// stops the run.
struct MissingCodes {
    bool given = false;
    std::vector<std::string> codes;
};
PhenoTable read_pheno(const std::string &path, const std::string &trait,
                      const std::vector<std::string> &covars,
                      const MissingCodes &codes = MissingCodes());

// ---------------------------------------------------------------- samples

enum class SampleStatus : uint8_t {
    Analysed,
    NotInTable,
    MissingTrait,
    MissingCovariate,
    MissingGenotype
};

struct SampleMatch {
    std::vector<std::string> vcf_ids;      // VCF header order
    std::vector<SampleStatus> status;      // per VCF sample, before genotypes
    std::vector<int> missing_covariate;    // per VCF sample: covariate index, or -1
    std::vector<int> candidates;           // VCF indices with trait and covariates, VCF order
    std::vector<int> table_row;            // per candidate: its row of the table
    int table_only = 0;                    // table rows whose ID is not in the VCF
};

// Matches the VCF samples with the table rows by ID. Fails when no sample is
// in both.
SampleMatch match_samples(const std::vector<std::string> &vcf_ids, const std::string &vcf_path,
                          const PhenoTable &table);

// ---------------------------------------------------------------- sets

struct SetDef {
    std::string name;   // folder name; empty for --region
    std::string chrom;
    bool by_id = false;
    int64_t beg = 0, end = 0;       // 1-based, inclusive, when !by_id
    std::vector<std::string> ids;   // distinct listed IDs, when by_id
    std::string origin;             // "FILE: line N" or "--region TEXT", for messages
};

// A region CHR:START-END (1-based, inclusive).
SetDef parse_region(const std::string &text);
// Lines "SETNAME CHROM POS ID1,ID2,...".
std::vector<SetDef> read_set_list(const std::string &path);
// BED lines "chrom start end name ..." (0-based start, end exclusive).
std::vector<SetDef> read_bed(const std::string &path);

// ---------------------------------------------------------------- records

// One VCF record of a set. alt_count holds, per candidate sample, the number
// of ALT alleles of its diploid GT (0, 1, 2) or -1 when an allele is missing;
// it is empty for a record without exactly two alleles.
struct Record {
    std::string chrom, id, ref, alt;
    int64_t pos = 0;
    int64_t order = 0;   // position of the record in the file
    int n_allele = 0;
    std::vector<int8_t> alt_count;
    // Per candidate, 1 where the call is haploid and alt_count is 0 or 1
    // (--haploid 0/1); empty when the record has no such call.
    std::vector<uint8_t> haploid;
    // --dosage DS: per candidate, the DS value (0 to 2) where alt_count is 0;
    // alt_count is -1 where DS is missing.
    std::vector<double> dosage;
};
using RecordPtr = std::shared_ptr<const Record>;

// ---------------------------------------------------------------- classes

enum class VariantKind { CV, RV, Excluded };

struct VariantRow {
    RecordPtr record;
    VariantKind kind = VariantKind::Excluded;
    int index = 0;           // 1-based within its class
    bool has_frequency = false;
    bool counts_ref = false; // the REF allele is counted (ALT frequency > 0.5)
    double maf = 0.0;
    int carriers = 0, missing = 0;
    std::string reason;      // for an excluded variant
};

// One CV or RV column of readin.ped: the minor-allele count of each analysed
// sample, -1 where the genotype is missing, and the value written there.
struct GenotypeColumn {
    std::vector<int8_t> counts;
    double fill = 0.0;
    // --dosage DS: the minor-allele dosage of each analysed sample, written
    // instead of counts (where counts is not -1).
    std::vector<double> dosages;
};

// What one set gives: the analysed samples (positions in the candidate list),
// the variants in genomic order, and the CV and RV columns over the analysed
// samples.
struct SetResult {
    std::vector<int> analysed;
    std::vector<char> dropped;             // per candidate: removed for a missing genotype
    std::vector<VariantRow> variants;
    std::vector<GenotypeColumn> cv_columns, rv_columns;
    int multiallelic = 0;
    std::string status;                    // "ok" or the reason the analysis cannot run
};

SetResult classify_set(std::vector<RecordPtr> records, size_t ncandidates, const Options &opt);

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

// The program's own requirement on a set: "ok", "no variants", or
// "too few individuals for N covariates and CVs".
std::string set_status(int nind, int ncov, int ncv, int nrv);

// ---------------------------------------------------------------- input conventions
// (interrupts.cpp, set_names.cpp, and the readers)

// Like fail(), but ends the process with the given status.
[[noreturn]] void fail_with_status(int status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// The signal noted by catch_interrupts() (0 when none has arrived).
// check_interrupted() ends the run with status 128 + that number.
int interrupt_signal();

// The set-name rule: 1 to kMaxSetNameBytes bytes of A-Z a-z 0-9 '.' '_' '-',
// not starting with '.', and not "sets.tsv" (a leading '-' is allowed).
// Returns "" for a good name, or what is wrong with it ("holds a space",
// "starts with '.'", ...).
constexpr size_t kMaxSetNameBytes = 255;
std::string set_name_problem(const std::string &name);

// An ALT allele that is not a sequence: symbolic (<DEL>, <*>), a breakend
// (with '[' or ']'), or the spanning deletion '*'. Returns the reason shown
// in variants.tsv, or nullptr for a sequence allele.
const char *non_sequence_allele(const std::string &alt);

// The lines of a whole text (read_lines after reading the file): a leading
// UTF-8 byte-order mark dropped, "\n" or "\r\n" line ends; a lone '\r' or a
// NUL byte fail()s, naming path and the line.
std::vector<std::string> split_text_lines(const std::string &text, const std::string &path);

// Reads a region CHR, CHR:POS, CHR:BEG-END or CHR:BEG- (',' allowed as a
// thousands separator in the numbers); false with *why set when malformed.
// The end of a region given without one (CHR, CHR:START-): past any position.
constexpr int64_t kRegionEnd = (int64_t)1 << 62;
bool read_region_text(const std::string &text, std::string *chrom, int64_t *beg, int64_t *end,
                      std::string *why);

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
