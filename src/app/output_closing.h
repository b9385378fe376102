/*
 * output_closing.h - the last step of a run: the report must have reached
 * standard output.
 */
#ifndef APP_OUTPUT_CLOSING_H
#define APP_OUTPUT_CLOSING_H

/* Ends the report: flushes and closes standard output and returns the exit
 * status of the run, 0 when the whole report was written.  When a write
 * failed (now or earlier in the run) it prints "cannot write the report:
 * <cause>" on standard error and in utility.log and returns 1. */
int finish_report();

#endif /* APP_OUTPUT_CLOSING_H */
