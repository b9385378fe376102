/*
 * options.cpp - the run options of DORNELsnp_RV (options.h).
 */
#include "options.h"

#include <stdio.h>
#include <string.h>

namespace dornel {

namespace {

// The value of option `name` at argv[*i]: "--name VALUE" or "--name=VALUE".
// Returns 1 with *value set, 0 when argv[*i] is not this option, -1 when the
// value is missing or empty.
int option_value(int argc, char **argv, int *i, const char *name, std::string *value) {
    const char *arg = argv[*i];
    const size_t len = strlen(name);
    if (strncmp(arg, name, len) != 0) return 0;
    if (arg[len] == '=') {
        *value = arg + len + 1;
        return value->empty() ? -1 : 1;
    }
    if (arg[len] != '\0') return 0;
    if (*i + 1 >= argc || argv[*i + 1][0] == '\0') return -1;
    *value = argv[++*i];
    return 1;
}

// A whole number from `least` on, in decimal digits only.
bool whole_number(const std::string &text, long long least, unsigned long long *out) {
    if (text.empty() || text.size() > 19) return false;
    unsigned long long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (unsigned long long)(ch - '0');
    }
    if (v < (unsigned long long)least) return false;
    *out = v;
    return true;
}

int refuse(const char *message) { return refuse_run_option(message); }

// COVk with k a whole number from 1: k, else 0.
int covariate_number(const std::string &name) {
    unsigned long long k = 0;
    if (name.compare(0, 3, "COV") != 0 || !whole_number(name.substr(3), 1, &k) || k > 1000000000)
        return 0;
    return (int)k;
}

}  // namespace

int refuse_run_option(const char *message) {
    fprintf(stderr,
            "DORNELsnp_RV: %s\n"
            "Usage: DORNELsnp_RV [--trait-transform none|rint]\n"
            "         [--results FILE [--null-model cvs|covariates]\n"
            "          [--permutations B [--perm-stop R] [--seed S]\n"
            "           [--resample permute|signflip] [--perm-within COVk]]]\n",
            message);
    return 2;
}

int parse_run_options(int argc, char **argv, RunOptions *out) {
    bool permutation_option = false, resampling_option = false, null_model_given = false;
    for (int i = 1; i < argc; i++) {
        std::string value;
        unsigned long long number = 0;
        int found = option_value(argc, argv, &i, "--results", &value);
        if (found < 0) return refuse("--results needs a file name");
        if (found > 0) {
            out->results_path = value;
            continue;
        }
        found = option_value(argc, argv, &i, "--permutations", &value);
        if (found != 0) {
            if (found < 0 || !whole_number(value, 1, &number) || number > (1ULL << 40))
                return refuse("--permutations needs a whole number from 1 to 2^40");
            out->permutations = (long long)number;
            permutation_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--perm-stop", &value);
        if (found != 0) {
            if (found < 0 || !whole_number(value, 1, &number) || number > (1ULL << 40))
                return refuse("--perm-stop needs a whole number from 1 to 2^40");
            out->perm_stop = (long long)number;
            permutation_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--seed", &value);
        if (found != 0) {
            if (found < 0 || !whole_number(value, 0, &number))
                return refuse("--seed needs a whole number from 0");
            out->seed = number;
            out->seed_given = true;
            permutation_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--null-model", &value);
        if (found != 0) {
            if (found < 0 || !parse_null_model(value.c_str(), &out->null_model))
                return refuse("--null-model needs cvs (the covariates and every CV) or covariates");
            null_model_given = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--resample", &value);
        if (found != 0) {
            if (found < 0 || !parse_resampling(value.c_str(), &out->resampling))
                return refuse("--resample needs permute or signflip");
            resampling_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--perm-within", &value);
        if (found != 0) {
            out->perm_within_covariate = found < 0 ? 0 : covariate_number(value);
            if (out->perm_within_covariate == 0)
                return refuse("--perm-within needs a covariate as the results table names it: "
                              "COV1, COV2, ...");
            out->perm_within = value;
            resampling_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--trait-transform", &value);
        if (found != 0) {
            if (found < 0 || !parse_trait_transform(value.c_str(), &out->trait_transform))
                return refuse("--trait-transform needs none or rint");
            continue;
        }
    }
    if (permutation_option && out->permutations == 0)
        return refuse("--perm-stop and --seed go with --permutations");
    if (resampling_option && out->permutations == 0)
        return refuse("--resample and --perm-within go with --permutations");
    if (!out->perm_within.empty() && out->resampling == Resampling::signflip)
        return refuse("--perm-within goes with --resample permute: sign flips need no blocks");
    if (null_model_given && out->results_path.empty())
        return refuse("--null-model needs --results FILE: the tests it sets are written there");
    if (permutation_option && out->results_path.empty())
        return refuse("--permutations needs --results FILE: its p-value is written there");
    return -1;
}

}  // namespace dornel
