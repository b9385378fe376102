/*
 * set_statistics.cpp - the null model's fit and the RV scores under it
 * (set_statistics.h).
 *
 * Method.  With x_c the null model's columns other than the intercept,
 * centred (x~_c = x_c - mean) and scaled to unit length, the normal
 * equations are those of their correlation matrix R, solved through its
 * Cholesky factor L L' = R formed column by column; a column whose
 * diagonal in the factor (its squared distance to the span of the
 * intercept and the columns kept before it, relative to its centred
 * length) falls below 1e-12 is left out of the fit.  Centring and scaling
 * keep the condition of R that of the design's correlations rather than of
 * its raw scales (an age in years beside 0/1/2 genotypes).  With z =
 * L^-1 Xs' y~, RSS = y~'y~ - z'z, whose relative error is about
 * DBL_EPSILON / (1 - R^2) of the null model.
 *
 * For RV j (the individuals carrying it are few, and only they enter
 * the sums): a_j = Xs' g_j and g_j' y~ over its carriers, b_j = L^-1 a_j,
 *   U_j = g_j' r = g_j' y~ - sum_c beta_c g_j' x~_c,
 *   g_j' P0 g_k = g_j' g_k - (1' g_j) (1' g_k) / n - b_j' b_k.
 *
 * Everything comes from one pass over the individuals, reading the
 * columns a block at a time (no copy of a column is made): the sums of
 * the columns and their cross products about a shift (the first block's
 * means), corrected to the means afterwards, sum (x - s)(z - s') -
 * n (m - s)(m' - s'), which loses nothing to cancellation as the shift is
 * within a few standard errors of the mean; the carriers' sums through a
 * cursor per RV; the products of two RVs' genotypes where an individual
 * carries both, through a list of the block's carried RVs by individual.
 * Each sum over all individuals runs as four partial sums, over the
 * individuals i with i mod 4 = 0, 1, 2, 3 in ascending order (SplitSum),
 * added as (s0 + s1) + (s2 + s3) and then the last n mod 4 terms in
 * order; the sums over carriers run in ascending order from 0.0.
 */
#include "set_statistics.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "design_rules.h"

namespace dornel {
namespace gene_tests {

namespace {

// A column is kept only when its squared distance to the span before it is
// at least this share of its centred length.
const double kAliasTolerance = 1e-12;
// An RV is left out when its genotypes' squared distance to the null
// model's span is below this share of g'g.
const double kExplainedTolerance = 1e-8;
// Individuals per block of the passes over all of them (a multiple of 4).
const int kBlock = 256;

typedef double doubles2 __attribute__((vector_size(16)));

// A sum over individuals 0 .. n - 1 fed in blocks of kBlock (the last may
// be shorter): four partial sums by i mod 4, two to a vector (each lane
// the arithmetic of one sum at a time).
class SplitSum {
  public:
    void add(const double *x, int len) {
        int t = 0;
        for (; t + 4 <= len; t += 4) {
            doubles2 a, b;
            memcpy(&a, x + t, sizeof a);
            memcpy(&b, x + t + 2, sizeof b);
            s01_ += a;
            s23_ += b;
        }
        for (; t < len; t++) rest_ += x[t];
    }
    void add_products(const double *x, const double *z, int len) {
        int t = 0;
        for (; t + 4 <= len; t += 4) {
            doubles2 a, b, c, e;
            memcpy(&a, x + t, sizeof a);
            memcpy(&b, x + t + 2, sizeof b);
            memcpy(&c, z + t, sizeof c);
            memcpy(&e, z + t + 2, sizeof e);
            s01_ += a * c;
            s23_ += b * e;
        }
        for (; t < len; t++) rest_ += x[t] * z[t];
    }
    double total() const { return ((s01_[0] + s01_[1]) + (s23_[0] + s23_[1])) + rest_; }

  private:
    doubles2 s01_ = {0.0, 0.0}, s23_ = {0.0, 0.0};
    double rest_ = 0.0;
};

// The null model's columns other than the intercept (the covariates, then
// the CVs when the model has them) and the trait last, read as doubles.
class NullColumns {
  public:
    NullColumns(const Dataset &d, NullModel model) {
        for (const std::vector<double> &c : d.covariates) sources_.push_back({c.data(), nullptr});
        if (model == NullModel::covariates_and_cvs)
            for (const GenotypeColumn &cv : d.cvs) sources_.push_back({nullptr, &cv});
        sources_.push_back({d.trait.data(), nullptr});
    }
    int count() const { return (int)sources_.size(); }
    // block[c * kBlock + t] = column c at individual first + t, t < len.
    void read(int first, int len, double *block) const {
        for (size_t c = 0; c < sources_.size(); c++) {
            const Source &s = sources_[c];
            double *to = block + c * kBlock;
            if (s.x != nullptr)
                memcpy(to, s.x + first, len * sizeof(double));
            else if (!s.g->compact)
                memcpy(to, s.g->values.data() + first, len * sizeof(double));
            else
                for (int t = 0; t < len; t++) to[t] = (double)s.g->counts[first + t];
        }
    }

  private:
    struct Source {
        const double *x;
        const GenotypeColumn *g;
    };
    std::vector<Source> sources_;
};

// An RV with a carrier: its carriers in ascending order, their genotypes
// and what the passes sum over them.
struct Carried {
    int rv = 0;  // from 0
    std::vector<int> who;
    std::vector<double> g;
    double mac = 0.0, sq = 0.0, score = 0.0;  // 1'g, g'g, g'r
    std::vector<double> xg;  // sum over carriers of the centred columns (and trait) times g
};

}  // namespace

bool set_statistics(const Dataset &d, NullModel null_model, SetStatistics *out,
                    std::string *reason) {
    *out = SetStatistics();
    const int n = d.nind;
    out->n = n;
    if (d.nrv == 0) {
        *reason = "the set has no rare variant";
        return false;
    }
    const NullColumns columns(d, null_model);
    const int w = columns.count();  // the trait is column p = w - 1
    const int p = w - 1;
    std::vector<double> block((size_t)w * kBlock);

    // The RVs with a carrier, their carriers (ascending) and genotypes there.
    std::vector<Carried> rvs;
    for (int v = 0; v < d.nrv; v++) {
        Carried c;
        c.rv = v;
        c.who = carrier_list(d.rvs[v], n);
        if (c.who.empty()) continue;
        c.g.resize(c.who.size());
        for (size_t e = 0; e < c.who.size(); e++) {
            c.g[e] = d.rvs[v].value(c.who[e]);
            c.mac += c.g[e];
            c.sq += c.g[e] * c.g[e];
        }
        c.xg.assign(w, 0.0);
        rvs.push_back(std::move(c));
    }
    if (rvs.empty()) {
        *reason = "no individual carries a rare variant";
        return false;
    }
    const int mc = (int)rvs.size();

    // The one pass.  The shift: the first block's means.
    std::vector<double> shift(w, 0.0);
    {
        const int len = std::min(kBlock, n);
        columns.read(0, len, block.data());
        for (int c = 0; c < w; c++) {
            double s = 0.0;
            for (int t = 0; t < len; t++) s += block[(size_t)c * kBlock + t];
            shift[c] = s / len;
        }
    }
    std::vector<SplitSum> sums(w), products((size_t)w * w);
    std::vector<double> gg((size_t)mc * mc, 0.0);
    std::vector<size_t> cursor(mc, 0);
    int head[kBlock];
    struct Entry {
        int rv, next;
        double g;
    };
    std::vector<Entry> entries;
    for (int first = 0; first < n; first += kBlock) {
        const int len = std::min(kBlock, n - first);
        columns.read(first, len, block.data());
        for (int c = 0; c < w; c++) {
            double *x = &block[(size_t)c * kBlock];
            for (int t = 0; t < len; t++) x[t] -= shift[c];
            sums[c].add(x, len);
        }
        for (int a = 0; a < w; a++)
            for (int b = 0; b <= a; b++)
                products[(size_t)a * w + b].add_products(&block[(size_t)a * kBlock],
                                                         &block[(size_t)b * kBlock], len);
        std::fill(head, head + len, -1);
        entries.clear();
        for (int j = 0; j < mc; j++) {
            Carried &c = rvs[j];
            for (size_t &e = cursor[j]; e < c.who.size() && c.who[e] < first + len; e++) {
                const int t = c.who[e] - first;
                for (int k = 0; k < w; k++) c.xg[k] += block[(size_t)k * kBlock + t] * c.g[e];
                entries.push_back({j, head[t], c.g[e]});
                head[t] = (int)entries.size() - 1;
            }
        }
        for (int t = 0; t < len; t++)
            for (int e = head[t]; e >= 0; e = entries[e].next)
                for (int f = entries[e].next; f >= 0; f = entries[f].next)
                    gg[(size_t)entries[f].rv * mc + entries[e].rv] += entries[e].g * entries[f].g;
    }
    // From the shift to the means.
    std::vector<double> mean(w), offset(w);
    for (int c = 0; c < w; c++) {
        offset[c] = sums[c].total() / n;  // mean - shift
        mean[c] = shift[c] + offset[c];
    }
    auto cross = [&](int a, int b) {
        return products[(size_t)a * w + b].total() - n * offset[a] * offset[b];
    };
    for (Carried &c : rvs)
        for (int k = 0; k < w; k++) c.xg[k] -= offset[k] * c.mac;

    // Cholesky factor of the correlation matrix of the columns, column by
    // column, leaving out a constant column and one within kAliasTolerance
    // of the span of those kept before it.
    std::vector<int> kept;                   // the columns of the fit
    std::vector<double> scale;               // their centred lengths
    std::vector<std::vector<double>> lower;  // row k: L[k][0 .. k]
    for (int c = 0; c < p; c++) {
        // A constant column: its centred length against its raw one,
        // sum x^2 = ss + n mean^2.
        const double ss = cross(c, c);
        if (!(ss > kAliasTolerance * (ss + n * mean[c] * mean[c]))) continue;
        const double len = sqrt(ss);
        const int k = (int)kept.size();
        std::vector<double> row(k + 1);
        for (int j = 0; j < k; j++) {
            double s = cross(c, kept[j]) / (len * scale[j]);
            for (int l = 0; l < j; l++) s -= row[l] * lower[j][l];
            row[j] = s / lower[j][j];
        }
        double diag = 1.0;
        for (int j = 0; j < k; j++) diag -= row[j] * row[j];
        if (!(diag > kAliasTolerance)) continue;
        row[k] = sqrt(diag);
        lower.push_back(std::move(row));
        kept.push_back(c);
        scale.push_back(len);
    }
    const int q = (int)kept.size();
    out->rank = 1 + q;
    if (n - out->rank < 2) {
        *reason = "the null model leaves fewer than 2 residual degrees of freedom";
        return false;
    }

    // z = L^-1 Xs'(y - mean y), the coefficients of the scaled columns
    // (L' b = z) and of the centred ones (b_c / length_c), and RSS.
    std::vector<double> z(q);
    double fitted = 0.0;
    for (int j = 0; j < q; j++) {
        double s = cross(p, kept[j]) / scale[j];
        for (int l = 0; l < j; l++) s -= lower[j][l] * z[l];
        z[j] = s / lower[j][j];
        fitted += z[j] * z[j];
    }
    std::vector<double> b(q);
    for (int j = q - 1; j >= 0; j--) {
        double s = z[j];
        for (int l = j + 1; l < q; l++) s -= lower[l][j] * b[l];
        b[j] = s / lower[j][j];
    }
    std::vector<double> coefficient(q);
    for (int j = 0; j < q; j++) coefficient[j] = b[j] / scale[j];
    const double rss = cross(p, p) - fitted;
    out->rss = rss;
    out->sigma2 = rss / (double)(n - out->rank);
    // A constant trait, or one the null model fits to rounding, leaves no
    // residual variance to test against.
    if (!(rss > kAliasTolerance * cross(p, p))) {
        *reason = "the null model fits the trait exactly: no residual variance";
        return false;
    }
    for (Carried &c : rvs) {
        c.score = c.xg[p];
        for (int j = 0; j < q; j++) c.score -= coefficient[j] * c.xg[kept[j]];
    }

    // Each RV's projection b_j = L^-1 Xs' g_j; those whose genotypes the
    // null model explains are left out.
    std::vector<int> tested;
    std::vector<std::vector<double>> proj;
    for (int j = 0; j < mc; j++) {
        const Carried &c = rvs[j];
        std::vector<double> a(q);
        for (int k = 0; k < q; k++) {
            double s = c.xg[kept[k]] / scale[k];
            for (int l = 0; l < k; l++) s -= lower[k][l] * a[l];
            a[k] = s / lower[k][k];
        }
        double cjj = c.sq - c.mac * c.mac / n;
        for (int k = 0; k < q; k++) cjj -= a[k] * a[k];
        if (!(cjj > kExplainedTolerance * c.sq)) {
            out->explained++;
            continue;
        }
        tested.push_back(j);
        proj.push_back(std::move(a));
        const double maf = c.mac / (2.0 * n);
        out->rv.push_back(c.rv + 1);
        out->mac.push_back(c.mac);
        out->maf.push_back(maf);
        out->weight.push_back(25.0 * pow(1.0 - maf, 24.0));
        out->score.push_back(c.score);
    }
    const int m = (int)tested.size();
    if (m == 0) {
        *reason = "the null model explains the genotypes of every rare variant";
        return false;
    }

    // C = G'G - (1'G)'(1'G) / n - B'B.
    out->cov.assign((size_t)m * m, 0.0);
    for (int j = 0; j < m; j++) {
        for (int k = j; k < m; k++) {
            const int a = tested[j], bb = tested[k];
            double c = k == j ? rvs[a].sq : gg[(size_t)a * mc + bb];
            c -= out->mac[j] * out->mac[k] / n;
            for (int l = 0; l < q; l++) c -= proj[j][l] * proj[k][l];
            out->cov[(size_t)j * m + k] = c;
            out->cov[(size_t)k * m + j] = c;
        }
    }
    return true;
}

}  // namespace gene_tests
}  // namespace dornel
