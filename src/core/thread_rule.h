/*
 * thread_rule.h - how many threads a run uses: OMP_NUM_THREADS when it is
 * set to a whole number from 1 to 4096, else the CPUs in the process's
 * affinity mask.  One rule for the analysis, the resampling tests and the
 * readers (which take no more than the CPUs); and the one way their
 * workers are run.  No result depends on the number of threads.
 */
#ifndef CORE_THREAD_RULE_H
#define CORE_THREAD_RULE_H

#include <stddef.h>

#include <functional>

namespace dornel {

// The CPUs in the process's affinity mask (1 when it cannot be read).
int affinity_cpus();

// Threads for the run: OMP_NUM_THREADS when it is set to a positive whole
// number (at most 4096), else affinity_cpus().
int analysis_threads();

// The threads that a run on `threads` workers uses: at most one per CPU of
// the affinity mask, since the workers share one pool of threads.
int threads_in_use(int threads);

// Workers for `units` units of work: the threads, at most one per unit, at least one.
int worker_count(int threads, size_t units);

// Runs work(w) for w = 0 .. workers - 1 on the calling thread and the
// threads of the process's pool (started once, at most one per CPU), each
// index once; returns when all have run, rethrowing the first exception a
// worker threw.  A call from inside a worker, or while another thread's
// call runs, runs its workers on the calling thread: each worker's results
// are its own, so they do not depend on where it ran.
void run_workers(int workers, const std::function<void(int)> &work);

}  // namespace dornel

#endif  // CORE_THREAD_RULE_H
