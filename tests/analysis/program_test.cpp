// Runs the built program as a user would, in fresh temporary folders: the
// behaviours that the table of command-line cases cannot express
// (arguments, storage limits, equivalent input layouts).
#include <sys/stat.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using program_run::read_file;
using program_run::RunResult;
using program_run::write_file;

class ProgramTest : public program_run::ProgramFolder {
protected:
    void use_case(const std::string &name) { use_inputs("tests/cli/cases/" + name); }
};

TEST_F(ProgramTest, ArgumentsAreIgnored) {
    const std::string examples = std::string(DORNEL_SOURCE_DIR) + "/examples";
    use_inputs("examples");
    const RunResult plain = run();
    const RunResult with_args = run("", "--help -x readin.par 42");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with_args.status, 0);
    EXPECT_EQ(plain.out, read_file(examples + "/expected.out"));
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_EQ(with_args.err, "");
}

TEST_F(ProgramTest, StorageThatCannotBeHadIsLoggedWithStatusOne) {
    // 2e9 individuals x 1000002 columns of doubles (16 PB): no machine has
    // it, so the first request for the data matrix fails at once.  Under
    // the sanitizers such a request must return null instead of aborting.
    write_file(dir_ + "/readin.par", "2000000000 0 0 1000000\n");
    write_file(dir_ + "/readin.ped", "0 1 2 0\n");
    const RunResult r =
        run("ASAN_OPTIONS=allocator_may_return_null=1 TSAN_OPTIONS=allocator_may_return_null=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
#if !DORNEL_SANITIZED
    // (The sanitizer's allocator warns on standard error when it returns null.)
    EXPECT_EQ(r.err, "");
#endif
    EXPECT_EQ(read_file(dir_ + "/utility.log"), "Not enough memory in function MemAlloc \n");
}

TEST_F(ProgramTest, AddressSpaceLimitEndsTheRunThroughTheLog) {
#if DORNEL_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    // 100 million individuals x 10 columns need 8 GB; the limit gives 256 MB.
    write_file(dir_ + "/readin.par", "100000000 0 0 8\n");
    write_file(dir_ + "/readin.ped", "0 1 2 0 0 0 0 0 0 0\n");
    const RunResult r = run("prlimit --as=268435456");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir_ + "/utility.log"), "Not enough memory in function MemAlloc \n");
}

TEST_F(ProgramTest, CountsOnOneLineOrFourGiveTheSameReport) {
    use_case("nrv1");
    const RunResult one_line = run();
    write_file(dir_ + "/readin.par", [&] {
        std::string par = read_file(dir_ + "/readin.par"), out;
        std::istringstream words(par);
        for (std::string w; words >> w;) out += w + "\n\t";
        return out;
    }());
    const RunResult four_lines = run();
    EXPECT_EQ(one_line.status, 0);
    EXPECT_EQ(four_lines.status, 0);
    EXPECT_EQ(four_lines.out, one_line.out);
    EXPECT_EQ(four_lines.out, read_file(std::string(DORNEL_SOURCE_DIR) +
                                        "/tests/cli/cases/nrv1/expected.out"));
}

TEST_F(ProgramTest, UnreadableLogDirectoryStillGivesStatusOne) {
    // utility.log cannot be created (a folder has its name): the input error
    // still reaches standard error and the run ends with status 1.
    write_file(dir_ + "/readin.par", "3 0 0 1\n");
    ASSERT_EQ(mkdir((dir_ + "/utility.log").c_str(), 0755), 0);
    const RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "readin.par: 3 individuals are too few for 0 covariates and 0 common variants: at "
              "least 4 (ncov + ncv + 4) are needed\n");
}

}  // namespace
