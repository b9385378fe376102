/*
 * engine.h - the analysis run over the column store.
 *
 * run_analysis computes every result of the run (CV screening, RV scan,
 * final model, the joint test of the burden terms) for the data set and
 * prints nothing; the report written from them is byte for byte the one
 * the straightforward row-pointer analyses (CVs, RRVs) print.
 */
#ifndef ENGINE_ENGINE_H
#define ENGINE_ENGINE_H

#include "dataset.h"
#include "run_results.h"
#include "stage_times.h"
#include "thread_rule.h"  // analysis_threads(), threads_in_use(): the threads of a run

namespace dornel {

// Computes every result of the run on `threads` threads; marks the stages
// cv, rv and final on *clock when one is given (stage_times.h).  Touches no
// state but its own, so that runs on other data sets may go on beside it.
RunResults run_analysis(const Dataset &data, int threads, StageClock *clock = nullptr);

}  // namespace dornel

#endif  // ENGINE_ENGINE_H
