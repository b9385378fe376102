/*
 * options.h - the options of a DORNELsnp_RV run.
 *
 * --results FILE (or --results=FILE) asks for the results table beside the
 * report.  Every argument that is not an option of the program is ignored,
 * as it always was, so existing command lines keep working; one that looks
 * like an option (it starts with -) is named on standard error, with the
 * nearest option, so that a misspelt option does not pass unseen.
 */
#ifndef APP_OPTIONS_H
#define APP_OPTIONS_H

#include <string>

#include "permutation_settings.h"

namespace dornel {

struct RunOptions {
    std::string results_path;      // empty: no results table
    long long permutations = 0;    // 0: no permutation test
    long long perm_stop = 10;      // stop after this many exceedances
    unsigned long long seed = 0;   // set by the caller's default unless given
    bool seed_given = false;
    NullModel null_model = NullModel::covariates_and_cvs;
    Resampling resampling = Resampling::permute;
    std::string perm_within;       // COVk, checked against the data once read; "" for none
    int perm_within_covariate = 0;  // k of COVk
    TraitTransform trait_transform = TraitTransform::none;
};

// Reads the run's options from the command line: --results FILE,
// --permutations B (a whole number from 1), --perm-stop R (from 1, default
// 10), --seed S (a whole number from 0), --resample permute|signflip and
// --perm-within COVk (not with signflip), which go with --permutations;
// --null-model cvs|covariates, which needs --results; and
// --trait-transform none|rint; each also as --name=VALUE.  The
// permutation options need --results.  A value that starts with "--"
// is an option in the value's place and is refused, and so is a results
// path that results_path_usable refuses.  Returns -1 when the run may go
// on, else the exit status (2) after a usage message on standard error.
int parse_run_options(int argc, char **argv, RunOptions *out);

// The usage line of the run options and the refusal of a bad value: the
// message and the usage line on standard error; returns 2.
int refuse_run_option(const char *message);

// A whole number from `least` on, in decimal digits only (at most 19 of
// them): the rule of the numbers of the permutation options.
bool whole_number(const std::string &text, long long least, unsigned long long *out);

// k of a covariate named COVk (k a whole number from 1), as the results
// table names it; 0 for any other name.
int covariate_number(const std::string &name);

}  // namespace dornel

#endif  // APP_OPTIONS_H
