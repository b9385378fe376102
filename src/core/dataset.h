/*
 * dataset.h - the analysis data held by column, as the fast engine reads it.
 *
 * readin.ped is read into one column per covariate, the trait and one column
 * per variant; column 0 of the file (not used) is not kept.  A genotype
 * column whose values are all whole numbers 0 to 255 is held as bytes, which
 * is exact (each byte converts back to the very double that was read) and
 * takes an eighth of the room; a column with any other value (a dosage, a
 * negative or larger number, -0.0) holds its doubles as read.
 */
#ifndef CORE_DATASET_H
#define CORE_DATASET_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace dornel {

// The genotypes of one variant for every individual.
struct GenotypeColumn {
    bool compact = true;          // values held in counts, else in values
    std::vector<uint8_t> counts;  // whole counts, when compact
    std::vector<double> values;   // the doubles as read, when not compact

    double value(size_t individual) const {
        return compact ? (double)counts[individual] : values[individual];
    }
};

struct Dataset {
    int nind = 0, ncov = 0, ncv = 0, nrv = 0;
    std::vector<std::vector<double>> covariates;  // ncov columns of nind values
    std::vector<double> trait;                    // nind values
    std::vector<GenotypeColumn> cvs;              // ncv columns
    std::vector<GenotypeColumn> rvs;              // nrv columns
};

// Carrier status of an individual with one RV taken out, from the full
// status s (0, 1 or 2) and the genotype g at that RV: 2 loses a 2 to 0 and
// a 1 to 1, 1 loses a 1 to 0, and a 0 genotype leaves s as it is; pairs
// that genotypes 0, 1 and 2 cannot produce give 0.
inline double reduced_status(double s, double g) {
    if (s == 2.0) return g == 2.0 ? 0.0 : g == 1.0 ? 1.0 : g == 0.0 ? 2.0 : 0.0;
    if (s == 1.0) return g == 1.0 ? 0.0 : g == 0.0 ? 1.0 : 0.0;
    return 0.0;
}

}  // namespace dornel

#endif  // CORE_DATASET_H
