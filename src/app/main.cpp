/*
 * main.cpp - driver of the association analysis of one quantitative trait.
 *
 * Reads the four counts of readin.par and the data of readin.ped from the
 * working directory into the column store, and runs the common-variant
 * screening, the rare-variant scan and the final model, which print their
 * reports on standard output; warns on standard error about designs whose
 * results are not reliable, and ends with the exit status of the report's
 * output.  --help, -h and --version are answered before anything is read;
 * every other command-line argument is ignored.
 */
#include "dataset.h"
#include "design_warnings.h"
#include "engine.h"
#include "input.h"
#include "output_closing.h"
#include "stage_times.h"
#include "usage.h"

int main(int argc, char **argv) {
    const int answered = dornel::answer_information_option(argc, argv, DORNEL_VERSION);
    if (answered >= 0) return answered;

    const int nind = parreadin(4, 0);
    const int ncov = parreadin(4, 1);
    const int ncv = parreadin(4, 2);
    const int nrv = parreadin(4, 3);
    checkcounts(nind, ncov, ncv, nrv);

    dornel::Dataset data;
    dornel::read_dataset(nind, ncov, ncv, nrv, &data);
    stage_mark("read", 0.0);
    const dornel::AnalysisResult run = dornel::run_analysis(data, dornel::analysis_threads());
    warn_unreliable_designs(data, run);
    return finish_report();
}
