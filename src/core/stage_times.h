/*
 * stage_times.h - optional stage timings of a run, on standard error.
 *
 * With the environment variable DORNEL_STAGE_TIMES set to 1, each mark
 * writes one line to standard error:
 *   stage NAME seconds S peak_rss_kb K pairs P
 * with the seconds since the previous mark of the same clock (the first
 * since the program started), the peak resident set so far and the
 * multiply-add pairs that the stage counted (0 where it does not count
 * them).  Without the variable nothing is written.  Standard output is
 * never touched.
 */
#ifndef CORE_STAGE_TIMES_H
#define CORE_STAGE_TIMES_H

#include <chrono>

namespace dornel {

// The clock of one run: each run (a program's, or one set's of many run
// side by side) owns its own, so that runs on several threads share no
// mark.  Starts at the program's start.
class StageClock {
  public:
    StageClock();
    void mark(const char *name, double pairs);

  private:
    std::chrono::steady_clock::time_point last_;
};

}  // namespace dornel

// A mark on the clock of the program's single run, for the drivers of the
// straightforward reference program, which runs once on one thread.
void stage_mark(const char *name, double pairs);

#endif /* CORE_STAGE_TIMES_H */
