// The parts of the scan library: the seed of a set, the pool and its lent
// threads, the data set of a classified set over the cohort's shared
// columns, and the analysis of one set, whose status takes a failure to
// find storage.
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "scan.h"

namespace {

namespace g = dornel::genotypes;
using dornel::scan::set_seed;

// Expected seeds computed with Python's hashlib:
//   int.from_bytes(hashlib.sha256(f"{seed}:{name}".encode()).digest()[:8], "big") >> 4
TEST(SetSeed, FirstSixtyBitsOfTheDigestOfSeedAndName) {
    struct Case {
        unsigned long long seed;
        const char *name;
        unsigned long long expected;
    };
    const Case cases[] = {
        {20261224ULL, "GENE001", 52638746013768987ULL},
        {0ULL, "-rf", 625779479241170971ULL},
        {18446744073709551615ULL, "a", 983914331647370849ULL},
        {7ULL, "", 508827874330206202ULL},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(set_seed(c.seed, c.name), c.expected) << c.seed << ":" << c.name;
        EXPECT_LT(set_seed(c.seed, c.name), 1ULL << 60);
    }
}

// Jobs and lent threads together never take more threads than the pool
// has; nothing is lent before the last job is in or while a job waits, and
// to one job at a time; every job runs.
TEST(Pool, LendsOnlyIdleThreadsAndRunsEveryJob) {
    const int threads = 4;
    dornel::scan::Pool pool(threads);
    ASSERT_EQ(pool.threads(), threads);
    std::atomic<int> busy(0), most(0), ran(0);
    auto note_busy = [&](int add) {
        const int now = busy += add;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    };
    for (int j = 0; j < 40; j++)
        pool.submit([&, j] {
            note_busy(1);
            const int lent = pool.borrow(j % 3 == 0 ? 8 : 0);
            note_busy(lent);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            note_busy(-lent);
            pool.give_back(lent);
            note_busy(-1);
            ran++;
        });
    std::atomic<int> early(-1);
    pool.submit([&] { early = pool.borrow(100); });
    while (pool.unfinished() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ran.load(), 40);
    EXPECT_EQ(early.load(), 0);  // more jobs may follow
    EXPECT_LE(most.load(), threads);
    // The last job, alone in the pool, may borrow every other thread; a
    // second job meanwhile gets none.
    pool.last_job_submitted();
    std::atomic<int> alone(-1), second(-1);
    std::atomic<bool> lent(false), asked(false);
    pool.submit([&] {
        alone = pool.borrow(100);
        lent = true;
        while (!asked) std::this_thread::sleep_for(std::chrono::microseconds(50));
        pool.give_back(alone);
    });
    while (!lent) std::this_thread::sleep_for(std::chrono::microseconds(50));
    second = pool.borrow(100);  // from outside the pool: the loan is out
    asked = true;
    while (pool.unfinished() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(alone.load(), threads - 1);
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(pool.borrow(2), 2);  // everything given back
    pool.give_back(2);
}

// A classified set of four candidates: one CV with a missing genotype
// (fill 1.5), one RV without (counts), one RV with a missing one (fill 0).
g::SetResult small_set(const std::vector<int> &analysed) {
    g::SetResult set;
    set.analysed = analysed;
    const size_t n = analysed.size();
    g::GenotypeColumn cv, rv1, rv2;
    for (size_t i = 0; i < n; i++) {
        cv.counts.push_back(i == 1 ? -1 : (int8_t)(i % 3));
        rv1.counts.push_back(i == 0 ? 1 : 0);
        rv2.counts.push_back(i == 2 ? -1 : i == 3 ? 2 : 0);
    }
    cv.fill = 1.5;
    set.cv_columns = {cv};
    set.rv_columns = {rv1, rv2};
    set.status = "ok";
    return set;
}

TEST(SetDataset, SharesTheCohortColumnsUnlessSamplesWereDropped) {
    g::Phenotypes phenotypes;
    phenotypes.trait = {1.0, 2.0, 3.0, 4.0};
    phenotypes.covariates = {{10.0, 20.0, 30.0, 40.0}};
    const dornel::scan::CohortColumns cohort = dornel::scan::cohort_columns(phenotypes);

    const dornel::Dataset all = dornel::scan::set_dataset(small_set({0, 1, 2, 3}), cohort);
    EXPECT_TRUE(all.trait.shares_with(cohort.trait));
    EXPECT_TRUE(all.covariates[0].shares_with(cohort.covariates[0]));
    EXPECT_EQ(all.nind, 4);
    EXPECT_EQ(all.ncov, 1);
    ASSERT_EQ(all.cvs.size(), 1u);
    ASSERT_EQ(all.rvs.size(), 2u);
    // Held as DORNELsnp_RV holds the columns of readin.ped: bytes for whole
    // counts (a missing RV genotype is 0), doubles with a CV's mean fill.
    EXPECT_FALSE(all.cvs[0].compact);
    EXPECT_EQ(all.cvs[0].values, (std::vector<double>{0.0, 1.5, 2.0, 0.0}));
    EXPECT_TRUE(all.rvs[0].compact);
    EXPECT_EQ(all.rvs[0].counts, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_TRUE(all.rvs[1].compact);
    EXPECT_EQ(all.rvs[1].counts, (std::vector<uint8_t>{0, 0, 0, 2}));

    const dornel::Dataset some = dornel::scan::set_dataset(small_set({1, 3}), cohort);
    EXPECT_FALSE(some.trait.shares_with(cohort.trait));
    EXPECT_EQ(some.trait.values(), (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(some.covariates[0].values(), (std::vector<double>{20.0, 40.0}));
}

TEST(SetDataset, DosagesAreDoublesUnlessEveryValueIsAWholeCount) {
    g::SetResult set;
    set.analysed = {0, 1, 2};
    g::GenotypeColumn whole, part;
    whole.counts = part.counts = {0, 1, 0};
    whole.dosages = {0.0, 2.0, 1.0};
    part.dosages = {0.0, 0.25, 1.0};
    set.rv_columns = {whole, part};
    g::Phenotypes phenotypes;
    phenotypes.trait = {1.0, 2.0, 3.0};
    const dornel::Dataset d =
        dornel::scan::set_dataset(set, dornel::scan::cohort_columns(phenotypes));
    EXPECT_TRUE(d.rvs[0].compact);
    EXPECT_EQ(d.rvs[0].counts, (std::vector<uint8_t>{0, 2, 1}));
    EXPECT_FALSE(d.rvs[1].compact);
    EXPECT_EQ(d.rvs[1].values, (std::vector<double>{0.0, 0.25, 1.0}));
}

// A lender that has no room: the analysis ends with the set's status.
class NoRoom : public dornel::scan::ThreadLender {
  public:
    int borrow(int) override { throw std::bad_alloc(); }
    void give_back(int) override {}
};

TEST(AnalyseSet, RunsTheEngineWithTheSetsSeedOrGivesItsStatus) {
    // Twelve samples, one covariate, the set above repeated three times.
    g::Phenotypes phenotypes;
    for (int i = 0; i < 12; i++) {
        phenotypes.trait.push_back(1.0 + 0.37 * i - (i % 4 == 0 ? 1.1 : 0.0));
        phenotypes.covariates.resize(1);
        phenotypes.covariates[0].push_back((double)((i * 7) % 5));
    }
    const dornel::scan::CohortColumns cohort = dornel::scan::cohort_columns(phenotypes);
    g::SetResult set = small_set({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    g::SetDef def;
    def.name = "G1";
    def.chrom = "7";
    dornel::scan::AnalysisSettings settings;
    settings.permutations = 50;

    const dornel::SetOutcome out = dornel::scan::analyse_set(
        def, g::SetMode::SetList, set, cohort, 1, settings, nullptr);
    ASSERT_EQ(out.status, "ok");
    const dornel::Dataset d = dornel::scan::set_dataset(set, cohort);
    dornel::RunResults expected = dornel::run_analysis(d, 1);
    EXPECT_EQ(out.run.burden.f, expected.burden.f);
    EXPECT_EQ(out.run.final_model.rss, expected.final_model.rss);
    EXPECT_TRUE(out.run.permutation.requested);
    EXPECT_EQ(out.run.permutation.seed, set_seed(settings.seed, "G1"));
    EXPECT_EQ(out.nind, 12);
    EXPECT_EQ(out.ncov, 1);
    EXPECT_EQ(out.ncv, 1);
    EXPECT_EQ(out.nrv, 2);

    NoRoom no_room;
    const dornel::SetOutcome refused =
        dornel::scan::analyse_set(def, g::SetMode::SetList, set, cohort, 1, settings, &no_room);
    EXPECT_EQ(refused.status,
              "not enough memory for the analysis of 12 individuals with 1 covariates, 1 CVs "
              "and 2 RVs");
    EXPECT_FALSE(refused.analysed());

    set.status = "no variants";
    const dornel::SetOutcome skipped =
        dornel::scan::analyse_set(def, g::SetMode::SetList, set, cohort, 1, settings, nullptr);
    EXPECT_EQ(skipped.status, "no variants");
    EXPECT_FALSE(skipped.run.permutation.requested);
}

}  // namespace
