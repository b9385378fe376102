/*
 * scan_run.cpp - the scan of a chunk of sets: one reader, a pool of
 * workers, and the hand-over of each finished set (scan.h).
 *
 * The reader (the caller's thread) hands each complete set to the pool and,
 * between sets, passes the sets the workers have finished to the caller.
 * At most max_pending sets are read and not yet finished: the reader waits
 * for the workers beyond that, so that memory is bounded by the largest
 * sets times the threads, not by the number of sets.  A set without
 * records is finished after the reading, when the file has shown which
 * chromosomes it lacks.  After a fault (an input error, an exception of
 * the caller) the sets not yet started are skipped, the running ones end,
 * and the fault is thrown again.
 */
#include <time.h>

#include <atomic>
#include <exception>
#include <new>

#include "scan.h"
#include "scan_tables.h"

namespace dornel {
namespace scan {

namespace {

// The sets the workers have finished, for the reader to pass on.
struct Finished {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<FinishedSet> sets;
    std::exception_ptr fault;  // of a worker
    size_t running = 0;        // handed to the pool and not yet in `sets`
};

double thread_cpu_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The tables' texts of a finished set.
void make_rows(FinishedSet *f) {
    f->result_rows = report::scan_result_rows(f->outcome);
    f->set_row = report::scan_set_row(f->outcome);
}

SetOutcome unanalysed(const genotypes::SetDef &def, const std::string &status, int ncov) {
    SetOutcome out;
    out.name = def.name;
    out.chrom = def.chrom;
    out.ncov = ncov;
    out.status = status;
    return out;
}

}  // namespace

ScanTotals run_scan(genotypes::GenotypeSource &source,
                    const std::vector<genotypes::SetDef> &sets, genotypes::SetMode mode,
                    const genotypes::SampleMatch &samples,
                    const genotypes::Phenotypes &phenotypes, const ScanSettings &settings,
                    const std::function<void(FinishedSet &&)> &on_finished) {
    const CohortColumns cohort = cohort_columns(phenotypes);
    const size_t ncandidates = samples.candidates.size();
    const int ncov = (int)phenotypes.covariates.size();
    const int threads = settings.threads > 0 ? settings.threads : 1;
    const size_t max_pending =
        settings.max_pending > 0 ? settings.max_pending : (size_t)threads * 4;

    Finished finished;
    std::atomic<bool> cancelled(false);
    std::vector<FinishedSet> without_records;
    std::exception_ptr fault;
    ScanTotals totals;
    totals.sets = sets.size();

    // Passes on what the workers finished; with `room`, first waits until
    // fewer than `room` sets are running.
    auto pass_on = [&](size_t room) {
        while (true) {
            std::deque<FinishedSet> ready;
            {
                std::unique_lock<std::mutex> hold(finished.lock);
                finished.ready.wait(hold, [&] {
                    return !finished.sets.empty() || finished.running < room;
                });
                ready.swap(finished.sets);
                if (finished.fault && !fault) fault = finished.fault;
            }
            for (FinishedSet &f : ready)
                if (!fault) on_finished(std::move(f));
            std::lock_guard<std::mutex> hold(finished.lock);
            if (finished.sets.empty() && finished.running < room) return;
        }
    };

    {
        Pool pool(threads);
        std::vector<char> absent;
        const double cpu_start = thread_cpu_seconds();
        try {
            source.read_sets(
                sets, samples.candidates, mode,
                [&](size_t k, genotypes::SetRecords records) {
                    pass_on(max_pending);
                    if (records.records.empty()) {  // finished after the reading
                        FinishedSet f;
                        f.index = k;
                        genotypes::SetResult set = genotypes::classify_set(
                            std::move(records), ncandidates, ncov, settings.genotypes);
                        f.outcome = analyse_set(sets[k], mode, set, cohort, ncov,
                                                settings.analysis, nullptr);
                        if (settings.keep_classification)
                            f.classification.reset(new genotypes::SetResult(std::move(set)));
                        without_records.push_back(std::move(f));
                        return;
                    }
                    {
                        std::lock_guard<std::mutex> hold(finished.lock);
                        finished.running++;
                    }
                    auto shared = std::make_shared<genotypes::SetRecords>(std::move(records));
                    pool.submit([&, k, shared] {
                        FinishedSet f;
                        f.index = k;
                        try {
                            if (!cancelled) {
                                genotypes::SetResult set = genotypes::classify_set(
                                    std::move(*shared), ncandidates, ncov, settings.genotypes);
                                f.outcome = analyse_set(sets[k], mode, set, cohort, ncov,
                                                        settings.analysis, &pool);
                                make_rows(&f);
                                if (settings.keep_classification)
                                    f.classification.reset(
                                        new genotypes::SetResult(std::move(set)));
                            }
                        } catch (const std::bad_alloc &) {
                            f.outcome = unanalysed(sets[k], "not enough memory to read the set",
                                                   ncov);
                            f.classification.reset();
                            try {
                                make_rows(&f);
                            } catch (...) {
                                std::lock_guard<std::mutex> hold(finished.lock);
                                if (!finished.fault) finished.fault = std::current_exception();
                            }
                        } catch (...) {
                            std::lock_guard<std::mutex> hold(finished.lock);
                            if (!finished.fault) finished.fault = std::current_exception();
                        }
                        std::lock_guard<std::mutex> hold(finished.lock);
                        if (!cancelled) finished.sets.push_back(std::move(f));
                        finished.running--;
                        finished.ready.notify_all();
                    });
                },
                &absent, &totals.counts);
        } catch (...) {
            fault = std::current_exception();
        }
        totals.reader_cpu_seconds = thread_cpu_seconds() - cpu_start;
        pool.last_job_submitted();
        try {
            if (fault) cancelled = true;
            pass_on(1);  // every running set
        } catch (...) {
            if (!fault) fault = std::current_exception();
            cancelled = true;
            std::unique_lock<std::mutex> hold(finished.lock);
            finished.ready.wait(hold, [&] { return finished.running == 0; });
        }
        if (!fault && finished.fault) fault = finished.fault;
        if (!fault) {
            try {
                for (FinishedSet &f : without_records) {
                    if (f.index < absent.size() && absent[f.index])
                        f.outcome.status =
                            "chromosome " + sets[f.index].chrom + " not in the VCF";
                    make_rows(&f);
                    on_finished(std::move(f));
                }
            } catch (...) {
                fault = std::current_exception();
            }
        }
    }
    if (fault) std::rethrow_exception(fault);
    return totals;
}

}  // namespace scan
}  // namespace dornel
