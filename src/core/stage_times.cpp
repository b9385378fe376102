/*
 * stage_times.cpp - optional stage timings of a run, on standard error.
 */
#include "stage_times.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// Set when the program starts, so that the first stage includes start-up.
const Clock::time_point program_start = Clock::now();

bool enabled() {
    const char *setting = getenv("DORNEL_STAGE_TIMES");
    return setting != nullptr && strcmp(setting, "1") == 0;
}

}  // namespace

namespace dornel {

StageClock::StageClock() : last_(program_start) {}

void StageClock::mark(const char *name, double pairs) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    if (!enabled()) return;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    fprintf(stderr, "stage %s seconds %.6f peak_rss_kb %ld pairs %.0f\n", name, seconds,
            usage.ru_maxrss, pairs);
}

}  // namespace dornel

void stage_mark(const char *name, double pairs) {
    static dornel::StageClock program_clock;
    program_clock.mark(name, pairs);
}
