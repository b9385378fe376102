/*
 * usage.cpp - the help text and the version line of DORNELsnp_RV.
 *
 * --help, -h and --version are answered before any file is read; the run
 * options (options.h) are read after them, and every other argument is
 * ignored so that existing command lines keep working.
 */
#include "usage.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

// Answers --help, -h and --version on standard output and tells the caller whether the run should
// go on. answer_information_option scans the arguments, prints the help text or the version line
// for the first match, and passes the result of finish_output back as the exit status. It must be
// called before any other output or work, as a status of 0 or more means that the program is done.
// The text here is fixed and printed whole, so defaults and exit codes it quotes must be kept in
// step with the code that sets them.
const char kHelpText[] =
    "Usage: DORNELsnp_RV [--results FILE [--null-model cvs|covariates]\n"
    "         [--permutations B [--perm-stop R] [--seed S]\n"
    "          [--resample permute|signflip] [--perm-within COVk]]]\n"
    "         [--trait-transform none|rint]\n"
    "       DORNELsnp_RV --help | -h | --version\n"
    "\n"
    "Association analysis of one quantitative trait with common variants (CVs)\n"
    "and rare variants (RVs).  Run it in the folder that holds the input:\n"
    "\n"
    "  readin.par  four whole numbers: individuals, covariates, CVs, RVs\n"
    "  readin.ped  one row of numbers per individual: an unused first column,\n"
    "              the covariates, the trait, the CV genotypes, the RV genotypes\n"
    "              (allele counts 0, 1 or 2); line breaks carry no meaning\n"
    "\n"
    "Both files are read from the current working directory; their names are\n"
    "fixed.  The report goes to standard output, in three sections:\n"
    "\n"
    "  Common Variant (CV) Analysis Report   likelihood-ratio p-value of each\n"
    "      CV and its Bonferroni-adjusted value; adjusted below 0.05 selects it\n"
    "  Rare Variant (RV) Analysis Report     log-likelihood and mean coefficient\n"
    "      (beta) of the model with the carrier status, then one leave-one-out\n"
    "      row per RV: loglik, beta, diff loglik, ratio, beta diff\n"
    "  Final Combined model report           least-squares fit on the covariates,\n"
    "      the selected CVs and the burden scores of the positive and negative\n"
    "      RVs: estimate, t value and two-sided p-value of each coefficient\n"
    "\n"
    "Exit status: 0 after a completed run; 1 for bad input (one line on standard\n"
    "error and the same line in utility.log) or when storage runs out (one line\n"
    "in utility.log), or when the report or the results table cannot be written;\n"
    "2 for an option without its value or with a bad one.  utility.log in the\n"
    "working directory is written only for bad input, storage or the report.\n"
    "\n"
    "Environment: OMP_NUM_THREADS, a positive whole number, sets the number of\n"
    "threads, at most one per CPU the process may use; otherwise every such CPU.\n"
    "The report is the same for every thread count.\n"
    "\n"
    "Options:\n"
    "  --results FILE  also write the results table to FILE: tab-separated,\n"
    "                  one row per test and coefficient, with accurate p-values\n"
    "                  and -log10 p (LOG10P); gzip-compressed when FILE ends in\n"
    "                  .gz, zstd for .zst; FILE.log records the run and inputs\n"
    "  --permutations B  with --results: a valid p-value for the burden terms,\n"
    "                  the whole analysis run again on up to B permuted traits:\n"
    "                  the null model's fitted values plus its residuals permuted\n"
    "  --null-model M  the null model: cvs (default) the intercept, the covariates\n"
    "                  and every CV, so the p-value tests the RVs given the CVs;\n"
    "                  covariates leaves the CVs out (no CV and no RV effect)\n"
    "  --perm-stop R   stop once R permuted statistics reach the observed one\n"
    "                  (default 10): p = R / permutations run\n"
    "  --seed S        seed of the permutations (default 20261224)\n"
    "  --resample permute|signflip  permute the residuals (default), or multiply\n"
    "                  each by a random sign (errors of unequal variance)\n"
    "  --perm-within COVk  permute only among individuals with the same value\n"
    "                  of covariate k (groups, batches)\n"
    "  --trait-transform rint  analyse the rank-based inverse normal transform of\n"
    "                  the trait (Blom's offset, ties averaged): the report is\n"
    "                  that of the transformed trait, the table says so\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the program name and version and exit\n"
    "Any other argument is ignored (one that starts with - is named on standard\n"
    "error).\n"
    "\n"
    "The manual page tells more: man DORNELsnp_RV\n";

// Flushes standard output; a failed write is reported on standard error.
int finish_output() {
    // Output is buffered, so a full disk may show only when the buffer is written; flushing now
    // lets the failure reach the exit status. ferror also catches a write that failed earlier,
    // inside fputs or printf, when the flush itself has nothing left to write.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        // Uses standard error, since standard output is the stream that has just failed.
        fprintf(stderr, "DORNELsnp_RV: cannot write to standard output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

namespace dornel {

// Three results: 0 for an answer written in full, 1 for one that could not be written, -1 for no
// such option. The caller must test for -1 rather than for zero, because 0 means stop with
// success.
int answer_information_option(int argc, char **argv, const char *version) {
    // Starts at 1 to pass over the program name. The first match from the left decides: --version
    // --help prints the version only.
    for (int i = 1; i < argc; i++) {
        // Whole-word comparison without regard to the argument before it: --hel is not recognised,
        // and in --results --help the second word is still answered as a request for help.
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kHelpText, stdout);
            return finish_output();
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("DORNELsnp_RV %s\n", version);
            return finish_output();
        }
    }
    // Also reached when there are no arguments at all.
    return -1;
}

}  // namespace dornel
