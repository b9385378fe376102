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
#include "thread_rule.h"  // analysis_threads(), threads_in_use(): the threads of a run

namespace dornel {

RunResults run_analysis(const Dataset &data, int threads);

}  // namespace dornel

#endif  // ENGINE_ENGINE_H
