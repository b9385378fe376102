/*
 * work_split.cpp - splitting a list of units of work into contiguous
 * ranges of about equal cost, one per worker (the workers themselves are
 * the run's, thread_rule.h).  Workers take whole units; no sum is split
 * between them, so the report does not depend on their number.
 */
#include <vector>

#include "engine_internal.h"

namespace dornel {
namespace engine {

std::vector<int> split_by_cost(const std::vector<double> &cost, int workers) {
    const int n = (int)cost.size();
    double total = 0.0;
    for (double c : cost) total += c;
    std::vector<int> bounds(workers + 1, n);
    bounds[0] = 0;
    double acc = 0.0;
    int w = 1;
    for (int u = 0; u < n && w < workers; u++) {
        acc += cost[u];
        while (w < workers && acc >= total * w / workers) bounds[w++] = u + 1;
    }
    return bounds;
}

}  // namespace engine
}  // namespace dornel
