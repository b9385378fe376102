/*
 * permutation_model.h - the fast path of the whole analysis (CV screening
 * and selection, RV scan and classes, final model, burden F) for any trait
 * on the designs of one data set: what the resampling tests
 * (src/resampling/) evaluate on each permuted or sign-flipped trait.
 *
 * The designs do not change with the trait: their normal matrices and
 * inverses are formed once; per trait only the cross products with the
 * trait and small solves remain.  These sums are in a faster order than
 * the documented fits, so a trait's F agrees with the documented
 * program's on that trait to about 1e-12, and every decision is the same
 * but for a statistic within rounding of a threshold.  The decisions are
 * taken by the run's own rules (decisions.h, formulas.h).
 */
#ifndef ENGINE_PERMUTATION_MODEL_H
#define ENGINE_PERMUTATION_MODEL_H

#include <functional>
#include <memory>
#include <vector>

#include "dataset.h"
#include "run_results.h"

namespace dornel {

// What the fast path decides and computes on one trait.
struct PermutedOutcome {
    std::vector<int> selected_cvs, positive_rvs, negative_rvs;  // from 1
    FinalDesign design = FinalDesign::no_class;
    double f = 0.0;
};

// The pieces in which evaluate_pieces takes a trait: 2,048 values (16 kB),
// a multiple of the sixteen partial sums of the cross products.
constexpr int kPermutationPiece = 2048;

// Writes the trait's values begin .. end - 1 to piece[0 .. end - begin - 1].
using PieceFill = std::function<void(int begin, int end, double *piece)>;

// The fast path over the designs of a data set, for any trait: formed once,
// then evaluated per trait.  The evaluations may be called from several
// threads at once.
class PermutationModel {
  public:
    explicit PermutationModel(const Dataset &d);
    ~PermutationModel();
    PermutationModel(const PermutationModel &) = delete;
    PermutationModel &operator=(const PermutationModel &) = delete;

    // The decisions and the burden F of the analysis of trait y (nind values).
    PermutedOutcome evaluate(const double *y) const;

    // The same for the trait centre + yc[i]: every model holds the
    // intercept, so any centre gives the same fits, and one near the mean
    // keeps the cancellation in y'y - b'X'y small.  Saves the caller a
    // pass when it forms its traits centred.
    PermutedOutcome evaluate_centred(const double *yc, double centre) const;

    // The same as evaluate_centred, with yc handed over in pieces of
    // kPermutationPiece values in ascending order (the last one shorter),
    // so that the whole trait is never held: each piece is used while it
    // is in the cache.  The sums are those of evaluate_centred in the same
    // order, to the bit.
    PermutedOutcome evaluate_pieces(double centre, const PieceFill &fill) const;

    // The kernels of evaluate_pieces: the best this processor runs (AVX2
    // when it has it) or the portable ones, which give the same bits.
    enum class PieceKernels { best, portable };
    PermutedOutcome evaluate_pieces(double centre, const PieceFill &fill,
                                    PieceKernels kernels) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace dornel

#endif  // ENGINE_PERMUTATION_MODEL_H
