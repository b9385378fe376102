/*
 * report_writer.h - the documented report of a run, printed from its
 * results.
 */
#ifndef REPORT_REPORT_WRITER_H
#define REPORT_REPORT_WRITER_H

#include "run_results.h"

namespace dornel {
namespace report {

// Prints the whole report on standard output: the CV screening, the RV scan
// and the final model, each failed inversion's message where the fit that
// met it stands.  Write errors are left on the stream (the program's
// closing of standard output reports them).
void write_report(const RunResults &run);

}  // namespace report
}  // namespace dornel

#endif  // REPORT_REPORT_WRITER_H
