/*
 * scan_options.cpp - the command line of dornel-scan, read with
 * getopt_long (scan_options.h).
 */
#include "scan_options.h"

#include <getopt.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "engine.h"
#include "options.h"

#ifndef DORNEL_VERSION
// Turns the argument vector into a checked ScanOptions, or ends the process with help, a version
// or an error message. parse_scan_options works in two stages: the getopt_long loop mostly stores
// raw texts, and the checks after it convert them and test them against each other, so the options
// may come in any order. An empty text stands for an option that was not given, which holds
// because set_once refuses empty values. scan_threads takes the finished options and limits the
// thread count to the CPUs open to the process.
#define DORNEL_VERSION "unknown"
#endif

namespace dornel {

namespace {

// Goes to standard error after each usage error and to standard output ahead of kHelp. A new
// option needs an entry here, in kHelp, in OptionCode, in kLongOptions and in the switch of
// parse_scan_options.
const char kUsageLine[] =
    "Usage: dornel-scan (--vcf FILE | --bfile PREFIX) --pheno FILE --trait NAME\n"
    "                   [--covar NAME[,NAME...]] (--set-list FILE | --regions FILE.bed |\n"
    "                   --region REGION) [--chunk REGION] [--cv-maf X] [--rv-maf X]\n"
    "                   [--missing impute|drop] [--missing-code CODE[,CODE...]]\n"
    "                   [--dosage DS] [--haploid 0/1|0/2] [--permutations B]\n"
    "                   [--perm-stop R] [--seed S] [--null-model cvs|covariates]\n"
    "                   [--resample permute|signflip] [--perm-within COLUMN]\n"
    "                   [--trait-transform none|rint] [--threads N] [--write-inputs DIR]\n"
    "                   [--force] [--progress] --out PREFIX\n";

// The defaults quoted here for --permutations, --perm-stop and --seed repeat the initialisers of
// ScanOptions as plain text, so a change to one must be made in the other.
const char kHelp[] =
    "\n"
    "Analyses every set of variants in one pass over the genotypes: each set as\n"
    "dornel-prep prepares it and DORNELsnp_RV --results --permutations analyses it,\n"
    "on a pool of threads.  Writes PREFIX.results.tsv.gz (every row of every set),\n"
    "PREFIX.sets.tsv (one line per set) and PREFIX.log.\n"
    "\n"
    "  --vcf FILE          VCF, bgzipped VCF or BCF (with an index, regions are read\n"
    "                      by index query)\n"
    "  --bfile PREFIX      PLINK 1 PREFIX.bed (SNP-major), PREFIX.bim, PREFIX.fam\n"
    "                      instead of --vcf\n"
    "  --pheno FILE        the phenotype table (as for dornel-prep)\n"
    "  --trait NAME        the trait column\n"
    "  --covar NAMES       covariate columns, comma-separated (may be repeated)\n"
    "  --set-list FILE     lines SETNAME CHROM POS ID1,ID2,...\n"
    "  --regions FILE      one set per line: BED (chrom start end [name]) when FILE\n"
    "                      ends in .bed or .bed.gz, else 1-based CHROM POS or\n"
    "                      CHROM BEG END [NAME]\n"
    "  --region REGION     one region CHR:START-END, named CHR_START_END\n"
    "  --chunk REGION      only the sets that start in REGION: a set list's CHROM and\n"
    "                      POS, a BED line's start + 1\n"
    "  --cv-maf X          common variant: MAF >= X (default 0.05)\n"
    "  --rv-maf X          rare variant: 0 < MAF < X (default 0.01)\n"
    "  --missing MODE      impute (default) or drop, as for dornel-prep\n"
    "  --missing-code CODES further missing-value codes of the phenotype table\n"
    "  --dosage DS         count the FORMAT/DS dosage instead of GT\n"
    "  --haploid 0/1|0/2   a haploid ALT call counts 1 (default) or 2\n"
    "  --permutations B    permutations of each set's burden test, at most\n"
    "                      (default 1000000; 0: none)\n"
    "  --perm-stop R       stop a set's permutations at R exceedances (default 10)\n"
    "  --seed S            the scan's seed (default 20261224); a set's permutations\n"
    "                      use the first 60 bits of SHA-256 of \"S:NAME\"\n"
    "  --null-model M      cvs (default: the covariates and every CV) or covariates,\n"
    "                      the null model whose residuals are resampled\n"
    "  --resample S        permute (default) or signflip\n"
    "  --perm-within COLUMN permute within the levels of a column of the phenotype\n"
    "                      table, named as its header names it (any text; equal\n"
    "                      values share a block); COVk is covariate k\n"
    "  --trait-transform T none (default) or rint, the rank-based inverse normal\n"
    "                      transform of each set's trait\n"
    "  --threads N         threads (default OMP_NUM_THREADS, else every CPU)\n"
    "  --write-inputs DIR  also write each set's input files as dornel-prep does\n"
    "  --force             let --write-inputs overwrite a folder with a readin.ped\n"
    "  --progress          the progress line on standard error even when it is not\n"
    "                      a terminal\n"
    "  --out PREFIX        the outputs' names: PREFIX.results.tsv.gz, PREFIX.sets.tsv,\n"
    "                      PREFIX.log\n"
    "  -h, --help          this text\n"
    "  --version           the version\n";

// Codes start at 1000, above every character value, so that they cannot collide with 'h', ':' or
// '?' as getopt_long returns them, and so that optopt < 256 can only mean a short option.
enum OptionCode {
    kVcf = 1000,
    kBfile,
    kPheno,
    kTrait,
    kCovar,
    kRegion,
    kSetList,
    kRegions,
    kChunk,
    kCvMaf,
    kRvMaf,
    kMissing,
    kMissingCode,
    kDosage,
    kHaploid,
    kPermutations,
    kPermStop,
    kSeed,
    kNullModel,
    kResample,
    kPermWithin,
    kTraitTransform,
    kThreads,
    kWriteInputs,
    kForce,
    kProgress,
    kOut,
    kVersion
};

// The null flag pointer in each row makes getopt_long return the row's code instead of storing it.
// Rows are matched by code, so their order need not follow OptionCode. The all-zero last row ends
// both getopt_long's search and the loop in option_name.
const struct option kLongOptions[] = {
    {"vcf", required_argument, nullptr, kVcf},
    {"bfile", required_argument, nullptr, kBfile},
    {"pheno", required_argument, nullptr, kPheno},
    {"trait", required_argument, nullptr, kTrait},
    {"covar", required_argument, nullptr, kCovar},
    {"region", required_argument, nullptr, kRegion},
    {"set-list", required_argument, nullptr, kSetList},
    {"regions", required_argument, nullptr, kRegions},
    {"chunk", required_argument, nullptr, kChunk},
    {"cv-maf", required_argument, nullptr, kCvMaf},
    {"rv-maf", required_argument, nullptr, kRvMaf},
    {"missing", required_argument, nullptr, kMissing},
    {"missing-code", required_argument, nullptr, kMissingCode},
    {"dosage", required_argument, nullptr, kDosage},
    {"haploid", required_argument, nullptr, kHaploid},
    {"permutations", required_argument, nullptr, kPermutations},
    {"perm-stop", required_argument, nullptr, kPermStop},
    {"seed", required_argument, nullptr, kSeed},
    {"null-model", required_argument, nullptr, kNullModel},
    {"resample", required_argument, nullptr, kResample},
    {"perm-within", required_argument, nullptr, kPermWithin},
    {"trait-transform", required_argument, nullptr, kTraitTransform},
    {"threads", required_argument, nullptr, kThreads},
    {"write-inputs", required_argument, nullptr, kWriteInputs},
    {"force", no_argument, nullptr, kForce},
    {"progress", no_argument, nullptr, kProgress},
    {"out", required_argument, nullptr, kOut},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0}};

const char *option_name(int code) {
    for (const struct option *o = kLongOptions; o->name; o++)
        if (o->val == code) return o->name;
    return "?";
}

// Callers rely on this not returning: they go on without an else, as number_of does when it
// returns its value after the check. The message is passed as an argument of %s, so a percent sign
// typed by the user prints as it is.
[[noreturn]] void usage_error(const std::string &message) {
    fprintf(stderr, "dornel-scan: %s\n%s", message.c_str(), kUsageLine);
    exit(prep::kExitUsage);
}

void set_once(std::string *target, const char *value, int code) {
    // A filled target is the only record of an earlier use, so the target must start out empty:
    // --trait A --trait B stops at B.
    if (!target->empty()) usage_error(std::string("--") + option_name(code) + " is given twice");
    // Refuses --trait "" as well; stored, it would look the same as an option that was not given,
    // and a second use would go unnoticed.
    if (*value == '\0') usage_error(std::string("--") + option_name(code) + " needs a value");
    *target = value;
}

// A whole number from `least` to `most` (DORNELsnp_RV's rule of its numbers).
unsigned long long number_of(const std::string &text, int code, long long least,
                             unsigned long long most, const char *range) {
    unsigned long long value = 0;
    // The upper bound is compared only after the text has parsed, since || stops at the first
    // failure. With bounds 1 and 4096, \"4096\" passes and \"4097\" ends in the usage error, which
    // quotes the range text given by the caller.
    if (!whole_number(text, least, &value) || value > most)
        usage_error(std::string("--") + option_name(code) + " needs a whole number " + range);
    return value;
}

int cpus() {
    cpu_set_t set;
    // Counts the CPUs in the affinity mask, not those of the machine: a process bound to 4 of 64
    // CPUs gets 4. A failed call or an empty count falls through to 1, so the result is at least
    // 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

}  // namespace

ScanOptions parse_scan_options(int argc, char **argv) {
    prep::set_program_name("dornel-scan");
    ScanOptions opt;
    // A reference into opt, so whatever is stored through it is part of the returned result.
    prep::Options &in = opt.input;
    // Raw texts kept until the loop is over. One that stays empty leaves the default of
    // ScanOptions untouched.
    std::string region, set_list, bed, write_inputs, permutations, perm_stop, seed, threads;
    std::string null_model, resample, trait_transform;
    // Texts of the options checked by dornel-prep's own rules; they are handed over together in
    // check_values.
    prep::OptionValues values;
    // Silences getopt's own messages, so that errors come out in the form of usage_error.
    opterr = 0;
    // getopt keeps its position in a global; this starts the scan at the first argument even if
    // getopt was used before.
    optind = 1;
    int code;
    // The leading colon makes a missing value come back as ':' instead of '?', which lets the two
    // errors have different messages. getopt_long also takes unambiguous abbreviations, and an
    // exact name wins, so --region is not confused with --regions.
    while ((code = getopt_long(argc, argv, ":h", kLongOptions, nullptr)) != -1) {
        switch (code) {
        case kVcf: set_once(&in.vcf, optarg, code); break;
        case kBfile: set_once(&in.bfile, optarg, code); break;
        case kPheno: set_once(&in.pheno, optarg, code); break;
        case kTrait: set_once(&in.trait, optarg, code); break;
        // Does not pass through set_once, because --covar may be repeated and adds to the list.
        case kCovar: prep::add_covariates(optarg, &in); break;
        case kRegion: set_once(&region, optarg, code); break;
        case kSetList: set_once(&set_list, optarg, code); break;
        case kRegions: set_once(&bed, optarg, code); break;
        case kChunk: set_once(&opt.chunk_text, optarg, code); break;
        case kCvMaf: set_once(&values.cv_maf, optarg, code); break;
        case kRvMaf: set_once(&values.rv_maf, optarg, code); break;
        case kMissing: set_once(&values.missing, optarg, code); break;
        case kMissingCode: prep::add_missing_codes(optarg, &in); break;
        case kDosage: set_once(&values.dosage, optarg, code); break;
        case kHaploid: set_once(&values.haploid, optarg, code); break;
        case kPermutations: set_once(&permutations, optarg, code); break;
        case kPermStop: set_once(&perm_stop, optarg, code); break;
        case kSeed: set_once(&seed, optarg, code); break;
        case kNullModel: set_once(&null_model, optarg, code); break;
        case kResample: set_once(&resample, optarg, code); break;
        case kPermWithin: set_once(&opt.perm_within, optarg, code); break;
        case kTraitTransform: set_once(&trait_transform, optarg, code); break;
        case kThreads: set_once(&threads, optarg, code); break;
        case kWriteInputs: set_once(&write_inputs, optarg, code); break;
        case kForce: in.force = true; break;
        case kProgress: opt.progress = true; break;
        case kOut: set_once(&opt.prefix, optarg, code); break;
        // Answered as soon as it is met: errors in earlier arguments are reported first, while
        // later arguments and missing required options no longer matter.
        case 'h':
            fputs(kUsageLine, stdout);
            fputs(kHelp, stdout);
            exit(0);
        case kVersion:
            printf("dornel-scan %s\n", DORNEL_VERSION);
            exit(0);
        case ':':
            // For a long option without its value, optopt holds the code from kLongOptions, which
            // option_name turns back into the name.
            usage_error(std::string("option --") + option_name(optopt) + " needs a value");
        default:
            // An unknown short option leaves its character in optopt. It is used instead of argv
            // because getopt may still be inside a cluster such as -xh, with optind not yet moved
            // on.
            if (optopt && optopt < 256)
                usage_error(std::string("unknown option -") + (char)optopt);
            // An unknown long option leaves optopt at 0; getopt has already stepped past the
            // argument, so it is the one before optind.
            usage_error(std::string("unknown option ") + prep::printable(argv[optind - 1]));
        }
    }
    // getopt_long leaves operands, and whatever follows a bare --, from optind on; the scan takes
    // none.
    if (optind < argc) usage_error("unexpected argument " + prep::printable(argv[optind]));

    if (!in.vcf.empty() && !in.bfile.empty()) usage_error("--vcf and --bfile exclude each other");
    // Names only the first gap, in this order: with neither genotypes nor --pheno given, the
    // message is about --vcf.
    const char *missing_option = in.vcf.empty() && in.bfile.empty() ? "--vcf (or --bfile)"
                                 : in.pheno.empty()                 ? "--pheno"
                                 : in.trait.empty()                 ? "--trait"
                                 : opt.prefix.empty()               ? "--out"
                                                                    : nullptr;
    if (missing_option) usage_error(std::string(missing_option) + " is required");
    // Each test adds 0 or 1, so one comparison catches both no source of sets and several.
    const int nsets = !region.empty() + !set_list.empty() + !bed.empty();
    if (nsets != 1) usage_error("exactly one of --set-list, --regions and --region is required");
    if (!region.empty()) {
        in.mode = prep::SetMode::Region;
        in.sets = region;
    } else if (!set_list.empty()) {
        in.mode = prep::SetMode::SetList;
        in.sets = set_list;
    } else {
        in.mode = prep::SetMode::Bed;
        in.sets = bed;
    }
    in.out = write_inputs;
    // Checked here because --force has no effect on the scan's own outputs, only on the
    // --write-inputs folder.
    if (in.force && write_inputs.empty()) usage_error("--force goes with --write-inputs DIR");

    // 0 is allowed and turns the permutation test off. The limit 2^40 is 1099511627776, far inside
    // long long, so the cast loses nothing.
    if (!permutations.empty())
        opt.permutations =
            (long long)number_of(permutations, kPermutations, 0, 1ULL << 40, "from 0 to 2^40");
    if (!perm_stop.empty())
        opt.perm_stop = (long long)number_of(perm_stop, kPermStop, 1, 1ULL << 40, "from 1 to 2^40");
    // The upper bound is the largest unsigned 64-bit value, so it excludes no value that has been
    // parsed.
    if (!seed.empty()) opt.seed = number_of(seed, kSeed, 0, ~0ULL, "from 0");
    if (!threads.empty()) opt.threads = (int)number_of(threads, kThreads, 1, 4096, "from 1 to 4096");
    // DORNELsnp_RV's values and refusals of the options of its test.
    if (!null_model.empty() && !parse_null_model(null_model.c_str(), &opt.null_model))
        usage_error("--null-model needs cvs (the covariates and every CV) or covariates");
    if (!resample.empty() && !parse_resampling(resample.c_str(), &opt.resampling))
        usage_error("--resample needs permute or signflip");
    if (!trait_transform.empty() &&
        !parse_trait_transform(trait_transform.c_str(), &opt.trait_transform))
        usage_error("--trait-transform needs none or rint");
    // --perm-within COVk is covariate k, as DORNELsnp_RV names it; any other
    // name is a column of the phenotype table, found when the table is read.
    if (!opt.perm_within.empty()) {
        // Gives k for COVk and 0 for any other name, which is then looked up as a column.
        opt.perm_within_covariate = covariate_number(opt.perm_within);
        // Needs the complete covariate list, hence after the loop. With --covar age,sex, COV2
        // passes and COV3 is refused.
        if (opt.perm_within_covariate > (int)in.covars.size())
            usage_error("--perm-within " + opt.perm_within + ": the data have " +
                        std::to_string(in.covars.size()) + " covariates");
    }
    // Compares the final number, so leaving --permutations out is fine (the default is not 0),
    // while --permutations 0 with either option is refused.
    if ((!resample.empty() || !opt.perm_within.empty()) && opt.permutations == 0)
        usage_error("--resample and --perm-within go with --permutations");
    // permute is the default, so only an explicit --resample signflip can clash here.
    if (!opt.perm_within.empty() && opt.resampling == Resampling::signflip)
        usage_error("--perm-within goes with --resample permute: sign flips need no blocks");

    // Runs after the usage checks, so a command line with both kinds of mistake gets the usage
    // error first.
    prep::check_values(values, &in);
    if (!opt.chunk_text.empty()) {
        std::string why;
        // Tells a chunk from none, since chunk_beg and chunk_end hold 0 by default and cannot show
        // it by themselves.
        opt.has_chunk = true;
        if (!prep::read_region_text(opt.chunk_text, &opt.chunk_chrom, &opt.chunk_beg,
                                    &opt.chunk_end, &why))
            prep::fail("--chunk \"%s\" %s; expected CHR, CHR:POS or CHR:START-END, for example "
                       "chr2:100-2000",
                       prep::printable(opt.chunk_text).c_str(), why.c_str());
    }
    return opt;
}

int scan_threads(const ScanOptions &options) {
    const int wanted = options.threads > 0 ? options.threads : analysis_threads();
    const int available = cpus();
    // The smaller of the two: --threads 16 in a process allowed 8 CPUs gives 8, and --threads 2
    // gives 2.
    return wanted < available ? wanted : available;
}

}  // namespace dornel
