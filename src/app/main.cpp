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
#include "design_warnings.h"
#include "engine.h"
#include "input.h"
#include "options.h"
#include "output_closing.h"
#include "report_writer.h"
#include "results_table.h"
#include "stage_times.h"
#include "usage.h"

int main(int argc, char **argv) {
    const int answered = dornel::answer_information_option(argc, argv, DORNEL_VERSION);
    if (answered >= 0) return answered;
    dornel::RunOptions options;
    const int refused = dornel::parse_run_options(argc, argv, &options);
    if (refused >= 0) return refused;

    const int nind = parreadin(4, 0);
    const int ncov = parreadin(4, 1);
    const int ncv = parreadin(4, 2);
    const int nrv = parreadin(4, 3);
    checkcounts(nind, ncov, ncv, nrv);

    dornel::Dataset data;
    dornel::read_dataset(nind, ncov, ncv, nrv, &data);
    stage_mark("read", 0.0);
    const dornel::RunResults run = dornel::run_analysis(data, dornel::analysis_threads());
    dornel::report::write_report(run);
    warn_unreliable_designs(data, dornel::decisions_of(run));
    int status = 0;
    if (!options.results_path.empty()) {
        std::string error;
        if (!dornel::report::write_results_table(run, options.results_path, &error)) {
            fprintf(stderr, "DORNELsnp_RV: %s\n", error.c_str());
            status = 1;
        }
    }
    stage_mark("report", 0.0);
    const int closed = finish_report();
    return status != 0 ? status : closed;
}
