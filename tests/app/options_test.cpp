// The command line of DORNELsnp_RV: an argument that looks like an option
// and is none is named on standard error with the nearest option, and the
// run goes on with the report it always gave; an option written where a
// value belongs is refused before any work.
#include <unistd.h>

#include <string>

#include "program_run.h"

namespace {

using program_run::read_file;
using program_run::RunResult;

class CommandLine : public program_run::ProgramFolder {
  protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        use_inputs("examples");
        report_ = read_file(std::string(DORNEL_SOURCE_DIR) + "/examples/expected.out");
    }
    bool exists(const std::string &name) const {
        return access((dir_ + "/" + name).c_str(), F_OK) == 0;
    }
    std::string report_;
};

TEST_F(CommandLine, MisspeltOptionIsNamedWithTheNearestOne) {
    const struct {
        const char *args, *err;
    } cases[] = {
        {"--result r.tsv",
         "DORNELsnp_RV: ignoring --result: not an option (did you mean --results?)\n"},
        {"--results=t.tsv --permutation 1000",
         "DORNELsnp_RV: ignoring --permutation: not an option (did you mean --permutations?)\n"},
        {"--results t.tsv --permutations 20 --perm_stop=5",
         "DORNELsnp_RV: ignoring --perm_stop=5: not an option (did you mean --perm-stop?)\n"},
        {"--resutls t.tsv",
         "DORNELsnp_RV: ignoring --resutls: not an option (did you mean --results?)\n"},
        {"-results t.tsv",
         "DORNELsnp_RV: ignoring -results: not an option (did you mean --results?)\n"},
        {"--SEED 4", "DORNELsnp_RV: ignoring --SEED: not an option (did you mean --seed?)\n"},
        {"--vers", "DORNELsnp_RV: ignoring --vers: not an option (did you mean --version?)\n"},
        {"--threads 4 -q",
         "DORNELsnp_RV: ignoring --threads: not an option\n"
         "DORNELsnp_RV: ignoring -q: not an option\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = run("", c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, report_);
        EXPECT_EQ(r.err, c.err);
    }
    // The misspelt option's value is an ignored argument: no table.
    EXPECT_FALSE(exists("r.tsv"));
    // Arguments that do not look like options pass without a word.
    const RunResult plain = run("", "value 42 readin.par");
    EXPECT_EQ(plain.out, report_);
    EXPECT_EQ(plain.err, "");
}

TEST_F(CommandLine, OptionWhereAValueBelongsIsRefused) {
    const struct {
        const char *args, *message;
    } cases[] = {
        {"--results --permutations 10",
         "--results needs a file name, not the option --permutations (for a file of that name "
         "write ./--permutations)"},
        {"--results=--seed", "--results needs a file name, not the option --seed"},
        {"--results t.tsv --permutations --seed 3",
         "--permutations needs a whole number, not the option --seed"},
        {"--results t.tsv --permutations 10 --perm-stop --seed 3",
         "--perm-stop needs a whole number, not the option --seed"},
        {"--results t.tsv --permutations 10 --seed --perm-stop 3",
         "--seed needs a whole number, not the option --perm-stop"},
        {"--results t.tsv --permutations=--perm-stop",
         "--permutations needs a whole number, not the option --perm-stop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = run("", c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("DORNELsnp_RV: " + std::string(c.message), 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nUsage: DORNELsnp_RV [--results FILE"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(exists("--permutations"));
    EXPECT_FALSE(exists("t.tsv"));
    // A file whose name starts with dashes can still be had.
    const RunResult r = run("", "--results ./--odd.tsv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists("--odd.tsv"));
}

}  // namespace
