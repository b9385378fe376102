/*
 * decisions.h - the rules by which a run decides: which CVs the screening
 * selects, which class each RV of the scan falls in, and which final design
 * follows.  One copy each, used by the engine and by anything else that
 * must decide as a run does (the permutations, the result writers).
 */
#ifndef CORE_DECISIONS_H
#define CORE_DECISIONS_H

#include <vector>

namespace dornel {

// Level of the Bonferroni-adjusted CV p-value below which a CV is selected.
constexpr double kSelectionLevel = 0.05;

// An RV is classed when its |diff loglik| exceeds this many times the mean.
constexpr double kClassRatio = 1.25;

// The p-value of a CV multiplied by the number of CVs, capped at 1.0; a
// value that is not a number stays so (the comparison fails).
inline double bonferroni_adjusted(double pvalue, int ncv) {
    double adjusted = (double)ncv * pvalue;
    if (adjusted > 1.0) adjusted = 1.0;
    return adjusted;
}

// Selected when the adjusted value is strictly below the level; NaN is not.
inline bool cv_selected(double adjusted) { return adjusted < kSelectionLevel; }

enum class RvClass { none, positive, negative };

// Positive when leaving the RV out lowers the mean coefficient, negative
// when it raises it, and only when its ratio exceeds kClassRatio; all tests
// strict, so a NaN ratio, a ratio of exactly 1.25 or a beta difference of
// exactly 0 is neither.
inline RvClass rv_class(double ratio, double beta_diff) {
    if (ratio > kClassRatio && beta_diff < 0.0) return RvClass::positive;
    if (ratio > kClassRatio && beta_diff > 0.0) return RvClass::negative;
    return RvClass::none;
}

// The four final designs, by which classes have members.
enum class FinalDesign { both, positive_only, negative_only, no_class };

inline FinalDesign final_design(int positive_count, int negative_count) {
    if (positive_count != 0 && negative_count != 0) return FinalDesign::both;
    if (positive_count != 0) return FinalDesign::positive_only;
    if (negative_count != 0) return FinalDesign::negative_only;
    return FinalDesign::no_class;
}

// Burden columns of a design: one per class with members.
inline int burden_terms(FinalDesign design) {
    return design == FinalDesign::both ? 2 : design == FinalDesign::no_class ? 0 : 1;
}

// The fewest RVs with which an RV can be classed: with one RV the
// leave-one-out change is the mean change itself, never above kClassRatio
// times it, so no RV is classed, the burden F is 0 and its permutation
// p-value 1 whatever the trait.  A set with fewer RVs is not testable.
constexpr int kFewestRvsToClass = 2;

// What a run decided, numbered from 1: the selected CVs and the RVs of
// each class.
struct RunDecisions {
    std::vector<int> selected_cvs;
    std::vector<int> positive_rvs;
    std::vector<int> negative_rvs;
};

}  // namespace dornel

#endif  // CORE_DECISIONS_H
