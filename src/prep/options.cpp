// Command-line options of dornel-prep, read with getopt_long. Usage errors
// (unknown option, missing value, missing or conflicting required options)
// print one line and the usage line and exit 2; a bad value exits 1.
#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "prep.h"

#ifndef DORNEL_VERSION
// Fallback for a build that passes no version; --version prints this text.
#define DORNEL_VERSION "unknown"
#endif

namespace prep {

namespace {

// Goes to standard error after the message of a usage error, and to standard output ahead of kHelp
// for --help.
const char kUsageLine[] =
    "Usage: dornel-prep --vcf FILE --pheno FILE --trait NAME [--covar NAME[,NAME...]]\n"
    "                   (--bfile PREFIX, a PLINK 1 .bed/.bim/.fam, in place of --vcf FILE)\n"
    "                   (--region REGION | --set-list FILE | --regions FILE)\n"
    "                   [--missing-code CODE[,CODE...]] [--dosage DS] [--haploid 0/1|0/2]\n"
    "                   [--cv-maf X] [--rv-maf X] [--missing impute|drop] [--force] --out DIR\n";

// Starts with an empty line because it is printed straight after kUsageLine. The defaults it
// quotes (0.05, 0.01, impute, 0/1) are set elsewhere, in Options and parse_options(), so a changed
// default has to be changed here too.
const char kHelp[] =
    "\n"
    "Writes the input of DORNELsnp_RV (readin.par, readin.ped) for one region or\n"
    "for each set of variants, with variants.tsv and samples.tsv beside them.\n"
    "\n"
    "  --vcf FILE          VCF, bgzipped VCF or BCF; with a .tbi/.csi index, regions\n"
    "                      are read by index query, otherwise the file is streamed\n"
    "  --bfile PREFIX      PLINK 1 PREFIX.bed (SNP-major), PREFIX.bim, PREFIX.fam\n"
    "                      instead of --vcf: the .fam IID is the sample ID, A1 of\n"
    "                      the .bim is ALT (as plink2 --make-bed writes it)\n"
    "  --pheno FILE        table with a header line, whitespace- or tab-separated;\n"
    "                      column 1 is the sample ID (IID when the header starts\n"
    "                      FID IID); plain, gzip- or zstd-compressed; NA, . and empty\n"
    "                      fields are missing\n"
    "  --missing-code CODES further missing-value codes, comma-separated (may be\n"
    "                      repeated); without it a value of -9 stops the run\n"
    "  --trait NAME        the trait column\n"
    "  --covar NAMES       covariate columns, comma-separated (may be repeated)\n"
    "  --region REGION     CHR, CHR:POS, CHR:START-END or CHR:START- (1-based,\n"
    "                      inclusive; 1,000 reads as 1000); output in DIR\n"
    "  --set-list FILE     lines SETNAME CHROM POS ID1,ID2,...; output in DIR/SETNAME\n"
    "  --regions FILE      one set per region: a FILE named .bed or .bed.gz holds BED\n"
    "                      lines chrom start end [name] (0-based start, end\n"
    "                      exclusive), any other 1-based lines CHROM POS or\n"
    "                      CHROM BEG END [name]; output in DIR/name, or\n"
    "                      DIR/CHROM_BEG_END (1-based) without a name\n"
    "  --dosage DS         count the FORMAT/DS dosage instead of GT (CVs and RVs)\n"
    "  --haploid 0/1|0/2   a haploid call counts 0 or 1 ALT alleles (default), or\n"
    "                      0 or 2, as a homozygous diploid call\n"
    "  --cv-maf X          common variant: MAF >= X (default 0.05)\n"
    "  --rv-maf X          rare variant: 0 < MAF < X (default 0.01)\n"
    "  --missing MODE      impute (default): a missing CV genotype becomes the mean\n"
    "                      minor-allele count, a missing RV genotype 0;\n"
    "                      drop: samples with a missing genotype in the set are left out\n"
    "  --force             overwrite an output folder that holds a readin.ped\n"
    "  --out DIR           output folder (created when missing; a link to a folder\n"
    "                      is followed); its parent must be writable\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "Only biallelic records are used; split the others with: bcftools norm -m- FILE\n";

// Codes start at 1000 to stay clear of the character values getopt_long also returns ('h', ':' and
// '?'). The default branch of parse_options() relies on this when it takes an optopt below 256 for
// a short option.
enum OptionCode {
    kVcf = 1000,
    kPheno,
    kTrait,
    kCovar,
    kRegion,
    kSetList,
    kRegions,
    kCvMaf,
    kRvMaf,
    kMissing,
    kForce,
    kOut,
    kMissingCode,
    kDosage,
    kHaploid,
    kBfile,
    kVersion
};

// The null flag pointers make getopt_long return the last field of the row as its result. The row
// of zeros ends the table both for getopt_long and for the loop in option_name().
const struct option kLongOptions[] = {
    {"vcf", required_argument, nullptr, kVcf},
    {"pheno", required_argument, nullptr, kPheno},
    {"trait", required_argument, nullptr, kTrait},
    {"covar", required_argument, nullptr, kCovar},
    {"region", required_argument, nullptr, kRegion},
    {"set-list", required_argument, nullptr, kSetList},
    {"regions", required_argument, nullptr, kRegions},
    {"cv-maf", required_argument, nullptr, kCvMaf},
    {"rv-maf", required_argument, nullptr, kRvMaf},
    {"missing", required_argument, nullptr, kMissing},
    {"force", no_argument, nullptr, kForce},
    {"out", required_argument, nullptr, kOut},
    {"missing-code", required_argument, nullptr, kMissingCode},
    {"dosage", required_argument, nullptr, kDosage},
    {"haploid", required_argument, nullptr, kHaploid},
    {"bfile", required_argument, nullptr, kBfile},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0}};

// Looks a code up in the table that getopt_long reads, so a message names the option in full even
// when the user typed an abbreviation of it.
const char *option_name(int code) {
    for (const struct option *o = kLongOptions; o->name; o++)
        if (o->val == code) return o->name;
    return "?";
}

// Exits directly instead of through fail(), so the cleanup hook does not run. The message is
// passed as an argument, not as the format, so a percent sign in the user's text is printed as it
// stands.
[[noreturn]] void usage_error(const std::string &message) {
    fprintf(stderr, "dornel-prep: %s\n%s", message.c_str(), kUsageLine);
    exit(kExitUsage);
}

// Takes the option name without its dashes, for the message only. The whole text must be one
// number in the range above 0 up to and including 0.5.
double parse_maf(const char *text, const char *name) {
    // strtod leaves errno alone on success, so an old ERANGE would otherwise reject a good value.
    errno = 0;
    char *end = nullptr;
    const double value = strtod(text, &end);
    // The tests refuse, in order, text with no number, trailing text as in "0.05x", a number out
    // of the range of double such as 1e999, and values outside the limits. The range test is
    // written as a negation so that "nan", which strtod accepts and which fails both comparisons,
    // is refused as well.
    if (end == text || *end != '\0' || errno == ERANGE || !(value > 0.0 && value <= 0.5))
        fail("--%s: \"%s\" is not a frequency above 0 and at most 0.5", name,
             printable(text).c_str());
    return value;
}

// An empty target stands for "not given yet". An empty value is therefore refused, since
// parse_options() could not tell it from an absent option later.
void set_once(std::string *target, const char *value, int code) {
    if (!target->empty()) usage_error(std::string("--") + option_name(code) + " is given twice");
    if (*value == '\0') usage_error(std::string("--") + option_name(code) + " needs a value");
    *target = value;
}

}  // namespace

// The loop mostly gathers text, and the checks that compare options with each other or with
// defaults come after it, so the order of the options on the command line does not matter to them.
Options parse_options(int argc, char **argv) {
    Options opt;
    std::string region, set_list, bed, cv_maf, rv_maf, missing, dosage, haploid;
    // Silences getopt's own messages, so that usage_error() prints the only one.
    opterr = 0;
    optind = 1;
    int code;
    // The leading ':' makes a missing value come back as ':' instead of '?', which gives it a
    // message of its own below.
    while ((code = getopt_long(argc, argv, ":h", kLongOptions, nullptr)) != -1) {
        switch (code) {
        case kVcf: set_once(&opt.vcf, optarg, code); break;
        case kBfile: set_once(&opt.bfile, optarg, code); break;
        case kPheno: set_once(&opt.pheno, optarg, code); break;
        case kTrait: set_once(&opt.trait, optarg, code); break;
        case kOut: set_once(&opt.out, optarg, code); break;
        case kRegion: set_once(&region, optarg, code); break;
        case kSetList: set_once(&set_list, optarg, code); break;
        case kRegions: set_once(&bed, optarg, code); break;
        case kCvMaf: set_once(&cv_maf, optarg, code); break;
        case kRvMaf: set_once(&rv_maf, optarg, code); break;
        case kMissing: set_once(&missing, optarg, code); break;
        // Each --covar appends to the same list, so "--covar a,b --covar c" gives a, b, c in that
        // order.
        case kCovar: {
            const std::string list = optarg;
            size_t start = 0;
            while (true) {
                const size_t comma = list.find(',', start);
                // For "a,b" the first pass finds the comma at 1 and takes "a", then start is 2.
                // The last pass finds no comma, and the huge length that results is cut by substr
                // to the end of the text, giving "b".
                const std::string name = list.substr(start, comma - start);
                // Catches a leading, doubled or trailing comma as well as an empty value.
                if (name.empty())
                    fail("--covar: empty covariate name in \"%s\"", printable(list).c_str());
                // Compares with the names of earlier --covar options too, not just with this list.
                for (const std::string &seen : opt.covars)
                    if (seen == name)
                        fail("--covar: covariate \"%s\" is named twice", printable(name).c_str());
                opt.covars.push_back(name);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            break;
        }
        case kForce: opt.force = true; break;
        case kDosage: set_once(&dosage, optarg, code); break;
        case kHaploid: set_once(&haploid, optarg, code); break;
        // Split in the same way as --covar, but a repeated code is accepted and kept twice.
        case kMissingCode: {
            const std::string list = optarg;
            size_t start = 0;
            opt.missing_codes_given = true;
            while (true) {
                const size_t comma = list.find(',', start);
                const std::string item = list.substr(start, comma - start);
                if (item.empty())
                    fail("--missing-code: empty code in \"%s\"", printable(list).c_str());
                if (item.find_first_of(" \t") != std::string::npos)
                    fail("--missing-code: code \"%s\" holds a blank; a field never does",
                         printable(item).c_str());
                opt.missing_codes.push_back(item);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            break;
        }
        // Acts as soon as it is met: later arguments are not looked at and required options may be
        // absent, but an error in an earlier argument has already ended the run.
        case 'h':
            fputs(kUsageLine, stdout);
            fputs(kHelp, stdout);
            exit(0);
        case kVersion:
            printf("dornel-prep %s\n", DORNEL_VERSION);
            exit(0);
        // optopt holds the table code of the option that lacks its value. Only long options take
        // values, so the "--" prefix always fits.
        case ':':
            usage_error(std::string("option --") + option_name(optopt) + " needs a value");
        default:
            // For an unknown short option optopt is its character. For an unknown long one it is
            // 0, and for "--force=1" it is the code of kForce, above 255, so both of these go on
            // to the message that quotes the whole argument.
            if (optopt && optopt < 256)
                usage_error(std::string("unknown option -") + (char)optopt);
            // getopt_long has already stepped past the long option, so the argument at fault is
            // the one before optind.
            usage_error(std::string("unknown option ") + printable(argv[optind - 1]));
        }
    }
    // GNU getopt_long moves arguments that are not options to the end, so the first of them is at
    // optind once the loop is over.
    if (optind < argc) usage_error("unexpected argument " + printable(argv[optind]));

    if (!opt.vcf.empty() && !opt.bfile.empty())
        usage_error("--vcf and --bfile exclude each other");
    // Names just the first option that is missing, in this fixed order.
    const char *missing_option = opt.vcf.empty() && opt.bfile.empty() ? "--vcf (or --bfile)"
                                 : opt.pheno.empty()                  ? "--pheno"
                                 : opt.trait.empty()                  ? "--trait"
                                 : opt.out.empty()                    ? "--out"
                                                                      : nullptr;
    if (missing_option) usage_error(std::string(missing_option) + " is required");
    // Each test adds 0 or 1, so --region together with --regions gives 2 and is refused, as is 0
    // when none is given.
    const int nsets = !region.empty() + !set_list.empty() + !bed.empty();
    if (nsets != 1)
        usage_error("exactly one of --region, --set-list and --regions is required");
    // opt.sets holds either the region text itself or a file name; opt.mode tells which.
    if (!region.empty()) {
        opt.mode = SetMode::Region;
        opt.sets = region;
    } else if (!set_list.empty()) {
        opt.mode = SetMode::SetList;
        opt.sets = set_list;
    } else {
        opt.mode = SetMode::Bed;
        opt.sets = bed;
    }

    // An option that was not given leaves the default from Options in place.
    if (!cv_maf.empty()) opt.cv_maf = parse_maf(cv_maf.c_str(), "cv-maf");
    if (!rv_maf.empty()) opt.rv_maf = parse_maf(rv_maf.c_str(), "rv-maf");
    // Compares the values in force, defaults included: --cv-maf 0.005 alone fails against the
    // default 0.01 for rare variants. Equal limits pass. The "0.01" and "0.05" in the message
    // repeat the defaults in Options and must follow them.
    if (opt.rv_maf > opt.cv_maf)
        fail("--rv-maf %s is above --cv-maf %s; a rare variant cannot be commoner than a "
             "common one", rv_maf.empty() ? "0.01" : rv_maf.c_str(),
             cv_maf.empty() ? "0.05" : cv_maf.c_str());
    if (missing.empty() || missing == "impute")
        opt.missing = MissingMode::Impute;
    else if (missing == "drop")
        opt.missing = MissingMode::Drop;
    else
        fail("--missing: \"%s\" is neither impute nor drop", printable(missing).c_str());
    if (!dosage.empty()) {
        if (dosage != "DS")
            fail("--dosage: \"%s\" is not a dosage field; the field read is DS (--dosage DS)",
                 printable(dosage).c_str());
        opt.dosage = true;
    }
    if (haploid.empty() || haploid == "0/1")
        opt.haploid_alt = 1;
    else if (haploid == "0/2")
        opt.haploid_alt = 2;
    else
        fail("--haploid: \"%s\" is neither 0/1 nor 0/2", printable(haploid).c_str());
    // Waits until the loop is done because --trait may come after --covar. The names must match
    // exactly, case included.
    for (const std::string &name : opt.covars)
        if (name == opt.trait)
            fail("--covar: \"%s\" is the trait", printable(name).c_str());
    return opt;
}

}  // namespace prep
