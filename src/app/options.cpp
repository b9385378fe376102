/*
 * options.cpp - the run options of DORNELsnp_RV (options.h).
 */
#include "options.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "results_path.h"

namespace dornel {

namespace {

// The value of option `name` at argv[*i]: "--name VALUE" or "--name=VALUE".
// Returns 1 with *value set, 0 when argv[*i] is not this option, -1 when the
// value is missing or empty, -2 (with *value set) when the value starts
// with "--": an option where the value should be, as in
// "--results --permutations 10".
int option_value(int argc, char **argv, int *i, const char *name, std::string *value) {
    const char *arg = argv[*i];
    const size_t len = strlen(name);
    if (strncmp(arg, name, len) != 0) return 0;
    if (arg[len] == '=') {
        *value = arg + len + 1;
    } else if (arg[len] != '\0') {
        return 0;
    } else {
        if (*i + 1 >= argc || argv[*i + 1][0] == '\0') return -1;
        *value = argv[++*i];
    }
    if (value->empty()) return -1;
    return value->compare(0, 2, "--") == 0 ? -2 : 1;
}

int refuse(const char *message) { return refuse_run_option(message); }

int refuse(const std::string &message) { return refuse(message.c_str()); }

// An option given where the value of `name` should be.
int refuse_option_as_value(const char *name, const char *wanted, const std::string &value) {
    std::string message = std::string(name) + " needs " + wanted + ", not the option " + value;
    if (strcmp(name, "--results") == 0)
        message += " (for a file of that name write ./" + value + ")";
    return refuse(message);
}

// The options a misspelt argument is held against: the run options above
// and the information options (usage.h).
const char *const kOptionNames[] = {"--results",     "--permutations", "--perm-stop",
                                    "--seed",        "--null-model",   "--resample",
                                    "--perm-within", "--trait-transform", "--help",
                                    "--version",     "-h"};

// Edit distance (insertions, deletions, substitutions) between a and b.
size_t edit_distance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option nearest to arg, compared without leading dashes, without a
// value after '=' and in lower case: a name that arg begins (--perm, -v),
// or one within two edits of a name of six letters or more and one edit
// of a shorter name; "" when none is.
std::string nearest_option(const char *arg) {
    std::string word = arg;
    word = word.substr(0, word.find('='));
    word.erase(0, word.find_first_not_of('-'));
    for (char &c : word)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (word.empty()) return "";
    std::string best;
    size_t best_score = (size_t)-1;
    for (const char *option : kOptionNames) {
        std::string name = option;
        name.erase(0, name.find_first_not_of('-'));
        const bool prefix = name.compare(0, word.size(), word) == 0;
        const size_t distance = edit_distance(word, name);
        const size_t score = prefix ? std::min<size_t>(distance, 1) : distance;
        // Short words are one edit from anything: they match by prefix only.
        const size_t allowed = name.size() >= 6 ? 2 : 1;
        const bool near = prefix || (distance <= allowed && distance < word.size());
        if (near && score < best_score) {
            best = option;
            best_score = score;
        }
    }
    return best;
}

// An argument that looks like an option and is none: named on standard
// error, with the nearest option, and otherwise ignored as every argument
// that is not an option always was.
void warn_not_an_option(const char *arg) {
    const std::string nearest = nearest_option(arg);
    if (nearest.empty())
        fprintf(stderr, "DORNELsnp_RV: ignoring %s: not an option\n", arg);
    else
        fprintf(stderr, "DORNELsnp_RV: ignoring %s: not an option (did you mean %s?)\n", arg,
                nearest.c_str());
}

}  // namespace

int covariate_number(const std::string &name) {
    unsigned long long k = 0;
    if (name.compare(0, 3, "COV") != 0 || !whole_number(name.substr(3), 1, &k) || k > 1000000000)
        return 0;
    return (int)k;
}

// A whole number from `least` on, in decimal digits only.
bool whole_number(const std::string &text, long long least, unsigned long long *out) {
    // Nineteen digits give at most 10^19 - 1, which is below 2^64, so the sum in v cannot wrap.
    // Leading zeros count towards the limit.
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

int refuse_run_option(const char *message) {
    fprintf(stderr,
            "DORNELsnp_RV: %s\n"
            "Usage: DORNELsnp_RV [--results FILE [--null-model cvs|covariates]\n"
            "         [--permutations B [--perm-stop R] [--seed S]\n"
            "          [--resample permute|signflip] [--perm-within COVk]]]\n"
            "         [--trait-transform none|rint]\n",
            message);
    return 2;
}

int parse_run_options(int argc, char **argv, RunOptions *out) {
    bool permutation_option = false, resampling_option = false, null_model_given = false;
    for (int i = 1; i < argc; i++) {
        std::string value;
        unsigned long long number = 0;
        int found = option_value(argc, argv, &i, "--results", &value);
        if (found == -2) return refuse_option_as_value("--results", "a file name", value);
        if (found < 0) return refuse("--results needs a file name");
        if (found > 0) {
            out->results_path = value;
            continue;
        }
        found = option_value(argc, argv, &i, "--permutations", &value);
        if (found == -2) return refuse_option_as_value("--permutations", "a whole number", value);
        if (found != 0) {
            if (found < 0 || !whole_number(value, 1, &number) || number > (1ULL << 40))
                return refuse("--permutations needs a whole number from 1 to 2^40");
            out->permutations = (long long)number;
            permutation_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--perm-stop", &value);
        if (found == -2) return refuse_option_as_value("--perm-stop", "a whole number", value);
        if (found != 0) {
            if (found < 0 || !whole_number(value, 1, &number) || number > (1ULL << 40))
                return refuse("--perm-stop needs a whole number from 1 to 2^40");
            out->perm_stop = (long long)number;
            permutation_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--seed", &value);
        if (found == -2) return refuse_option_as_value("--seed", "a whole number", value);
        if (found != 0) {
            if (found < 0 || !whole_number(value, 0, &number))
                return refuse("--seed needs a whole number from 0");
            out->seed = number;
            out->seed_given = true;
            permutation_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--null-model", &value);
        if (found == -2) return refuse_option_as_value("--null-model", "cvs or covariates", value);
        if (found != 0) {
            if (found < 0 || !parse_null_model(value.c_str(), &out->null_model))
                return refuse("--null-model needs cvs (the covariates and every CV) or covariates");
            null_model_given = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--resample", &value);
        if (found == -2) return refuse_option_as_value("--resample", "permute or signflip", value);
        if (found != 0) {
            if (found < 0 || !parse_resampling(value.c_str(), &out->resampling))
                return refuse("--resample needs permute or signflip");
            resampling_option = true;
            continue;
        }
        found = option_value(argc, argv, &i, "--perm-within", &value);
        if (found == -2) return refuse_option_as_value("--perm-within", "a covariate", value);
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
        if (found == -2) return refuse_option_as_value("--trait-transform", "none or rint", value);
        if (found != 0) {
            if (found < 0 || !parse_trait_transform(value.c_str(), &out->trait_transform))
                return refuse("--trait-transform needs none or rint");
            continue;
        }
        if (argv[i][0] == '-') warn_not_an_option(argv[i]);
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
    if (!out->results_path.empty()) {
        std::string problem;
        if (!results_path_usable(out->results_path, &problem)) return refuse(problem);
    }
    return -1;
}

}  // namespace dornel
