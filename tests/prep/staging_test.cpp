// The output of dornel-prep appears whole or not at all: a run stopped at
// every step that writes (each write, fsync, close, mkdir, link and rename
// made to fail, or the process killed just before it) leaves the output
// folder holding the old output or the new one, never a mix; a second run
// into a folder in use fails at once; a set name that cannot be a folder
// name is refused before anything is written.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "prep_run.h"

namespace {

using prep_run::PrepFolder;
using prep_run::PrepResult;

const std::string kArgs =
    "--vcf cohort.vcf --pheno pheno.txt --trait bmi --regions genes.bed --out sets";

class StagingFolder : public PrepFolder {
protected:
    void SetUp() override {
        PrepFolder::SetUp();
        write_e2e_cohort();
        write("genes.bed", "chr7\t1000\t3000\tG1\nchr7\t3000\t9000\tG2\n");
    }
    std::string leftovers() {
        std::string names;
        for (const std::string &e : prep_run::folder_entries(dir_))
            if (e.find(".dornel-prep.") != std::string::npos && e != ".sets.dornel-prep.lock")
                names += e + " ";
        return names;
    }
};

TEST_F(StagingFolder, StoppedAtEveryStepTheOutputIsOldOrNew) {
    // The old output: one covariate; the new one: two. A file of the user's
    // beside each is kept by both.
    ASSERT_EQ(prep(kArgs + " --covar age").status, 0);
    write("sets/G1/report.txt", "the user's report\n");
    write("sets/notes.txt", "the user's notes\n");
    const std::string old_output = snapshot("sets");
    ASSERT_EQ(prep(kArgs + " --covar age,sex --force").status, 0);
    const std::string new_output = snapshot("sets");
    ASSERT_NE(old_output, new_output);
    ASSERT_NE(new_output.find("the user's report"), std::string::npos);
    ASSERT_NE(new_output.find("the user's notes"), std::string::npos);
    for (const char *variable : {"DORNEL_PREP_FAIL_AT", "DORNEL_PREP_KILL_AT"}) {
        bool reached_end = false;
        for (int k = 1; k < 500 && !reached_end; k++) {
            SCOPED_TRACE(std::string(variable) + "=" + std::to_string(k));
            // Back to the old output, then the new run stopped at step k.
            ASSERT_EQ(prep(kArgs + " --covar age --force").status, 0);
            ASSERT_EQ(snapshot("sets"), old_output);
            setenv(variable, std::to_string(k).c_str(), 1);
            const PrepResult r = prep(kArgs + " --covar age,sex --force");
            unsetenv(variable);
            const std::string now = snapshot("sets");
            EXPECT_TRUE(now == old_output || now == new_output) << now;
            if (r.status == 0) {
                reached_end = true;  // k is past the last step
                EXPECT_EQ(now, new_output);
                EXPECT_EQ(leftovers(), "");
            } else if (std::string(variable) == "DORNEL_PREP_FAIL_AT") {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(now, old_output) << "a failed run reports failure";
                EXPECT_NE(r.err.find("dornel-prep: cannot "), std::string::npos) << r.err;
                EXPECT_EQ(leftovers(), "") << "a failed run removes its staging folder";
            } else {
                EXPECT_EQ(r.status, 128 + 9) << "killed by SIGKILL (the shell reports 128 + 9)";
            }
        }
        EXPECT_TRUE(reached_end) << variable;
    }
    // After a kill the next run removes the staging folder left behind.
    setenv("DORNEL_PREP_KILL_AT", "rename:1", 1);
    const PrepResult killed = prep(kArgs + " --covar age,sex --force");
    unsetenv("DORNEL_PREP_KILL_AT");
    ASSERT_EQ(killed.status, 128 + 9);
    EXPECT_NE(leftovers(), "");
    ASSERT_EQ(prep(kArgs + " --covar age,sex --force").status, 0);
    EXPECT_EQ(leftovers(), "");
    EXPECT_EQ(snapshot("sets"), new_output);
}

TEST_F(StagingFolder, SecondRunIntoAFolderInUseFailsAtOnce) {
    // The lock of a run in progress, held here.
    const int fd = open(path(".sets.dornel-prep.lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const PrepResult r = prep(kArgs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.last_err_line(),
              "dornel-prep: the output folder sets is in use by another dornel-prep run (it "
              "holds the lock ./.sets.dornel-prep.lock); wait for it to end or give another --out");
    EXPECT_FALSE(prep_run::exists(path("sets")));
    close(fd);
    EXPECT_EQ(prep(kArgs).status, 0);
}

TEST_F(StagingFolder, OverlongSetNameIsRefusedBeforeAnythingIsWritten) {
    // 256 bytes: one more than a folder name can have.
    const std::string name(256, 'g');
    write("genes.bed", "chr7\t1000\t3000\tG1\nchr7\t3000\t9000\t" + name + "\n");
    const PrepResult r = prep(kArgs);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.last_err_line().find("dornel-prep: genes.bed: line 2: "), std::string::npos)
        << r.err;
    EXPECT_NE(r.last_err_line().find("256 bytes long"), std::string::npos) << r.err;
    EXPECT_FALSE(prep_run::exists(path("sets")));
    EXPECT_EQ(leftovers(), "");
}

}  // namespace
