/*
 * threads.cpp - the worker threads of the run: how many there are
 * (OMP_NUM_THREADS, else the CPUs of the affinity mask), running a
 * function once per worker, and splitting a list of units of work into
 * contiguous ranges of about equal cost.  Workers take whole units; no sum
 * is split between them, so the report does not depend on their number.
 */
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine.h"
#include "engine_internal.h"

namespace dornel {

int analysis_threads() {
    const char *setting = getenv("OMP_NUM_THREADS");
    if (setting != nullptr) {
        char *end = nullptr;
        const long n = strtol(setting, &end, 10);
        if (end != setting && n > 0 && n <= 4096) return (int)n;
    }
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

namespace engine {

void run_workers(int workers, const std::function<void(int)> &work) {
    std::vector<std::thread> pool;
    std::vector<int> inline_workers(1, 0);
    for (int w = 1; w < workers; w++) {
        try {
            pool.emplace_back(work, w);
        } catch (const std::system_error &) {
            inline_workers.push_back(w);
        }
    }
    for (int w : inline_workers) work(w);
    for (std::thread &t : pool) t.join();
}

std::vector<int> split_by_cost(const std::vector<double> &cost, int workers) {
    const int n = (int)cost.size();
    double total = 0.0;
    for (double c : cost) total += c;
    std::vector<int> bounds(workers + 1, n);
    bounds[0] = 0;
    double acc = 0.0;
    int w = 1;
    for (int u = 0; u < n && w < workers; u++) {
        acc += cost[u];
        while (w < workers && acc >= total * w / workers) bounds[w++] = u + 1;
    }
    return bounds;
}

int worker_count(int threads, size_t units) {
    return (int)std::max<size_t>(1, std::min<size_t>((size_t)std::max(threads, 1), units));
}

}  // namespace engine
}  // namespace dornel
