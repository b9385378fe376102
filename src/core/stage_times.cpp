/*
 * stage_times.cpp - optional stage timings of a run, on standard error.
 */
#include "stage_times.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Set when the program starts, so that the first stage includes start-up.
const Clock::time_point program_start = Clock::now();
Clock::time_point last_mark = program_start;

bool enabled() {
    const char *setting = getenv("DORNEL_STAGE_TIMES");
    return setting != nullptr && strcmp(setting, "1") == 0;
}

}  // namespace

void stage_mark(const char *name, double pairs) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - last_mark).count();
    last_mark = now;
    if (!enabled()) return;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    fprintf(stderr, "stage %s seconds %.6f peak_rss_kb %ld pairs %.0f\n", name, seconds,
            usage.ru_maxrss, pairs);
}
