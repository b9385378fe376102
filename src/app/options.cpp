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

}  // namespace

int parse_run_options(int argc, char **argv, RunOptions *out) {
    for (int i = 1; i < argc; i++) {
        std::string value;
        const int found = option_value(argc, argv, &i, "--results", &value);
        if (found < 0) {
            fprintf(stderr, "DORNELsnp_RV: --results needs a file name\n"
                            "Usage: DORNELsnp_RV [--results FILE]\n");
            return 2;
        }
        if (found > 0) out->results_path = value;
    }
    return -1;
}

}  // namespace dornel
