/*
 * main.cpp - driver of the association analysis of one quantitative trait.
 *
 * Reads the four counts of readin.par and the data of readin.ped from the
 * working directory into the column store, runs the common-variant
 * screening, the rare-variant scan and the final model on the engine, and
 * writes their results: the report on standard output and, with --results
 * FILE, the results table.  Warns on standard error about designs whose
 * results are not reliable, and ends with the exit status of the report's
 * output (1 as well when the table could not be written).  --help, -h and
 * --version are answered before anything is read; every other command-line
 * argument but the run options is ignored.
 */
#include <stdio.h>

#include <string>

#include "dataset.h"
#include "warnings_output.h"
#include "engine.h"
#include "input.h"
#include "options.h"
#include "output_closing.h"
#include "permutations.h"
#include "report_writer.h"
#include "results_table.h"
#include "stage_times.h"
#include "usage.h"

namespace {

// Reads the four counts of readin.par, checks them, and reads readin.ped
// into *data.  An input error ends the run with its line on standard error
// and in utility.log and exit status 1.
void read_input(dornel::Dataset *data) {
    dornel::run_reporting_input_errors([&] {
        const dornel::Counts counts = dornel::read_counts();
        dornel::check_counts(counts.nind, counts.ncov, counts.ncv, counts.nrv);
        dornel::read_dataset(counts.nind, counts.ncov, counts.ncv, counts.nrv, data);
    });
}

}  // namespace

int main(int argc, char **argv) {
    const int answered = dornel::answer_information_option(argc, argv, DORNEL_VERSION);
    if (answered >= 0) return answered;
    dornel::RunOptions options;
    const int refused = dornel::parse_run_options(argc, argv, &options);
    if (refused >= 0) return refused;

    dornel::StageClock clock;
    dornel::Dataset data;
    read_input(&data);
    clock.mark("read", 0.0);
    const int threads = dornel::analysis_threads();
    dornel::RunResults run = dornel::run_analysis(data, threads, &clock);
    dornel::report::write_report(run);
    if (options.permutations > 0) {
        dornel::PermutationSettings settings;
        settings.max_permutations = options.permutations;
        settings.stop_exceedances = options.perm_stop;
        if (options.seed_given) settings.seed = options.seed;
        run.permutation = dornel::permutation_test(data, run, settings, threads);
        clock.mark("permutations", 0.0);
    }
    warn_unreliable_designs(data, dornel::decisions_of(run));
    int status = 0;
    if (!options.results_path.empty()) {
        // The report first, should the table go to the same stream.
        fflush(stdout);
        std::string error;
        if (!dornel::report::write_results_table(run, options.results_path, &error)) {
            fprintf(stderr, "DORNELsnp_RV: %s\n", error.c_str());
            status = 1;
        }
    }
    clock.mark("report", 0.0);
    const int closed = finish_report();
    return status != 0 ? status : closed;
}
