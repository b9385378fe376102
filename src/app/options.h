/*
 * options.h - the options of a DORNELsnp_RV run.
 *
 * --results FILE (or --results=FILE) asks for the results table beside the
 * report.  Every argument that is not an option of the program is ignored,
 * as it always was, so existing command lines keep working.
 */
#ifndef APP_OPTIONS_H
#define APP_OPTIONS_H

#include <string>

namespace dornel {

struct RunOptions {
    std::string results_path;  // empty: no results table
};

// Reads the run's options from the command line.  Returns -1 when the run
// may go on, else the exit status (2) after a usage message on standard
// error, for an option that lacks its value.
int parse_run_options(int argc, char **argv, RunOptions *out);

}  // namespace dornel

#endif  // APP_OPTIONS_H
