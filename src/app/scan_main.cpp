/*
 * scan_main.cpp - dornel-scan: every set of variants of a genotype file
 * analysed in one pass, without a folder per set.
 *
 * The run: options; the sets (a set list, a BED file or one region), kept
 * to those that start in --chunk; the genotype file's header, the
 * phenotype table and the sample matching, each stopping the run with
 * dornel-prep's message on a fault; then the scan (scan.h), which reads the
 * genotypes once and analyses the sets on a pool of threads; then the
 * outputs, each written whole or not at all, only once every set is done:
 *   PREFIX.results.tsv.gz  every row of every set (scan_tables.h)
 *   PREFIX.sets.tsv        one line per set, in the order of the set file
 *   PREFIX.log             what ran, on what, and what came of it
 * and, with --write-inputs DIR, each set's input files as dornel-prep
 * writes them.  A summary goes to standard error, with a progress line on
 * a terminal (or with --progress).
 */
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gene_test_notes.h"
#include "prep.h"
#include "scan.h"
#include "scan_options.h"
#include "output_file.h"
#include "scan_tables.h"

#ifndef DORNEL_VERSION
#define DORNEL_VERSION "unknown"
#endif

using namespace dornel;

namespace {

// Thrown by the reader's poll when a signal has arrived, so that the scan
// stops its threads before the run ends.
struct Interrupted {};

std::string local_time() {
    const time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &parts);
    return text;
}

std::string quoted(const std::string &arg) {
    if (!arg.empty() && arg.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789-_.,/:=+@%") == std::string::npos)
        return arg;
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string file_line(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "  " + path + "\n";
    return "  " + path + " (" + std::to_string((long long)st.st_size) + " bytes)\n";
}

// Where a set starts, for --chunk: a set list's CHROM and POS, a region's
// (a BED line's) start + 1.
int64_t set_start(const genotypes::SetDef &set) { return set.by_id ? set.list_pos : set.beg; }

// The progress line: sets done of all, the rate and the time left.
class Progress {
  public:
    Progress(size_t total, bool asked)
        : total_(total), terminal_(isatty(STDERR_FILENO) != 0), shown_(terminal_ || asked),
          start_(std::chrono::steady_clock::now()) {}

    void update(size_t done) {
        if (!shown_) return;
        const double seconds = elapsed();
        if (done < total_ && seconds - last_ < (terminal_ ? 0.5 : 5.0)) return;
        last_ = seconds;
        const double rate = seconds > 0.0 ? (double)done / seconds : 0.0;
        const double left = rate > 0.0 ? (double)(total_ - done) / rate : 0.0;
        fprintf(stderr, "%sdornel-scan: %zu of %zu sets, %.1f sets/s, %.0f s left%s",
                terminal_ ? "\r" : "", done, total_, rate, left, terminal_ ? "   " : "\n");
        written_ = true;
    }
    void end() {
        if (terminal_ && written_) fprintf(stderr, "\r%70s\r", "");
        written_ = false;
    }
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    size_t total_;
    bool terminal_, shown_;
    std::chrono::steady_clock::time_point start_;
    double last_ = -1e9;
    bool written_ = false;
};

int count_status(const genotypes::SampleMatch &samples, genotypes::SampleStatus status) {
    int n = 0;
    for (genotypes::SampleStatus s : samples.status) n += s == status;
    return n;
}

// Prepares an output before the work (output_file.h); a destination that
// cannot be written ends the run before any input is read.
void open_output(report::OutputFile *file, const std::string &path) {
    std::string error;
    if (!file->open(path, &error)) prep::fail("%s", error.c_str());
}

// Writes an output whole; a failure ends the run (nothing of that file is
// left, the files written before it stay).
void commit_output(report::OutputFile *file, const std::string &text) {
    std::string error;
    if (!file->commit(text, &error)) prep::fail("%s", error.c_str());
}

int run(int argc, char **argv) {
    const ScanOptions opt = parse_scan_options(argc, argv);
    const prep::Options &in = opt.input;
    const std::string started = local_time();
    const Progress timer(0, false);
    // The outputs are made ready before any input is read (their temporary
    // files go when the run fails), and written once every set is done.
    const std::string results_path = opt.prefix + ".results.tsv.gz";
    const std::string sets_path = opt.prefix + ".sets.tsv";
    const std::string log_path = opt.prefix + ".log";
    report::OutputFile results_file, sets_file, log_file;
    open_output(&results_file, results_path);
    open_output(&sets_file, sets_path);
    open_output(&log_file, log_path);
    std::unique_ptr<prep::OutputFolder> inputs_folder;
    if (!in.out.empty()) inputs_folder.reset(new prep::OutputFolder(prep::check_output_folder(in.out)));

    std::vector<genotypes::SetDef> all_sets;
    if (in.mode == genotypes::SetMode::Region) {
        all_sets.push_back(genotypes::parse_region(in.sets));
        genotypes::SetDef &r = all_sets.back();
        r.name = r.chrom + "_" + std::to_string(r.beg) + "_" + std::to_string(r.end);
    } else if (in.mode == genotypes::SetMode::SetList) {
        all_sets = genotypes::read_set_list(in.sets);
    } else {
        all_sets = genotypes::read_regions(in.sets);
    }
    std::vector<genotypes::SetDef> sets;
    for (const genotypes::SetDef &s : all_sets)
        if (!opt.has_chunk || (s.chrom == opt.chunk_chrom && set_start(s) >= opt.chunk_beg &&
                               set_start(s) <= opt.chunk_end))
            sets.push_back(s);

    scan::ScanSettings settings;
    settings.genotypes = prep::genotype_settings(in);
    settings.genotypes.poll = [] {
        if (prep::interrupt_signal() != 0) throw Interrupted();
    };
    settings.genotypes.progress = nullptr;  // the scan's own progress line
    settings.threads = scan_threads(opt);
    settings.genotypes.threads = settings.threads;
    settings.analysis.permutations = opt.permutations;
    settings.analysis.perm_stop = opt.perm_stop;
    settings.analysis.seed = opt.seed;
    settings.analysis.null_model = opt.null_model;
    settings.analysis.resampling = opt.resampling;
    settings.analysis.perm_within = opt.perm_within;
    settings.analysis.perm_within_covariate = opt.perm_within_covariate;
    settings.analysis.trait_transform = opt.trait_transform;
    settings.keep_classification = !in.out.empty();

    const std::string &genotype_path = in.bfile.empty() ? in.vcf : in.bfile;
    const std::unique_ptr<genotypes::GenotypeSource> source =
        in.bfile.empty() ? genotypes::open_vcf(in.vcf, settings.genotypes)
                         : genotypes::open_bfile(in.bfile, settings.genotypes);
    const genotypes::PhenoTable table =
        genotypes::read_pheno(in.pheno, in.trait, in.covars, settings.genotypes.missing_codes,
                              opt.perm_within_covariate == 0 ? opt.perm_within : std::string());
    const genotypes::SampleMatch samples =
        genotypes::match_samples(source->sample_ids(), genotype_path, table);
    std::string log_warnings;
    if (samples.candidates.empty()) {
        prep::warn("no sample has both a trait value and every covariate");
        log_warnings += "  no sample has both a trait value and every covariate\n";
    }
    const genotypes::Phenotypes phenotypes = genotypes::candidate_phenotypes(table, samples);

    prep::catch_interrupts();
    std::unique_ptr<prep::Output> inputs;
    if (inputs_folder) inputs.reset(new prep::Output(in, *inputs_folder, sets));

    const size_t nsets = sets.size();
    std::vector<std::string> rows(nsets), lines(nsets), statuses(nsets);
    std::vector<std::vector<std::string>> warnings(nsets), notes(nsets);
    std::vector<std::string> prep_lines(nsets);
    size_t done = 0;
    Progress progress(nsets, opt.progress);
    scan::ScanTotals totals;
    try {
        // A chunk without sets reads no genotypes (the file is checked as far
        // as its header).
        if (nsets > 0) totals = scan::run_scan(
            *source, sets, in.mode, samples, phenotypes, settings, [&](scan::FinishedSet &&f) {
                if (prep::interrupt_signal() != 0) throw Interrupted();
                const size_t k = f.index;
                rows[k] = std::move(f.result_rows);
                lines[k] = std::move(f.set_row);
                statuses[k] = f.outcome.status;
                warnings[k] = std::move(f.outcome.warnings);
                notes[k] = gene_test_notes(f.outcome.run.gene_tests);
                if (inputs) {
                    inputs->write_set(k, *f.classification, samples, table);
                    prep_lines[k] = prep::sets_table_line(
                        f.outcome.name, f.outcome.nind, f.outcome.ncov, f.outcome.ncv,
                        f.outcome.nrv, f.outcome.status, f.classification->not_found);
                }
                progress.update(++done);
            });
    } catch (const Interrupted &) {
        progress.end();
        prep::check_interrupted();
    }
    progress.end();
    prep::check_interrupted();

    // The outputs, once every set is done.
    size_t analysed = 0, bytes = 0;
    for (size_t k = 0; k < nsets; k++) {
        analysed += statuses[k] == "ok";
        bytes += rows[k].size();
    }
    std::string text = report::scan_results_header();
    text.reserve(text.size() + bytes);
    for (std::string &r : rows) {
        text += r;
        std::string().swap(r);
    }
    commit_output(&results_file, text);
    text = report::scan_sets_header();
    for (const std::string &line : lines) text += line;
    commit_output(&sets_file, text);
    std::string().swap(text);

    // The summary, on standard error and in the log.
    std::string summary;
    auto note = [&](const std::string &line) {
        prep::note("%s", line.c_str());
        summary += line + "\n";
    };
    note("samples: " + std::to_string(samples.vcf_ids.size()) + " in " + genotype_path + ", " +
         std::to_string(table.ids.size()) + " in " + in.pheno + "; " +
         std::to_string(samples.candidates.size()) +
         " with trait and covariates; left out: " +
         std::to_string(count_status(samples, genotypes::SampleStatus::NotInTable)) +
         " not in the table, " +
         std::to_string(count_status(samples, genotypes::SampleStatus::MissingTrait)) +
         " missing trait, " +
         std::to_string(count_status(samples, genotypes::SampleStatus::MissingCovariate)) +
         " missing covariate; " + std::to_string(samples.table_only) +
         " table rows not in the genotype file");
    note("records: " + std::to_string((long long)totals.counts.records) + " read" +
         (totals.counts.by_index ? " by index queries" : "") + ", " +
         std::to_string((long long)totals.counts.in_sets) + " in the sets");
    if (totals.counts.in_sets > 0) {
        const double genotypes =
            (double)totals.counts.in_sets * (double)samples.vcf_ids.size();
        char text[160];
        snprintf(text, sizeof text,
                 "reading: %.2f s of CPU on the reading thread, %.1f ns per genotype of the "
                 "records in the sets",
                 totals.reader_cpu_seconds, 1e9 * totals.reader_cpu_seconds / genotypes);
        note(text);
    }
    if (totals.counts.multiallelic > 0)
        note("skipped " + std::to_string((long long)totals.counts.multiallelic) +
             " records with more than one ALT allele; split them with bcftools norm -m- to "
             "use them");
    std::map<std::string, size_t> by_status;
    size_t warned = 0;
    for (size_t k = 0; k < nsets; k++) {
        by_status[statuses[k]]++;
        warned += !warnings[k].empty();
    }
    std::string status_text;
    for (const auto &entry : by_status)
        if (entry.first != "ok")
            status_text += "; " + std::to_string(entry.second) + " " + entry.first;
    note("sets: " + std::to_string(nsets) +
         (opt.has_chunk ? " (of " + std::to_string(all_sets.size()) + " in " + in.sets +
                              ", those starting in " + opt.chunk_text + ")"
                        : "") +
         ", " + std::to_string(analysed) + " analysed (ok)" + status_text);
    if (warned > 0)
        note(std::to_string(warned) + " sets with design warnings (see " + log_path + " and " +
             sets_path + ")");
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.1f", timer.elapsed());
    note("written: " + results_path + ", " + sets_path + ", " + log_path +
         (in.out.empty() ? "" : ", and the input files of each set in " + in.out) + " (" +
         std::to_string(settings.threads) + " threads, " + seconds + " s)");
    for (size_t k = 0; k < nsets; k++)
        for (const std::string &w : warnings[k]) log_warnings += "  " + sets[k].name + ": " + w + "\n";
    // The gene tests' notes, as DORNELsnp_RV prints them for the set.
    std::string log_notes;
    for (size_t k = 0; k < nsets; k++)
        for (const std::string &n : notes[k]) log_notes += "  " + sets[k].name + ": " + n + "\n";

    std::string command = "dornel-scan";
    for (int i = 1; i < argc; i++) command += " " + quoted(argv[i]);
    std::string files = file_line(in.pheno) + (in.mode == genotypes::SetMode::Region
                                                   ? std::string()
                                                   : file_line(in.sets));
    if (in.bfile.empty())
        files = file_line(in.vcf) + files;
    else
        files = file_line(in.bfile + ".bed") + file_line(in.bfile + ".bim") +
                file_line(in.bfile + ".fam") + files;
    const std::string log = "dornel-scan " DORNEL_VERSION "\n"
                            "command line: " + command + "\n"
                            "start: " + started + "\n"
                            "threads: " + std::to_string(settings.threads) + "\n"
                            "input files:\n" + files + summary +
                            "warnings:" + (log_warnings.empty() ? " none\n" : "\n" + log_warnings) +
                            "notes:" + (log_notes.empty() ? " none\n" : "\n" + log_notes) +
                            "end: " + local_time() + "\n";
    commit_output(&log_file, log);

    if (inputs) {
        std::string sets_table;
        if (in.mode != genotypes::SetMode::Region) {
            sets_table = prep::kSetsTableHeader;
            for (const std::string &line : prep_lines) sets_table += line;
        }
        inputs->commit(sets_table);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const genotypes::GenotypeError &error) {
        prep::fail("%s", error.what());
    }
}
