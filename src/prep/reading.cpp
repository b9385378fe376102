// The tool's side of the genotype reading: the library's settings from the
// options, with the interrupt check between records, and the progress line
// on a terminal.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "prep.h"

namespace prep {

namespace {

bool progress_shown = false;
double last_progress = 0.0;

double now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

}  // namespace

void show_progress(const std::string &chrom, int64_t pos, int64_t records) {
    static const bool tty = isatty(STDERR_FILENO) != 0;
    if (!tty) return;
    const double t = now_seconds();
    if (t - last_progress < 0.5) return;
    last_progress = t;
    progress_shown = true;
    fprintf(stderr, "\rdornel-prep: %lld records read, at %s:%lld   ", (long long)records,
            chrom.c_str(), (long long)pos);
}

void end_progress() {
    if (progress_shown) fprintf(stderr, "\r%60s\r", "");
    progress_shown = false;
}

Settings genotype_settings(const Options &opt) {
    Settings settings;
    settings.cv_maf = opt.cv_maf;
    settings.rv_maf = opt.rv_maf;
    settings.missing = opt.missing;
    settings.missing_codes = MissingCodes{opt.missing_codes_given, opt.missing_codes};
    settings.dosage = opt.dosage;
    settings.haploid_alt = opt.haploid_alt;
    settings.poll = check_interrupted;
    settings.progress = show_progress;
    return settings;
}

}  // namespace prep
