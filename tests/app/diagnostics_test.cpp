// Warnings about designs that are singular without an all-zero column: a
// table of small data sets built so that each holds one known collinearity
// (or none), with the lines that must reach standard error; and the built
// program on such a data set, whose report must stay the reference
// program's report byte for byte.  (Every command-line case and the bundled
// example also run with an empty standard error: tests/cli/run_case.cmake.)
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset.h"
#include "warnings_output.h"
#include "program_run.h"

namespace {

using dornel::RunDecisions;
using dornel::Dataset;
using dornel::GenotypeColumn;
using Values = std::vector<double>;

// The values are held as plain doubles, with compact cleared to match, so the tables can give
// genotypes as literal lists.
GenotypeColumn genotypes(const Values &v) {
    GenotypeColumn g;
    g.compact = false;
    g.values = v;
    return g;
}

// Builds a Dataset from literal columns and takes its four counts from the vector sizes. The trait
// sets nind and column lengths are not checked, so each column must have as many values as the
// trait. List order matters: the second covariate is "covariate 2" in the warnings.
Dataset make(const std::vector<Values> &covariates, const Values &trait,
             const std::vector<Values> &cvs, const std::vector<Values> &rvs) {
    Dataset d;
    d.nind = (int)trait.size();
    d.ncov = (int)covariates.size();
    d.ncv = (int)cvs.size();
    d.nrv = (int)rvs.size();
    d.covariates.assign(covariates.begin(), covariates.end());
    d.trait = trait;
    for (const Values &v : cvs) d.cvs.push_back(genotypes(v));
    for (const Values &v : rvs) d.rvs.push_back(genotypes(v));
    return d;
}

// Returns the text that warn_unreliable_designs sends to standard error. The capture must start
// before the call and be collected after it, since googletest allows one standard error capture at
// a time.
std::string warnings_of(const Dataset &d, const RunDecisions &run) {
    testing::internal::CaptureStderr();
    warn_unreliable_designs(d, run);
    return testing::internal::GetCapturedStderr();
}

// Builds one complete expected line, newline included, so that lines for several families can be
// joined with + in the order they must appear.
std::string line(const std::string &family, const std::string &problem) {
    return "warning: " + family + ": " + problem + "; its results are not reliable\n";
}

// Eight individuals; columns that are neither constant nor equal to one
// another, from which the cases below change one thing.
const Values kAge = {41, 52, 37, 60, 45, 58, 33, 49};
const Values kSex = {0, 1, 1, 0, 1, 0, 0, 1};
const Values kTrait = {10.2, 11.5, 9.8, 12.1, 10.9, 11.8, 9.5, 10.4};
const Values kCv1 = {0, 1, 2, 1, 0, 1, 0, 2};
const Values kCv2 = {1, 0, 0, 2, 1, 1, 0, 0};
// Its one carrier, at index 1, does not carry kRv2, so the two columns stay distinct.
const Values kRv1 = {0, 1, 0, 0, 0, 0, 0, 0};
// The 2 at index 6 sets this column apart from a 0/1 indicator. The burden score case also uses it
// as covariate 2 and expects it to be named identical to the status without RV 1.
const Values kRv2 = {0, 0, 0, 1, 0, 0, 2, 0};
const Values kZero(8, 0.0);

// Each row pairs a data set with the run's decisions and the exact text expected. The first list
// in the decisions holds the selected CVs, the other two the RVs of the positive and negative
// burden scores, all numbered from 1. Selection decides which families are named: identical CVs 1
// and 3 with just 3 selected give a line for CV screening alone, while selecting both copies adds
// the RV scan and the final model.
TEST(UnreliableDesigns, EachCollinearityIsNamedInItsFamilies) {
    struct Case {
        const char *name;
        Dataset data;
        RunDecisions run;
        std::string expected;
    };
    // Serves as a covariate in one row and as the trait in another; unlike an all-zero covariate,
    // a constant of 5 must be reported.
    const Values constant_five(8, 5.0);
    const Values everyone_carries(8, 1.0);
    // RV 1 carried by individuals 1 and 2, RV 2 by individual 5: without RV
    // 1 the status is the indicator of individual 5, which covariate 2 is.
    const Values rv_a = {0, 1, 1, 0, 0, 0, 0, 0}, rv_b = {0, 0, 0, 0, 0, 1, 0, 0};
    // Same values as rv_b. The individuals are counted from 0 here, whereas covariates and RVs in
    // the messages count from 1.
    const Values only_five = {0, 0, 0, 0, 0, 1, 0, 0};
    // Two more than the ten problems listed singly, so the closing line must say 2. The columns
    // also equal one another, yet no identical pairs are expected or counted.
    std::vector<Values> twelve_constant_cvs(12, Values(8, 1.0));
    const Case cases[] = {
        {"sound design", make({kAge, kSex}, kTrait, {kCv1, kCv2}, {kRv1, kRv2}), {{1}, {2}, {}},
         ""},
        {"constant covariate", make({kAge, constant_five}, kTrait, {kCv1}, {kRv1, kRv2}),
         {{}, {}, {}},
         line("CV screening", "covariate 2 is constant") +
             line("RV scan", "covariate 2 is constant") +
             line("final model", "covariate 2 is constant")},
        {"all-zero covariate is the report's own case", make({kAge, kZero}, kTrait, {kCv1},
                                                             {kRv1, kRv2}),
         {{1}, {}, {}}, ""},
        {"identical CVs, one selected", make({kAge}, kTrait, {kCv1, kCv2, kCv1}, {kRv1, kRv2}),
         {{3}, {}, {}}, line("CV screening", "CV 1 and CV 3 are identical")},
        {"identical CVs, both selected", make({kAge}, kTrait, {kCv1, kCv1}, {kRv1, kRv2}),
         {{1, 2}, {}, {}},
         line("CV screening", "CV 1 and CV 2 are identical") +
             line("RV scan", "CV 1 and CV 2 are identical") +
             line("final model", "CV 1 and CV 2 are identical")},
        {"covariate equal to a CV", make({kCv2, kSex}, kTrait, {kCv1, kCv2}, {kRv1, kRv2}),
         {{}, {}, {}}, line("CV screening", "covariate 1 and CV 2 are identical")},
        {"constant trait", make({kAge}, constant_five, {kCv1}, {kRv1, kRv2}), {{}, {}, {}},
         line("CV screening", "the trait is constant") + line("RV scan", "the trait is constant") +
             line("final model", "the trait is constant")},
        {"RV nobody carries", make({kAge}, kTrait, {kCv1}, {kRv1, kZero, kRv2}), {{}, {}, {}},
         line("RV scan", "RV 2 is carried by nobody")},
        {"nobody carries any RV: the report's own case", make({kAge}, kTrait, {kCv1},
                                                                {kZero, kZero}),
         {{}, {}, {}}, ""},
        {"everyone carries", make({kAge}, kTrait, {kCv1}, {everyone_carries}), {{}, {}, {}},
         line("RV scan", "the carrier status is constant")},
        {"status without an RV equals a covariate", make({kAge, only_five}, kTrait, {kCv1},
                                                          {rv_a, rv_b}),
         {{}, {}, {}},
         line("RV scan", "covariate 2 and the carrier status without RV 1 are identical")},
        {"burden score equals a covariate", make({kAge, kRv2}, kTrait, {kCv1}, {kRv1, kRv2}),
         {{}, {2}, {}},
         line("RV scan", "covariate 2 and the carrier status without RV 1 are identical") +
             line("final model", "covariate 2 and the positive burden score are identical")},
        {"the two burden scores equal", make({kAge}, kTrait, {kCv1}, {kRv1, kRv1, kRv2}),
         {{}, {1}, {2}},
         line("final model", "the positive burden score and the negative burden score are "
                             "identical")},
        {"more problems than lines", make({}, kTrait, twelve_constant_cvs, {kRv1}), {{}, {}, {}},
         [] {
             std::string lines;
             for (int v = 1; v <= 10; v++)
                 lines += line("CV screening", "CV " + std::to_string(v) + " is constant");
             return lines + "warning: CV screening: 2 more such problems; its results are not "
                            "reliable\n";
         }()},
    };
    // The comparison is of whole strings, so a missing, extra or reordered line fails; the row's
    // name identifies it and the remaining rows still run.
    for (const Case &c : cases) EXPECT_EQ(warnings_of(c.data, c.run), c.expected) << c.name;
}

class UnreliableDesignRun : public program_run::ProgramFolder {};

// Runs the built program and then the reference program in the same folder, so both read the same
// two input files and their reports can be compared directly.
TEST_F(UnreliableDesignRun, WarningsGoToStandardErrorAndLeaveTheReportAlone) {
    // 12 individuals, 2 covariates (the second constant at 3), 1 CV, 2 RVs.
    std::string ped;
    const double age[] = {41, 52, 37, 60, 45, 58, 33, 49, 55, 39, 62, 47};
    const double trait[] = {10.2, 11.5, 9.8, 12.1, 10.9, 11.8, 9.5, 10.4, 11.1, 9.9, 12.4, 10.6};
    const int cv[] = {0, 1, 2, 1, 0, 1, 0, 2, 1, 0, 1, 1};
    const int rv1[] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    const int rv2[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 1};
    // Writes seven fields per individual; the first row is "1 41.000000 3 10.200000 0 0 0". The
    // bound must agree with the array lengths and with the first count in readin.par.
    for (int i = 0; i < 12; i++)
        ped += std::to_string(i + 1) + " " + std::to_string(age[i]) + " 3 " +
               std::to_string(trait[i]) + " " + std::to_string(cv[i]) + " " +
               std::to_string(rv1[i]) + " " + std::to_string(rv2[i]) + "\n";
    // Individuals, covariates, CVs and RVs, in that order; they must match the columns written to
    // the ped text.
    program_run::write_file(dir_ + "/readin.par", "12 2 1 2\n");
    program_run::write_file(dir_ + "/readin.ped", ped);

    const program_run::RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, line("CV screening", "covariate 2 is constant") +
                         line("RV scan", "covariate 2 is constant") +
                         line("final model", "covariate 2 is constant"));
    // The && makes a failed cd show up as a nonzero status, and the quotes keep paths with spaces
    // whole.
    const int raw = system(("cd '" + dir_ + "' && '" DORNEL_REFERENCE_PROGRAM
                            "' >reference.txt 2>reference_err.txt")
                               .c_str());
    EXPECT_EQ(raw, 0);
    // Two empty reports would compare equal, so an empty one is ruled out first.
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(r.out, program_run::read_file(dir_ + "/reference.txt"));
    EXPECT_EQ(program_run::read_file(dir_ + "/reference_err.txt"), "");
}

}  // namespace
