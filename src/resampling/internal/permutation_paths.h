/*
 * permutation_paths.h - the two ways the adaptive test evaluates a draw:
 *   - straightforward: the draw's residuals gathered into a whole trait,
 *     the fitted values added, and the fast path run on that trait
 *     (PermutationModel::evaluate_centred);
 *   - pieced: the residuals permuted in place with their partners fetched
 *     ahead (ResidualDraws::draw_ahead), and the trait handed to the fast
 *     path a cache-sized piece at a time (PermutationModel::evaluate_pieces),
 *     the fitted values added to each piece as it is used.
 * Both make every F to the same bit; the test runs the pieced one, the
 * straightforward one stays as its yardstick (tests, benchmark).
 */
#ifndef RESAMPLING_PERMUTATION_PATHS_H
#define RESAMPLING_PERMUTATION_PATHS_H

#include <functional>
#include <vector>

#include "dataset.h"
#include "permutation_settings.h"
#include "run_results.h"

namespace dornel {
namespace resampling {

enum class DrawPath { straightforward, pieced };

// permutation_test (resampling.h) on the given path.
PermutationTest permutation_test_on(const Dataset &d, const RunResults &observed,
                                    const PermutationSettings &settings,
                                    const std::vector<int> &block, int threads, DrawPath path);

// The same with the threads of each block of draws asked anew of
// threads_for_block.
PermutationTest permutation_test_on(const Dataset &d, const RunResults &observed,
                                    const PermutationSettings &settings,
                                    const std::vector<int> &block,
                                    const std::function<int()> &threads_for_block, DrawPath path);

// The resampled F of draws first .. first + count - 1 of the test with
// these settings, on one thread and the given path.
std::vector<double> resampled_statistics(const Dataset &d, const PermutationSettings &settings,
                                         const std::vector<int> &block, long long first,
                                         long long count, DrawPath path);

}  // namespace resampling
}  // namespace dornel

#endif  // RESAMPLING_PERMUTATION_PATHS_H
