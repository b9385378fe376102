/*
 * thread_rule.cpp - the threads of a run (thread_rule.h): how many there
 * are (OMP_NUM_THREADS, else the CPUs of the affinity mask) and running a
 * function once per worker.
 *
 * The workers of every call run on one pool of threads, started when
 * first needed and kept until the process ends, with at most one thread
 * per CPU of the affinity mask: a run asked for more workers than CPUs
 * (OMP_NUM_THREADS=1000) hands the workers' indices out to the threads it
 * has, and a permutation test does not start its threads anew for each
 * block of permutations.
 */
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "thread_rule.h"

namespace dornel {

int affinity_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

namespace {

// True on the pool's own threads: a call made from inside a worker runs
// its workers on the calling thread, the pool being busy with the outer call.
thread_local bool on_pool_thread = false;

// Threads that run the workers of one call at a time.  The caller takes
// part: it claims worker indices like the pool's threads, so that a call
// whose threads could not all be started still runs every worker.
class WorkerPool {
  public:
    explicit WorkerPool(int limit) : limit_(std::max(limit, 1)) {}

    // Stops and joins the threads when no call is running; returns false,
    // leaving them, when one is (a process that ends from inside a worker).
    bool stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (busy_) return false;
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
        return true;
    }

    void run(int workers, const std::function<void(int)> &work) {
        std::unique_lock<std::mutex> call(call_mutex_, std::try_to_lock);
        if (on_pool_thread || !call.owns_lock() || workers <= 1) {
            // Nested, or another thread's call is running: every worker
            // here.  Each worker's results are its own.
            for (int w = 0; w < workers; w++) work(w);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        start_threads(std::min(workers, limit_) - 1);
        job_ = &work;
        job_workers_ = workers;
        next_ = 0;
        finished_ = 0;
        error_ = nullptr;
        busy_ = true;
        generation_++;
        wake_.notify_all();
        take_workers(lock);
        done_.wait(lock, [&] { return finished_ == job_workers_; });
        job_ = nullptr;
        busy_ = false;
        const std::exception_ptr error = error_;
        error_ = nullptr;
        lock.unlock();
        if (error) std::rethrow_exception(error);
    }

  private:
    // Starts threads up to `wanted`; a thread that cannot be started leaves
    // its share to the others.  Called with mutex_ held.
    void start_threads(int wanted) {
        while ((int)threads_.size() < wanted) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error &) {
                return;
            }
        }
    }

    // Runs unclaimed workers of the current call until none is left.
    // Called with mutex_ held; releases it while a worker runs.
    void take_workers(std::unique_lock<std::mutex> &lock) {
        const std::function<void(int)> *work = job_;
        while (job_ == work && next_ < job_workers_) {
            const int w = next_++;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*work)(w);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error && !error_) error_ = error;
            if (++finished_ == job_workers_) done_.notify_all();
        }
    }

    void serve() {
        on_pool_thread = true;
        std::unique_lock<std::mutex> lock(mutex_);
        unsigned long seen = generation_;
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (job_ != nullptr) take_workers(lock);
        }
    }

    const int limit_;
    std::mutex call_mutex_;  // one call at a time
    std::mutex mutex_;       // everything below
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)> *job_ = nullptr;
    int job_workers_ = 0, next_ = 0, finished_ = 0;
    unsigned long generation_ = 0;
    bool busy_ = false, stopping_ = false;
    std::exception_ptr error_;
};

// The pool lives on the heap so that a process ending while a call runs
// (exit from inside a worker) never destroys it under its threads; at a
// normal end the threads are joined and the pool is released.
class PoolOwner {
  public:
    WorkerPool *pool = new WorkerPool(affinity_cpus());
    ~PoolOwner() {
        if (pool->stop()) delete pool;
    }
};

WorkerPool &worker_pool() {
    static PoolOwner owner;
    return *owner.pool;
}

}  // namespace

int analysis_threads() {
    const char *setting = getenv("OMP_NUM_THREADS");
    if (setting != nullptr) {
        char *end = nullptr;
        const long n = strtol(setting, &end, 10);
        if (end != setting && n > 0 && n <= 4096) return (int)n;
    }
    return affinity_cpus();
}

int threads_in_use(int threads) { return std::max(1, std::min(threads, affinity_cpus())); }

void run_workers(int workers, const std::function<void(int)> &work) {
    worker_pool().run(workers, work);
}

int worker_count(int threads, size_t units) {
    return (int)std::max<size_t>(1, std::min<size_t>((size_t)std::max(threads, 1), units));
}

}  // namespace dornel
