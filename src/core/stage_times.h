/*
 * stage_times.h - optional stage timings of a run, on standard error.
 *
 * With the environment variable DORNEL_STAGE_TIMES set to 1, each call
 * writes one line to standard error:
 *   stage NAME seconds S peak_rss_kb K pairs P
 * with the seconds since the previous mark (the first since the program
 * started), the peak resident set so far and the multiply-add pairs that
 * the stage counted (0 where it does not count them).  Without the
 * variable nothing is written.  Standard output is never touched.
 */
#ifndef CORE_STAGE_TIMES_H
#define CORE_STAGE_TIMES_H

void stage_mark(const char *name, double pairs);

#endif /* CORE_STAGE_TIMES_H */
