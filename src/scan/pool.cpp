/*
 * pool.cpp - the worker threads of a scan (scan.h).
 *
 * Every thread of the pool is free, running a job, or lent to a job that
 * runs its own threads (the engine's run or permutations of one set).  A
 * queued job waits for a free thread.  A job may borrow free threads only
 * once the last job has been submitted and none waits, so that lending
 * never holds up the sets still to come and the last sets of a scan spread
 * over the threads that are left; and only one job at a time, since the
 * process runs the workers of one call at a time on its threads
 * (thread_rule.h): a second loan would lie idle.
 */
#include <system_error>

#include "scan.h"

namespace dornel {
namespace scan {

Pool::Pool(int threads) {
    for (int t = 0; t < threads; t++) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break;  // a smaller pool
        }
    }
    std::lock_guard<std::mutex> hold(lock_);
    threads_ = (int)workers_.size();
    free_ += threads_;
    wake_.notify_all();
}

Pool::~Pool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

void Pool::submit(std::function<void()> job) {
    if (workers_.empty()) {  // no thread could be started
        job();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(std::move(job));
        unfinished_++;
    }
    wake_.notify_all();
}

size_t Pool::unfinished() const {
    std::lock_guard<std::mutex> hold(lock_);
    return unfinished_;
}

void Pool::last_job_submitted() {
    std::lock_guard<std::mutex> hold(lock_);
    last_submitted_ = true;
}

int Pool::borrow(int wanted) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!last_submitted_ || !queue_.empty() || wanted <= 0) return 0;
    // The job that holds the loan may add to it; no other job gets one.
    if (lent_ > 0 && loan_holder_ != std::this_thread::get_id()) return 0;
    const int count = wanted < free_ ? wanted : free_;
    free_ -= count;
    lent_ += count;
    if (count > 0) loan_holder_ = std::this_thread::get_id();
    return count;
}

void Pool::give_back(int count) {
    if (count <= 0) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        free_ += count;
        lent_ -= count;
        if (lent_ == 0) loan_holder_ = std::thread::id();
    }
    wake_.notify_all();
}

void Pool::work() {
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        wake_.wait(hold, [this] { return (!queue_.empty() && free_ > 0) || (stopping_ && queue_.empty()); });
        if (queue_.empty()) return;  // stopping, nothing left
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        free_--;
        hold.unlock();
        job();
        job = nullptr;  // what it captured goes before the next job
        hold.lock();
        free_++;
        unfinished_--;
        wake_.notify_all();
    }
}

}  // namespace scan
}  // namespace dornel
