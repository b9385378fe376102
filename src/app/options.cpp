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

int refuse(const char *message) {
    fprintf(stderr,
            "DORNELsnp_RV: %s\n"
            "Usage: DORNELsnp_RV [--results FILE [--permutations B [--perm-stop R] [--seed S]]]\n",
            message);
    return 2;
}

}  // namespace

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

int parse_run_options(int argc, char **argv, RunOptions *out) {
    bool permutation_option = false;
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
    }
    if (permutation_option && out->permutations == 0)
        return refuse("--perm-stop and --seed go with --permutations");
    if (permutation_option && out->results_path.empty())
        return refuse("--permutations needs --results FILE: its p-value is written there");
    return -1;
}

}  // namespace dornel
