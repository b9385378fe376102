/*
 * thread_rule.cpp - the number of threads of a run (thread_rule.h).
 */
#include "thread_rule.h"

#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace dornel {

int affinity_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

int analysis_threads() {
    const char *setting = getenv("OMP_NUM_THREADS");
    if (setting != nullptr) {
        char *end = nullptr;
        const long n = strtol(setting, &end, 10);
        if (end != setting && n > 0 && n <= 4096) return (int)n;
    }
    return affinity_cpus();
}

int worker_count(int threads, size_t units) {
    return (int)std::max<size_t>(1, std::min<size_t>((size_t)std::max(threads, 1), units));
}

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

}  // namespace dornel
