// genotypes.h - the genotypes of variant sets, read once from a VCF/BCF file,
// matched with a phenotype table and split into the analysis program's CV and
// RV columns. Used by dornel-prep (which writes each set's input files) and by
// programs that analyse the sets in memory.
//
// A run, in the order of the calls:
//   Settings settings;                       // MAF split, --missing, codes, DS, haploid
//   std::vector<SetDef> sets = read_set_list(path);   // or read_bed, parse_region
//   std::unique_ptr<GenotypeSource> source = open_vcf(path, settings);
//   PhenoTable table = read_pheno(pheno, trait, covars, settings.missing_codes);
//   SampleMatch samples = match_samples(source->sample_ids(), source->path(), table);
//   Phenotypes shared = candidate_phenotypes(table, samples);   // once, for every set
//   source->read_sets(sets, samples.candidates, mode,
//       [&](size_t k, SetRecords records) {
//           SetResult set = classify_set(std::move(records), samples.candidates.size(),
//                                        table.nvalues - 1, settings);
//           ...  // set.variants, set.cv_columns, set.rv_columns, set.status
//       }, &absent, &counts);
//
// Sets are handed over one at a time as soon as all of their records have been
// read (in set order when read by index queries, otherwise in the order the
// file completes them), so only the records of the sets still open are held.
// Everything a set holds is its own: records are shared, immutable, between
// the sets that contain them, and classify_set touches nothing else, so sets
// may be classified on other threads while the reading goes on.
//
// Every fault of the input throws GenotypeError, whose what() is the whole
// message as dornel-prep prints it after "dornel-prep: ". Nothing here prints
// or ends the process; the caller's hooks in Settings (poll, progress) are the
// only calls out during a read.
#ifndef SRC_GENOTYPES_GENOTYPES_H
#define SRC_GENOTYPES_GENOTYPES_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dornel {
namespace genotypes {

// ---------------------------------------------------------------- the error

// An input fault: the message (the whole line shown to the user, without the
// program's name), and where known the file, the record or row ("line 17",
// "chr2:12345") and the column (from 1; 0 where it does not apply).
class GenotypeError : public std::runtime_error {
public:
    explicit GenotypeError(const std::string &message, std::string file = "",
                           std::string record = "", int column = 0);
    const std::string &file() const { return file_; }
    const std::string &record() const { return record_; }
    int column() const { return column_; }

private:
    std::string file_, record_;
    int column_ = 0;
};

// ---------------------------------------------------------------- settings

enum class MissingMode { Impute, Drop };
enum class SetMode { Region, SetList, Bed };

// Further missing-value codes of the phenotype table (--missing-code); when
// none is given (given false) a value of -9 is refused.
struct MissingCodes {
    bool given = false;
    std::vector<std::string> codes;
};

struct Settings {
    double cv_maf = 0.05;                 // CV: MAF >= cv_maf
    double rv_maf = 0.01;                 // RV: 0 < MAF < rv_maf
    MissingMode missing = MissingMode::Impute;
    MissingCodes missing_codes;
    bool dosage = false;                  // values from FORMAT/DS instead of GT
    int haploid_alt = 1;                  // ALT count of a haploid ALT call: 1 or 2
    // Threads for reading the genotype file: bgzip blocks decompressed and
    // VCF text records parsed side by side (the records come out the same).
    int threads = 1;
    // Called between records while reading (an interrupt check: it may
    // throw, or end the process); may be empty.
    std::function<void()> poll;
    // Called every few thousand records with the position reached and the
    // number of records read (a progress line); may be empty.
    std::function<void(const std::string &chrom, int64_t pos, int64_t records)> progress;
};

// ---------------------------------------------------------------- names and text

// The set-name rule: 1 to kMaxSetNameBytes bytes of A-Z a-z 0-9 '.' '_' '-',
// not starting with '.', and not "sets.tsv" (a leading '-' is allowed).
// Returns "" for a good name, or what is wrong with it ("holds a space", ...).
constexpr size_t kMaxSetNameBytes = 255;
std::string set_name_problem(const std::string &name);
// Throws for a set name that breaks the rule; `where` names the place in the input.
void check_set_name(const std::string &name, const std::string &where);
// Throws for a sample ID that would break the tab-separated tables: empty or
// holding a control character (tab, newline, ...).
void check_sample_id(const std::string &id, const std::string &where);
// The text shown for a name or token in a message: control characters as \xHH.
std::string printable(const std::string &text);

// Every line of a text file (plain, gzip or bgzip), a final '\r' removed;
// `what` names the file in the message when it cannot be opened ("set list").
std::vector<std::string> read_lines(const std::string &path, const char *what);
// The lines of a whole text: a leading UTF-8 byte-order mark dropped, "\n" or
// "\r\n" line ends; a lone '\r' or a NUL byte throw, naming path and line.
std::vector<std::string> split_text_lines(const std::string &text, const std::string &path);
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
    // The column of exchangeability blocks when one was asked for: its name,
    // its column (from 1) and each row's text, "" where it is missing.
    std::string label_name;
    int label_column = 0;
    std::vector<std::string> labels;
    double value(size_t row, int k) const { return values[row * nvalues + k]; }
    bool is_missing(size_t row, int k) const { return missing[row * nvalues + k] != 0; }
};

// Reads the table: a header line, then a line per sample, fields split at tabs
// (when the header holds one) or at runs of blanks; the ID in column 1 (IID
// after "FID IID"). NA, '.', an empty field and a code of `codes` are missing.
// `label` (when not empty) names one more column, of any text, read as the
// rows' block labels.
PhenoTable read_pheno(const std::string &path, const std::string &trait,
                      const std::vector<std::string> &covars,
                      const MissingCodes &codes = MissingCodes(),
                      const std::string &label = std::string());

// ---------------------------------------------------------------- samples

enum class SampleStatus : uint8_t {
    Analysed,
    NotInTable,
    MissingTrait,
    MissingCovariate,
    MissingGenotype
};

struct SampleMatch {
    std::vector<std::string> vcf_ids;      // genotype file order
    std::vector<SampleStatus> status;      // per genotype-file sample, before genotypes
    std::vector<int> missing_covariate;    // per genotype-file sample: covariate index, or -1
    std::vector<int> candidates;           // indices with trait and covariates, file order
    std::vector<int> table_row;            // per candidate: its row of the table
    int table_only = 0;                    // table rows whose ID is not in the genotype file
};

// Matches the genotype file's samples with the table rows by ID; throws when
// no sample is in both.
SampleMatch match_samples(const std::vector<std::string> &vcf_ids, const std::string &vcf_path,
                          const PhenoTable &table);

// The phenotypes of the candidates, in candidate order, held once and shared
// by every set: a set's analysed samples are positions in this order.
struct Phenotypes {
    std::vector<std::string> ids;                  // sample IDs
    std::vector<int> file_index;                   // 0-based index in the genotype file
    std::vector<double> trait;
    std::vector<std::vector<double>> covariates;   // covariates[k][candidate]
    // Per candidate, the key of its block label (empty without a label
    // column): the label's value when every candidate's label is a number,
    // else the label's rank among the distinct texts. Equal labels, equal keys.
    std::vector<double> block_keys;
};
// Throws, naming file, line and column, for a candidate whose block label is
// missing.
Phenotypes candidate_phenotypes(const PhenoTable &table, const SampleMatch &samples);

// ---------------------------------------------------------------- sets

struct SetDef {
    std::string name;   // folder name; empty for --region
    std::string chrom;
    bool by_id = false;
    int64_t beg = 0, end = 0;       // 1-based, inclusive, when !by_id
    std::vector<std::string> ids;   // distinct listed IDs, when by_id
    int64_t list_pos = 0;           // the set list's POS, when by_id
    std::string origin;             // "FILE: line N" or "--region TEXT", for messages
    std::string file;               // the set list or regions file; "" for --region
};

// A region CHR, CHR:POS, CHR:BEG-END or CHR:BEG- (1-based, inclusive).
SetDef parse_region(const std::string &text);
// The region as the user writes it: "2" for a whole chromosome, "2:100-" to
// its end, "2:100-200".
std::string region_text(const SetDef &set);
// Lines "SETNAME CHROM POS ID1,ID2,...".
std::vector<SetDef> read_set_list(const std::string &path);
// A regions file, as bcftools reads one: a name ending in .bed or .bed.gz is
// BED (read_bed); any other holds 1-based, inclusive lines "CHROM POS" or
// "CHROM BEG END [NAME]" ('#' lines and blank lines skipped).
std::vector<SetDef> read_regions(const std::string &path);
// BED lines "chrom start end name ..." (0-based start, end exclusive).
std::vector<SetDef> read_bed(const std::string &path);

// Reads a region text as parse_region does; false with *why set when
// malformed. The end of a region given without one: past any position.
constexpr int64_t kRegionEnd = (int64_t)1 << 62;
bool read_region_text(const std::string &text, std::string *chrom, int64_t *beg, int64_t *end,
                      std::string *why);

// ---------------------------------------------------------------- records

// One genotype-file record of a set. alt_count holds, per candidate sample,
// the number of ALT alleles of its GT (0, 1, 2) or -1 when an allele is
// missing; it is empty for a record without exactly two alleles.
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

// What the reading gives for one set: its records in file order, and for a
// set of a set list the listed IDs that no record of its chromosome carries
// (in list order), with the reason shown for them ("not in the VCF on
// chromosome 1": a misspelt ID, or an ID on another chromosome).
struct SetRecords {
    std::vector<RecordPtr> records;
    std::vector<std::string> absent_ids;
    std::string absent_reason;
};

using SetHandler = std::function<void(size_t set, SetRecords records)>;

struct ScanCounts {
    int64_t records = 0;        // records read
    int64_t in_sets = 0;        // records that belong to at least one set
    int64_t multiallelic = 0;   // of those, records with more than one ALT allele
    bool by_index = false;      // read by index queries
};

// A genotype file open for reading.
class GenotypeSource {
public:
    virtual ~GenotypeSource() = default;
    // The file as named in messages.
    virtual const std::string &path() const = 0;
    // The sample IDs in file order.
    virtual const std::vector<std::string> &sample_ids() const = 0;
    // Reads the records of every set and hands each set over, once all of its
    // records have been read, with on_set(k, records). `candidates` are the
    // file's sample indices whose genotypes are kept (SampleMatch::candidates).
    // (*sets_absent)[k] is set for a set whose chromosome the file lacks.
    virtual void read_sets(const std::vector<SetDef> &sets, const std::vector<int> &candidates,
                           SetMode mode, const SetHandler &on_set,
                           std::vector<char> *sets_absent, ScanCounts *counts) = 0;
};

// A VCF, bgzipped VCF or BCF file (through htslib); regions are read by index
// query when the file has a .tbi/.csi index, otherwise in one sorted pass.
// Checks the header (samples, GT, and with settings.dosage FORMAT/DS).
std::unique_ptr<GenotypeSource> open_vcf(const std::string &path, const Settings &settings);

// A PLINK 1 fileset PREFIX.bed/.bim/.fam (SNP-major .bed, memory-mapped). The
// .fam IID is the sample ID; A1 of the .bim is taken as ALT and A2 as REF, as
// plink2 --make-bed writes them, so a .bed made from a VCF gives that VCF's
// records and counts. Its genotypes are diploid hard calls: settings.dosage
// is refused and haploid_alt has no effect.
std::unique_ptr<GenotypeSource> open_bfile(const std::string &prefix, const Settings &settings);

// ---------------------------------------------------------------- classes

enum class VariantKind { CV, RV, Excluded };

struct VariantRow {
    RecordPtr record;        // CHROM POS ID REF ALT
    VariantKind kind = VariantKind::Excluded;
    int index = 0;           // 1-based within its class: cv_columns[index - 1] for a CV
    bool has_frequency = false;
    bool counts_ref = false; // the REF allele is counted (ALT frequency > 0.5)
    double maf = 0.0;        // frequency of the counted allele (A1_FREQ)
    int called = 0;          // analysed samples with a called genotype (OBS_CT)
    int carriers = 0, missing = 0;
    std::string reason;      // for an excluded variant
    bool in_file = true;     // false for a listed ID the file lacks (record: the ID only)
    // The counted allele (A1): REF or ALT; "." without a frequency.
    const std::string &counted_allele() const;
};

// One CV or RV column over the analysed samples: the minor-allele count of
// each, -1 where the genotype is missing, and the value used there.
struct GenotypeColumn {
    std::vector<int8_t> counts;
    double fill = 0.0;
    // --dosage DS: the minor-allele dosage of each analysed sample, used
    // instead of counts (where counts is not -1).
    std::vector<double> dosages;
    // The value of analysed sample i, as dornel-prep writes it to readin.ped.
    double value(size_t i) const {
        if (counts[i] < 0) return fill;
        return dosages.empty() ? (double)counts[i] : dosages[i];
    }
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
    int not_found = 0;                     // listed IDs the file lacks (rows at the end)
    std::string status;                    // "ok" or the reason the analysis cannot run
};

// The classes of one set's records over `ncandidates` candidates: --missing
// drop first, then MAF, counted allele, class and column of every variant,
// in genomic order; then an excluded row for each listed ID the file lacks.
SetResult classify_set(SetRecords records, size_t ncandidates, int ncovariates,
                       const Settings &settings);

// The analysis program's own requirement on a set: "ok", "no variants", or
// "too few individuals for N covariates and CVs".
std::string set_status(int nind, int ncov, int ncv, int nrv);

// An ALT allele that is not a sequence: symbolic (<DEL>, <*>), a breakend
// (with '[' or ']'), or the spanning deletion '*'. Returns the reason shown
// in variants.tsv, or nullptr for a sequence allele.
const char *non_sequence_allele(const std::string &alt);

}  // namespace genotypes
}  // namespace dornel

#endif  // SRC_GENOTYPES_GENOTYPES_H
