/*
 * scan_options.h - the command line of dornel-scan.
 *
 * The options of the input (--vcf or --bfile, --pheno, --trait, --covar,
 * the sets, the MAF split, --missing, --missing-code, --dosage, --haploid)
 * are dornel-prep's, with the same names, meanings and checks; the
 * permutation options (--permutations, --perm-stop, --seed, --null-model,
 * --resample, --perm-within, --trait-transform) are DORNELsnp_RV's; --threads, --chunk,
 * --write-inputs, --progress and --out PREFIX are the scan's own.
 */
#ifndef APP_SCAN_OPTIONS_H
#define APP_SCAN_OPTIONS_H

#include <stdint.h>

#include <string>

#include "permutation_settings.h"
#include "prep.h"

namespace dornel {

struct ScanOptions {
    // The options shared with dornel-prep; `out` is the --write-inputs
    // folder (empty: none), `force` lets it be written over.
    prep::Options input;
    std::string prefix;               // --out PREFIX
    long long permutations = 1000000;  // 0: no permutation test
    long long perm_stop = 10;
    unsigned long long seed = 20261224;
    // --null-model, --resample, --perm-within COLUMN (covariate k of COVk, from 1;
    // 0: a column of the phenotype table, or none) and
    // --trait-transform, as DORNELsnp_RV takes them.
    NullModel null_model = NullModel::covariates_and_cvs;
    Resampling resampling = Resampling::permute;
    std::string perm_within;
    int perm_within_covariate = 0;
    TraitTransform trait_transform = TraitTransform::none;
    int threads = 0;                  // --threads N; 0: not given
    bool has_chunk = false;           // --chunk REGION
    std::string chunk_text, chunk_chrom;
    int64_t chunk_beg = 0, chunk_end = 0;
    bool progress = false;            // --progress
};

// Reads the command line.  --help and --version print and exit 0; an
// unknown option, a missing value or a missing required option print one
// line and the usage line and exit 2; a bad value of an option it shares
// with dornel-prep exits 1 with dornel-prep's message, any other bad value
// exits 2 with the usage line.
ScanOptions parse_scan_options(int argc, char **argv);

// The threads of the scan: --threads N, else OMP_NUM_THREADS when set, else
// every CPU the process may use; never more than those CPUs.
int scan_threads(const ScanOptions &options);

}  // namespace dornel

#endif  // APP_SCAN_OPTIONS_H
