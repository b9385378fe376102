/*
 * design_rules.h - the rules by which the RV columns of the designs are
 * formed from the genotypes: the carrier status of each individual, the
 * carriers of one RV, and the burden score of a class of RVs.  (The
 * carrier status with one RV taken out, reduced_status, stands beside the
 * column store in dataset.h.)  One copy each, used by the engine and by the
 * design warnings.
 *
 * The rules that run over individuals take a range of them, so that a
 * caller can split the individuals into blocks and hand them to its own
 * threads; each individual's value depends on its own genotypes only, so
 * the result does not depend on the split.  Every sum is taken in RV order
 * from 0.0, one addition at a time.
 */
#ifndef CORE_DESIGN_RULES_H
#define CORE_DESIGN_RULES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "dataset.h"

namespace dornel {

// Carrier status of individuals first .. last - 1 into status[0 ..
// last - first - 1]: 2 if any of their genotypes at the RVs exceeds 1.0,
// else 1 if those genotypes, summed in RV order from 0.0, exceed 0.0, else
// 0.  When every RV is held as byte counts the status is the largest count
// capped at 2 (the sum of counts is exact and positive when any count is),
// found sixteen individuals at a time.
void carrier_statuses(const std::vector<GenotypeColumn> &rvs, size_t first, size_t last,
                      uint8_t *status);

// The carrier status of individuals 0 .. nind - 1.
std::vector<uint8_t> carrier_statuses(const std::vector<GenotypeColumn> &rvs, size_t nind);

// The individuals (of 0 .. nind - 1) whose genotype at the RV is not 0, in
// ascending order.  Byte counts, mostly 0, are scanned eight at a time.
std::vector<int> carrier_list(const GenotypeColumn &rv, int nind);

// Burden score of the class of RVs numbered (from 1) in `members` for
// individuals first .. last - 1 into score[0 .. last - first - 1]: their
// genotypes at those RVs summed in ascending RV order from 0.0, whatever
// the order of the list (an RV listed twice counts once).  An empty class
// scores 0.0.
void burden_scores(const std::vector<GenotypeColumn> &rvs, const std::vector<int> &members,
                   size_t first, size_t last, double *score);

// The burden score of individuals 0 .. nind - 1.
std::vector<double> burden_scores(const std::vector<GenotypeColumn> &rvs,
                                  const std::vector<int> &members, size_t nind);

}  // namespace dornel

#endif  // CORE_DESIGN_RULES_H
