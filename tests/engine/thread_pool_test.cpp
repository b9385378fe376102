// The worker threads: every worker of a call runs exactly once, on at most
// one thread per CPU of the affinity mask, and the threads of one call are
// those of the next (the permutation test calls once per block, and
// OMP_NUM_THREADS may ask for far more workers than there are CPUs).
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_internal.h"

namespace {

using dornel::engine::run_workers;

int affinity_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

// Threads that have run a worker, counted once each: a thread-local flag
// is fresh on every new thread, so a thread started anew for a later call
// counts again even where the system reuses its identifier.
std::atomic<int> threads_seen{0};
thread_local bool seen_here = false;

void note_thread() {
    if (!seen_here) {
        seen_here = true;
        threads_seen++;
    }
}

TEST(WorkerPool, ManyWorkersRunOnceEachOnAtMostOneThreadPerCpu) {
    const int cpus = affinity_cpus();
    const int workers = 1000;
    for (int call = 0; call < 40; call++) {
        std::vector<std::atomic<int>> runs(workers);
        run_workers(workers, [&](int w) {
            note_thread();
            runs[w]++;
            // Long enough for the other threads to take part.
            volatile double x = 0.0;
            for (int k = 0; k < 2000; k++) x = x + k;
        });
        for (int w = 0; w < workers; w++) ASSERT_EQ(runs[w].load(), 1) << "call " << call;
    }
    // The calling thread and the pool's: at most one per CPU over all 40
    // calls, where threads started per call would count 999 per call.
    EXPECT_GE(threads_seen.load(), 1);
    EXPECT_LE(threads_seen.load(), cpus);
}

TEST(WorkerPool, NestedAndConcurrentCallsRunEveryWorker) {
    // A worker that calls in again runs the inner workers itself.
    std::atomic<int> inner{0};
    run_workers(8, [&](int) { run_workers(5, [&](int) { inner++; }); });
    EXPECT_EQ(inner.load(), 40);

    // Two threads calling at once: both calls complete, each worker once.
    std::vector<std::atomic<int>> a(300), b(300);
    std::thread other([&] { run_workers(300, [&](int w) { a[w]++; }); });
    run_workers(300, [&](int w) { b[w]++; });
    other.join();
    for (int w = 0; w < 300; w++) {
        EXPECT_EQ(a[w].load(), 1);
        EXPECT_EQ(b[w].load(), 1);
    }
}

TEST(WorkerPool, ExceptionOfAWorkerReachesTheCaller) {
    std::atomic<int> runs{0};
    EXPECT_THROW(run_workers(50,
                             [&](int w) {
                                 runs++;
                                 if (w == 17) throw std::runtime_error("worker 17");
                             }),
                 std::runtime_error);
    // Every worker ran all the same, and the pool serves the next call.
    EXPECT_EQ(runs.load(), 50);
    std::atomic<int> after{0};
    run_workers(50, [&](int) { after++; });
    EXPECT_EQ(after.load(), 50);
}

}  // namespace
