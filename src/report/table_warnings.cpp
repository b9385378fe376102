/*
 * table_warnings.cpp - warnings about the values the results table writes
 * NA and about blocks too small to permute in (table_warnings.h).
 *
 * In exact arithmetic a model never fits worse than the model it contains,
 * so the likelihood-ratio statistic of a CV and the burden F are at least
 * 0.  A negative value comes from a design whose normal matrix is singular
 * (two identical columns, a constant covariate: the inversion's 1e-20
 * pivot leaves numbers of no meaning) or from a column that adds nothing,
 * to rounding.  The report prints such a value as the documented run
 * computes it (with p = 1); the table writes NA.
 */
#include "table_warnings.h"

#include <stdio.h>

#include <algorithm>

namespace dornel {
namespace report {

namespace {

std::string formatted(const char *format, double value, const char *text) {
    char line[512];
    snprintf(line, sizeof line, format, value, text);
    return line;
}

}  // namespace

std::vector<std::string> table_warnings(const RunResults &run, const std::vector<int> &block) {
    std::vector<std::string> warnings;
    for (size_t i = 0; i < run.cv.tests.size(); i++) {
        const double s = run.cv.tests[i].statistic;
        if (s < 0.0) {
            char line[512];
            snprintf(line, sizeof line,
                     "CV screening: the likelihood-ratio statistic of CV %d is negative (%.6g): "
                     "the design is singular or the CV adds nothing to rounding; the results "
                     "table writes it NA",
                     (int)i + 1, s);
            warnings.push_back(line);
        }
    }
    if (run.burden.f < 0.0)
        warnings.push_back(formatted(
            "final model: the burden F is negative (%.6g): the design is singular or the "
            "burden scores add nothing to rounding; the results table writes it%s NA",
            run.burden.f, run.permutation.requested ? " and its permutation p-value" : ""));
    if (!block.empty() && run.permutation.requested) {
        const int blocks = *std::max_element(block.begin(), block.end()) + 1;
        std::vector<int> size(blocks, 0);
        for (int b : block) size[b]++;
        const long alone = std::count(size.begin(), size.end(), 1);
        if (alone > 0) {
            char line[512];
            snprintf(line, sizeof line,
                     "--perm-within %s: %ld of %d individuals are alone in their block (%d "
                     "blocks) and keep their own residual in every permutation",
                     run.permutation.perm_within.c_str(), alone, (int)block.size(), blocks);
            warnings.push_back(line);
        }
    }
    return warnings;
}

}  // namespace report
}  // namespace dornel
