/*
 * scan.h - a scan of many sets of variants in one pass over the genotypes:
 * each set is classified by the rules of dornel-prep (the genotype
 * library's classify_set), turned into a data set that shares the cohort's
 * trait and covariates, and analysed on a pool of threads by the engine
 * with the permutation test of its burden terms.
 *
 * The pipeline, per chunk of sets:
 *   genotype source (one reader thread) -> SetRecords of a set as soon as it
 *   is complete -> a worker of the pool: classify_set, set_dataset,
 *   run_analysis, permutation_test, design_warnings -> SetOutcome and its
 *   rows (scan_tables.h) -> the caller, on the reader's thread, in the
 *   order the sets finish.
 * A set's result depends on its data, the settings and its seed alone,
 * never on the thread count, the other sets or the order they finish in.
 * Nothing here prints or ends the process: input faults are the genotype
 * library's GenotypeError, and a set that cannot be analysed (too few
 * samples, no room for it) gets that as its status.
 */
#ifndef SCAN_SCAN_H
#define SCAN_SCAN_H

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dataset.h"
#include "genotypes.h"
#include "permutation_settings.h"
#include "set_outcome.h"

namespace dornel {
namespace scan {

// ---------------------------------------------------------------- seeds

// The seed of a set's permutations: the first 60 bits of the SHA-256 of the
// text "SEED:NAME" (the digest's first eight bytes read big-endian, shifted
// right by 4), the rule of the gene-scan workflow, so that a set's
// permutations depend on the scan's seed and its own name alone.
uint64_t set_seed(uint64_t seed, const std::string &name);

// ---------------------------------------------------------------- settings

struct AnalysisSettings {
    long long permutations = 1000000;  // B; 0: no permutation test
    long long perm_stop = 10;          // R
    uint64_t seed = kDefaultPermutationSeed;  // of the scan; each set's from set_seed
    // The test's null model and resampling, and the trait's transform, as
    // DORNELsnp_RV takes them (permutation_settings.h); perm_within names
    // the blocks' column: covariate perm_within_covariate (from 1), or when
    // that is 0 the cohort's block keys (none: no blocks).
    NullModel null_model = NullModel::covariates_and_cvs;
    Resampling resampling = Resampling::permute;
    std::string perm_within;
    int perm_within_covariate = 0;
    TraitTransform trait_transform = TraitTransform::none;
};

// ---------------------------------------------------------------- one set

// The trait and the covariates of the candidate samples (in candidate
// order), held once and shared by the data set of every set.
struct CohortColumns {
    SharedColumn trait;
    std::vector<SharedColumn> covariates;
    SharedColumn block_keys;  // empty: no block column
};
CohortColumns cohort_columns(const genotypes::Phenotypes &phenotypes);

// The data set of a classified set, exactly as DORNELsnp_RV reads the files
// dornel-prep writes for it: its analysed samples' trait and covariates
// (the cohort's own columns when every candidate is analysed, else copies of
// those rows), and its CV and RV columns, each held as bytes when every
// value is a whole number from 0 to 255 and as doubles otherwise.
Dataset set_dataset(const genotypes::SetResult &set, const CohortColumns &cohort);

// The identities of the CV or the RV columns of a set, in column order.
std::vector<VariantIdentity> variant_identities(const genotypes::SetResult &set,
                                                genotypes::VariantKind kind);

// Where a set lies, as the gene-scan summary shows it: a BED line's chrom,
// start (0-based) and end; otherwise the set's chromosome and the first and
// last position of its records (unknown without records).
void set_place(const genotypes::SetDef &def, genotypes::SetMode mode,
               const genotypes::SetResult &set, SetOutcome *out);

// Threads a set may use beside its own: borrow(n) returns how many of n it
// may start now (0 or more; asked again, more may come), give_back returns
// them.
class ThreadLender {
  public:
    virtual ~ThreadLender() = default;
    virtual int borrow(int wanted) = 0;
    virtual void give_back(int count) = 0;
};

// The analysis of one classified set, as DORNELsnp_RV --results runs it on
// the set's files: the trait transform on the set's analysed samples, the
// engine's run, the permutation test with the set's seed (within the blocks
// of the covariate named), and the warnings; the set's status is its
// classification's, or why the analysis could not be made (no room for it).
// With a lender, the run and its permutations use the threads it lends.
SetOutcome analyse_set(const genotypes::SetDef &def, genotypes::SetMode mode,
                       const genotypes::SetResult &set, const CohortColumns &cohort, int ncov,
                       const AnalysisSettings &settings, ThreadLender *lender);

// ---------------------------------------------------------------- the pool

// Worker threads that run jobs in the order given, each job on one thread;
// once the last job is submitted, one job at a time may borrow the threads
// that are idle while no other job waits.
// A thread that cannot be started leaves the pool smaller; with none, jobs
// run on the caller's thread in submit().
class Pool : public ThreadLender {
  public:
    explicit Pool(int threads);
    ~Pool() override;  // runs the jobs still queued, then joins
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    void submit(std::function<void()> job);
    // No job follows: from now on idle threads may be lent.
    void last_job_submitted();
    int threads() const { return threads_; }
    // Jobs submitted and not yet finished.
    size_t unfinished() const;

    int borrow(int wanted) override;
    void give_back(int count) override;

  private:
    void work();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    int threads_ = 0;
    int free_ = 0;  // threads neither running a job nor lent
    int lent_ = 0;   // threads lent, all to one job
    std::thread::id loan_holder_;  // the thread of that job
    size_t unfinished_ = 0;
    bool last_submitted_ = false;
    bool stopping_ = false;
};

// ---------------------------------------------------------------- the scan

struct ScanSettings {
    genotypes::Settings genotypes;
    AnalysisSettings analysis;
    int threads = 1;
    // Most sets read but not yet analysed (their records held): bounds the
    // memory to about this many sets.  0: four per thread.
    size_t max_pending = 0;
    // Keep each set's classification for the caller (for writing its files).
    bool keep_classification = false;
};

// One finished set for the caller: its outcome, its rows of the scan's
// results table (scan_result_rows) and its line of the table of sets
// (scan_set_row), both made on the worker's thread, and, when asked for,
// its classification.
struct FinishedSet {
    size_t index = 0;
    SetOutcome outcome;
    std::string result_rows;
    std::string set_row;
    std::unique_ptr<genotypes::SetResult> classification;
};

struct ScanTotals {
    genotypes::ScanCounts counts;
    size_t sets = 0;
    // CPU seconds of the reading thread while it read (its hand-overs
    // included, its waits for the workers not).
    double reader_cpu_seconds = 0.0;
};

// Reads the sets from the source and analyses each; on_finished is called
// on the calling thread for every set, in the order the sets finish (also
// while the reading goes on: after each set the reader completes).  A set
// whose chromosome the file lacks is finished with the status dornel-prep
// gives it.  Throws genotypes::GenotypeError for an input fault, and
// rethrows whatever the source's hooks, on_finished or a worker threw,
// once the pool has stopped.
ScanTotals run_scan(genotypes::GenotypeSource &source,
                    const std::vector<genotypes::SetDef> &sets, genotypes::SetMode mode,
                    const genotypes::SampleMatch &samples,
                    const genotypes::Phenotypes &phenotypes, const ScanSettings &settings,
                    const std::function<void(FinishedSet &&)> &on_finished);

}  // namespace scan
}  // namespace dornel

#endif  // SCAN_SCAN_H
