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

#include <memory>
#include <utility>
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

// A column of doubles (a covariate, the trait) that data sets may share:
// a copy shares the values of the column it was made from, which stay as
// they are for as long as any copy holds them.  Writing through a copy
// (mutable_data, operator[], resize, assign) first gives it values of its
// own, so that no other copy ever sees a change.  Many sets of variants
// analysed side by side thus hold one trait and one set of covariates.
// Reading from several threads is safe; writing is not.
class SharedColumn {
  public:
    SharedColumn() = default;
    SharedColumn(std::vector<double> values)  // NOLINT: a column is its values
        : values_(std::make_shared<std::vector<double>>(std::move(values))) {}

    const std::vector<double> &values() const { return values_ ? *values_ : no_values(); }
    operator const std::vector<double> &() const { return values(); }
    const double *data() const { return values().data(); }
    size_t size() const { return values().size(); }
    bool empty() const { return values().empty(); }
    double operator[](size_t i) const { return (*values_)[i]; }
    std::vector<double>::const_iterator begin() const { return values().begin(); }
    std::vector<double>::const_iterator end() const { return values().end(); }

    // Writing: the column's own values (copied first when shared).  On a
    // column that is not const, operator[] writes too, so reads of a shared
    // column go through a const one.
    double *mutable_data() { return own().data(); }
    double &operator[](size_t i) { return own()[i]; }
    void resize(size_t n) { own().resize(n); }
    void assign(size_t n, double value) { own().assign(n, value); }

    // True when both hold the very same values (not a copy of them).
    bool shares_with(const SharedColumn &other) const {
        return values_ != nullptr && values_ == other.values_;
    }

  private:
    static const std::vector<double> &no_values() {
        static const std::vector<double> none;
        return none;
    }
    std::vector<double> &own() {
        if (!values_)
            values_ = std::make_shared<std::vector<double>>();
        else if (values_.use_count() > 1)
            values_ = std::make_shared<std::vector<double>>(*values_);
        return *values_;
    }
    std::shared_ptr<std::vector<double>> values_;
};

struct Dataset {
    int nind = 0, ncov = 0, ncv = 0, nrv = 0;
    std::vector<SharedColumn> covariates;  // ncov columns of nind values
    SharedColumn trait;                    // nind values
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
