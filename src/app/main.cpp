/*
 * main.cpp - driver of the association analysis of one quantitative trait.
 *
 * Reads the four counts of readin.par and the data of readin.ped from the
 * working directory into the column store, transforms the trait when asked
 * (--trait-transform rint), runs the common-variant screening, the
 * rare-variant scan and the final model on the engine, and writes their
 * results: the report on standard output and, with --results FILE, the
 * results table, with the resampling test of the burden F when asked
 * (--permutations), and its run record FILE.log.  Warns on standard error
 * about designs whose results are not reliable, and ends with the exit
 * status of the report's output (1 as well when the table could not be
 * written).  --help, -h and --version are answered before anything is
 * read; every other command-line argument but the run options is ignored
 * (one that looks like an option is named on standard error).
 *
 * The outputs beside the report are opened before the input is read, so
 * that a table that cannot be written stops the run before its work, and
 * the report is flushed before the permutations, so that it is complete
 * on its file however long they run or however they end.
 */
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dataset.h"
#include "warnings_output.h"
#include "engine.h"
#include "input.h"
#include "options.h"
#include "output_closing.h"
#include "report_writer.h"
#include "output_file.h"
#include "resampling.h"
#include "results_path.h"
#include "results_table.h"
#include "run_record.h"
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

// Opens the results table and, for a table written as a file, its run
// record; false after the reason on standard error.
bool open_outputs(const std::string &path, dornel::report::OutputFile *table,
                  dornel::report::OutputFile *record) {
    std::string error;
    if (!table->open(path, &error) ||
        (!table->is_stream() && !record->open(dornel::run_record_path(path), &error))) {
        fprintf(stderr, "DORNELsnp_RV: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::string working_folder() {
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? buf : "NA";
}

}  // namespace

int main(int argc, char **argv) {
    const time_t started = time(nullptr);
    const auto clock_started = std::chrono::steady_clock::now();
    const int answered = dornel::answer_information_option(argc, argv, DORNEL_VERSION);
    if (answered >= 0) return answered;
    dornel::RunOptions options;
    const int refused = dornel::parse_run_options(argc, argv, &options);
    if (refused >= 0) return refused;

    // Static, so that a run ended by exit (an input error, storage that
    // cannot be had) still releases them and removes their temporary files.
    static dornel::report::OutputFile table, record_file;
    static dornel::report::RunRecord record;
    if (!options.results_path.empty()) {
        if (!open_outputs(options.results_path, &table, &record_file)) return 1;
        // The inputs as the run is about to read them.
        if (record_file.is_open())
            record.inputs = {dornel::report::describe_file("readin.par"),
                             dornel::report::describe_file("readin.ped")};
    }

    dornel::StageClock clock;
    dornel::Dataset data;
    read_input(&data);
    clock.mark("read", 0.0);

    // The blocks of --perm-within, checked before anything is written.
    std::vector<int> blocks;
    if (options.perm_within_covariate > data.ncov) {
        const std::string message = "--perm-within " + options.perm_within + ": the data have " +
                                    std::to_string(data.ncov) + " covariates";
        return dornel::refuse_run_option(message.c_str());
    }
    if (options.perm_within_covariate > 0)
        blocks = dornel::exchangeability_blocks(data.covariates[options.perm_within_covariate - 1],
                                                nullptr);
    if (options.trait_transform == dornel::TraitTransform::rint)
        data.trait = dornel::rank_inverse_normal(data.trait);

    const int threads = dornel::analysis_threads();
    dornel::RunResults run = dornel::run_analysis(data, threads, &clock);
    run.trait_transform = options.trait_transform;
    dornel::report::write_report(run);
    if (options.permutations > 0) {
        fflush(stdout);
        dornel::PermutationSettings settings;
        settings.max_permutations = options.permutations;
        settings.stop_exceedances = options.perm_stop;
        if (options.seed_given) settings.seed = options.seed;
        settings.null_model = options.null_model;
        settings.resampling = options.resampling;
        settings.perm_within = options.perm_within;
        settings.trait_transform = options.trait_transform;
        run.permutation = dornel::permutation_test(data, run, settings, blocks, threads);
        clock.mark("permutations", 0.0);
    }
    warn_unreliable_designs(data, dornel::decisions_of(run));
    if (!options.results_path.empty()) warn_table_statistics(run, blocks);
    int status = 0;
    if (table.is_open()) {
        // The report first, should the table go to the same stream.
        fflush(stdout);
        std::string error;
        if (!dornel::report::write_results_table(run, &table, &error)) {
            fprintf(stderr, "DORNELsnp_RV: %s\n", error.c_str());
            status = 1;
        } else if (record_file.is_open()) {
            record.program = "DORNELsnp_RV";
            record.version = DORNEL_VERSION;
            record.arguments.assign(argv + 1, argv + argc);
            record.directory = working_folder();
            record.started = started;
            record.finished = time(nullptr);
            record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                           clock_started).count();
            record.threads = dornel::threads_in_use(threads);
            record.table.name = options.results_path;
            record.table.read = true;
            record.table.bytes = table.bytes_written();
            record.table.sha256 = table.sha256();
            if (!record_file.commit(dornel::report::run_record_text(record), &error)) {
                fprintf(stderr, "DORNELsnp_RV: %s\n", error.c_str());
                status = 1;
            }
        }
    }
    clock.mark("report", 0.0);
    const int closed = finish_report();
    return status != 0 ? status : closed;
}
