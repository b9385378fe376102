/*
 * engine.h - the analysis run over the column store.
 *
 * run_analysis prints the whole report (CV screening, RV scan, final
 * model) for the data set, byte for byte as the straightforward
 * row-pointer analyses (CVs, RRVs) print it, and returns what the run
 * decided.
 */
#ifndef ENGINE_ENGINE_H
#define ENGINE_ENGINE_H

#include "dataset.h"

namespace dornel {

// Threads for the run: OMP_NUM_THREADS when it is set to a positive whole
// number, else the CPUs in the process's affinity mask.
int analysis_threads();

AnalysisResult run_analysis(const Dataset &data, int threads);

}  // namespace dornel

#endif  // ENGINE_ENGINE_H
