/*
 * design_rules.cpp - the carrier status, the carriers of an RV and the
 * burden score of a class (design_rules.h).  Columns are read in the column
 * store's own form, byte counts or doubles, with no copy; the sums run one
 * RV at a time over the individuals of the range, which keeps each
 * individual's sum in RV order.
 */
#include "design_rules.h"

#include <string.h>

#include <algorithm>

namespace dornel {

namespace {

// Individuals whose sums and largest genotypes are held at once on the
// general path.
constexpr size_t kChunk = 1024;

// Adds the genotypes x[0 .. len - 1] of one RV to the running sums and
// keeps in top the largest genotype so far.  top starts at 0.0 and takes g
// only when g is larger (never a NaN), so top exceeds 1.0 exactly when some
// genotype does.  Doubles go two to a vector (each lane the same addition
// and comparison as one at a time); counts, on this path only beside
// dosage columns, one at a time.
void add_genotypes(const double *x, size_t len, double *sum, double *top) {
    typedef double doubles2 __attribute__((vector_size(16)));
    size_t m = 0;
    for (; m + 2 <= len; m += 2) {
        doubles2 g, s, t;
        memcpy(&g, x + m, sizeof g);
        memcpy(&s, sum + m, sizeof s);
        memcpy(&t, top + m, sizeof t);
        s = s + g;
        t = g > t ? g : t;
        memcpy(sum + m, &s, sizeof s);
        memcpy(top + m, &t, sizeof t);
    }
    for (; m < len; m++) {
        sum[m] = sum[m] + x[m];
        top[m] = x[m] > top[m] ? x[m] : top[m];
    }
}

void add_genotypes(const uint8_t *x, size_t len, double *sum, double *top) {
    for (size_t m = 0; m < len; m++) {
        const double g = (double)x[m];
        sum[m] = sum[m] + g;
        top[m] = g > top[m] ? g : top[m];
    }
}

// Adds the genotypes x[0 .. len - 1] of one RV to the scores.
template <typename T>
void add_scores(const T *x, size_t len, double *score) {
    for (size_t m = 0; m < len; m++) score[m] = score[m] + (double)x[m];
}

}  // namespace

void carrier_statuses(const std::vector<GenotypeColumn> &rvs, size_t first, size_t last,
                      uint8_t *status) {
    const size_t len = last > first ? last - first : 0;
    if (len == 0) return;
    bool all_counts = true;
    for (const GenotypeColumn &g : rvs) all_counts = all_counts && g.compact;
    if (all_counts) {
        // Whole counts 0..255: the status is the largest count, capped at 2.
        typedef uint8_t bytes16 __attribute__((vector_size(16)));
        memset(status, 0, len);
        for (const GenotypeColumn &rv : rvs) {
            const uint8_t *g = rv.counts.data() + first;
            size_t m = 0;
            for (; m + 16 <= len; m += 16) {
                bytes16 a, b;
                memcpy(&a, status + m, 16);
                memcpy(&b, g + m, 16);
                a = a > b ? a : b;
                memcpy(status + m, &a, 16);
            }
            for (; m < len; m++) status[m] = status[m] > g[m] ? status[m] : g[m];
        }
        for (size_t m = 0; m < len; m++) status[m] = status[m] > 2 ? 2 : status[m];
        return;
    }
    double sum[kChunk], top[kChunk];
    for (size_t at = 0; at < len; at += kChunk) {
        const size_t n = std::min(kChunk, len - at);
        std::fill(sum, sum + n, 0.0);
        std::fill(top, top + n, 0.0);
        for (const GenotypeColumn &rv : rvs) {
            if (rv.compact)
                add_genotypes(rv.counts.data() + first + at, n, sum, top);
            else
                add_genotypes(rv.values.data() + first + at, n, sum, top);
        }
        for (size_t m = 0; m < n; m++)
            status[at + m] = top[m] > 1.0 ? 2 : (sum[m] > 0.0 ? 1 : 0);
    }
}

std::vector<uint8_t> carrier_statuses(const std::vector<GenotypeColumn> &rvs, size_t nind) {
    std::vector<uint8_t> status(nind, 0);
    carrier_statuses(rvs, 0, nind, status.data());
    return status;
}

std::vector<int> carrier_list(const GenotypeColumn &rv, int nind) {
    std::vector<int> list;
    if (!rv.compact) {
        for (int m = 0; m < nind; m++)
            if (rv.values[m] != 0.0) list.push_back(m);
        return list;
    }
    // Counts are mostly 0: eight at a time, skipping all-zero words.
    const uint8_t *c = rv.counts.data();
    int m = 0;
    for (; m + 8 <= nind; m += 8) {
        uint64_t word;
        memcpy(&word, c + m, sizeof word);
        if (word == 0) continue;
        for (int j = 0; j < 8; j++)
            if (c[m + j] != 0) list.push_back(m + j);
    }
    for (; m < nind; m++)
        if (c[m] != 0) list.push_back(m);
    return list;
}

void burden_scores(const std::vector<GenotypeColumn> &rvs, const std::vector<int> &members,
                   size_t first, size_t last, double *score) {
    const size_t len = last > first ? last - first : 0;
    std::fill(score, score + len, 0.0);
    std::vector<int> order = members;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (int r : order) {
        const GenotypeColumn &rv = rvs[r - 1];
        if (rv.compact)
            add_scores(rv.counts.data() + first, len, score);
        else
            add_scores(rv.values.data() + first, len, score);
    }
}

std::vector<double> burden_scores(const std::vector<GenotypeColumn> &rvs,
                                  const std::vector<int> &members, size_t nind) {
    std::vector<double> score(nind, 0.0);
    burden_scores(rvs, members, 0, nind, score.data());
    return score;
}

}  // namespace dornel
