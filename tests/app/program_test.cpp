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

// Arguments other than --help, -h and --version (which answer without
// reading any file) leave the report unchanged.
TEST_F(ProgramTest, ArgumentsAreIgnored) {
    const std::string examples = std::string(DORNEL_SOURCE_DIR) + "/examples";
    use_inputs("examples");
    const RunResult plain = run();
    const RunResult with_args = run("", "--helpful -x readin.par 42 -help");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with_args.status, 0);
    EXPECT_EQ(plain.out, read_file(examples + "/expected.out"));
    EXPECT_EQ(with_args.out, plain.out);
    // What looks like an option is named, the rest passes without a word.
    EXPECT_EQ(with_args.err,
              "DORNELsnp_RV: ignoring --helpful: not an option\n"
              "DORNELsnp_RV: ignoring -x: not an option\n"
              "DORNELsnp_RV: ignoring -help: not an option (did you mean --help?)\n");
    EXPECT_EQ(run("", "readin.par 42 extra").err, "");
}

TEST_F(ProgramTest, StorageThatCannotBeHadIsLoggedWithStatusOne) {
    // 2e9 individuals x 1000002 columns: even held compactly (8 bytes for
    // the trait, one per genotype) that is 2e9 x 1000008 bytes = 2.0 PB,
    // more than any machine has, so the run is refused before reading.
    write_file(dir_ + "/readin.par", "2000000000 0 0 1000000\n");
    write_file(dir_ + "/readin.ped", "0 1 2 0\n");
    const RunResult r =
        run("ASAN_OPTIONS=allocator_may_return_null=1 TSAN_OPTIONS=allocator_may_return_null=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        r.err,
        "not enough memory for the data columns: 2000000000 individuals x 1000002 columns "
        "\\(2\\.0 PB\\), more than this machine's memory \\([0-9.]+ [kMGTP]B\\)\n"))
        << r.err;
    EXPECT_EQ(read_file(dir_ + "/utility.log"), "Not enough memory in function MemAlloc \n");
}

TEST_F(ProgramTest, AddressSpaceLimitEndsTheRunThroughTheLog) {
#if DORNEL_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    // 100 million individuals x 10 columns need 8 GB; the limit gives 256 MB.
    // readin.ped comes through a pipe, whose size cannot tell beforehand that
    // it is too short (a regular file that short is refused at once as
    // missing numbers), so the store is sized from the counts.
    write_file(dir_ + "/readin.par", "100000000 0 0 8\n");
    ASSERT_EQ(mkfifo((dir_ + "/readin.ped").c_str(), 0600), 0);
    const RunResult r =
        run("(timeout 20 sh -c \"printf '0 1 2 0 0 0 0 0 0 0\\\\n' > readin.ped\" 2>/dev/null &);"
            " prlimit --as=268435456");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The store: 1e8 x (8 bytes of trait + 8 genotype bytes) = 1.6e9 bytes.
    EXPECT_EQ(r.err,
              "not enough memory for the data columns: 100000000 individuals x 10 columns "
              "(1.6 GB)\n");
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
