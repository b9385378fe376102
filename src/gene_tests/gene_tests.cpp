/*
 * gene_tests.cpp - the standard gene tests of a set (gene_tests.h), from
 * the null model's scores and their covariance (set_statistics.cpp).
 *
 * With sigma2 the null model's residual variance, U_j = g_j' r the score of
 * RV j, C = G' P0 G and w_j = 25 (1 - maf_j)^24 (the Beta(1, 25) density):
 *   BURDEN  the least-squares fit of the null model plus the burden score
 *           B = G w: beta = w'U / w'Cw, RSS1 = RSS0 - (w'U)^2 / w'Cw,
 *           se^2 = RSS1 / (n - rank - 1) / w'Cw; STAT = (beta / se)^2 on
 *           F(1, n - rank - 1), the square of its t.
 *   SKAT    Q = sum_j (w_j U_j)^2 / sigma2 against the chi-square(1)
 *           mixture with the eigenvalues of W C W (Wu et al. 2011, AJHG
 *           89, 82-93), by mixture_upper.
 *   SKATO   skat_o.cpp, on s = W U / sigma and k = W C W.
 *   ACATV   score tests U_j^2 / (sigma2 C_jj) on chi-square(1) for the RVs
 *           with allele count above 10, weights w_j^2 maf_j (1 - maf_j);
 *           one weighted burden score test (w'U)^2 / (sigma2 w'Cw) for the
 *           others, weight the mean of theirs; Cauchy combination.
 *   ACATO   Cauchy combination with equal weights of BURDEN, SKAT, ACATV
 *           and the permutation p-value of the run's burden F when it has
 *           one and the run found a class.
 */
#include "gene_tests.h"

#include <math.h>

#include <string>
#include <vector>

#include "cauchy_combination.h"
#include "chisq_mixture.h"
#include "set_statistics.h"
#include "skat_o.h"
#include "symmetric_eigen.h"

#define MATHLIB_STANDALONE
#include <Rmath.h>

namespace dornel {

namespace {

using gene_tests::SetStatistics;

// Allele counts above this are tested one by one in ACAT-V.
const double kAcatSingleMac = 10.0;
// Eigenvalues below this share of the largest are rounding noise.
const double kEigenFloor = 1e-10;

void set_tail(GeneTestRow *row, double log_p, TailMethod method) {
    if (log_p > 0.0) log_p = 0.0;
    row->computed = true;
    row->log_p = log_p;
    row->p = exp(log_p);
    row->method = method;
}

// w'U and w'Cw over the RVs in `members` (indices into the set's RVs).
struct Weighted {
    double wu = 0.0, wcw = 0.0;
};

Weighted weighted_sums(const SetStatistics &st, const std::vector<int> &members) {
    const int m = (int)st.rv.size();
    Weighted out;
    for (int j : members) {
        out.wu += st.weight[j] * st.score[j];
        for (int k : members) out.wcw += st.weight[j] * st.weight[k] * st.cov[(size_t)j * m + k];
    }
    return out;
}

void burden_test(const SetStatistics &st, GeneTestRow *row) {
    std::vector<int> all(st.rv.size());
    for (size_t j = 0; j < all.size(); j++) all[j] = (int)j;
    const Weighted s = weighted_sums(st, all);
    const int df = st.n - st.rank - 1;
    const double rss1 = st.rss - s.wu * s.wu / s.wcw;
    if (!(s.wcw > 0.0) || df < 1 || !(rss1 > 0.0)) {
        row->note = "the weighted burden score lies in the null model's span";
        return;
    }
    row->beta = s.wu / s.wcw;
    row->se = sqrt(rss1 / df / s.wcw);
    const double t = row->beta / row->se;
    row->stat = t * t;
    row->df1 = 1;
    row->df2 = df;
    set_tail(row, pf(row->stat, 1.0, (double)df, /*lower_tail=*/0, /*log_p=*/1),
             TailMethod::exact);
}

// The positive eigenvalues of the symmetric m x m matrix k (rounding noise
// left out); false when they cannot be computed.
bool mixture_weights(const std::vector<double> &k, int m, std::vector<double> *out) {
    std::vector<double> values;
    if (!gene_tests::symmetric_eigenvalues(k, m, &values)) return false;
    out->clear();
    if (values.empty()) return true;
    const double top = values.back();
    for (double v : values)
        if (v > 0.0 && v > kEigenFloor * top) out->push_back(v);
    return true;
}

void skat_test(const std::vector<double> &k, const std::vector<double> &s, GeneTestRow *row) {
    const int m = (int)s.size();
    double q = 0.0;
    for (double v : s) q += v * v;
    std::vector<double> lambdas;
    if (!mixture_weights(k, m, &lambdas)) {
        row->note = "the eigenvalues of its null covariance did not converge";
        return;
    }
    if (lambdas.empty()) {
        row->note = "the null covariance of its scores is zero";
        return;
    }
    const gene_tests::MixtureTail t = gene_tests::mixture_upper(lambdas, q);
    row->stat = q;
    set_tail(row, t.log_p, t.method);
    row->davies_fault = t.davies_fault;
}

void skat_o_test(const std::vector<double> &k, const std::vector<double> &s, int threads,
                 GeneTests *out) {
    GeneTestRow *row = &out->skato;
    // The burden direction: 1'k1, the null variance of the weighted burden
    // score, must be more than rounding of k's trace.
    const int m = (int)s.size();
    double total = 0.0, trace = 0.0;
    for (int j = 0; j < m; j++) {
        trace += k[(size_t)j * m + j];
        for (int l = 0; l < m; l++) total += k[(size_t)j * m + l];
    }
    if (!(total > 1e-12 * trace)) {
        row->note = "the weighted burden score lies in the null model's span";
        return;
    }
    const gene_tests::SkatOResult r = gene_tests::skat_o(k, s, threads);
    if (!r.ok) {
        row->note = "the eigenvalues of its null covariance did not converge";
        return;
    }
    row->stat = r.min_p;
    out->skato_rho = r.rho;
    set_tail(row, r.log_p, r.liu_tails > 0 ? TailMethod::liu : TailMethod::integral);
    row->davies_fault = r.davies_fault;
}

void acat_v_test(const SetStatistics &st, GeneTests *out) {
    std::vector<gene_tests::WeightedP> ps;
    std::vector<int> pooled;
    double pooled_weight = 0.0;
    const int m = (int)st.rv.size();
    for (int j = 0; j < m; j++) {
        const double w = st.weight[j] * st.weight[j] * st.maf[j] * (1.0 - st.maf[j]);
        if (st.mac[j] > kAcatSingleMac) {
            const double z2 = st.score[j] * st.score[j] / (st.sigma2 * st.cov[(size_t)j * m + j]);
            ps.push_back({pchisq(z2, 1.0, /*lower_tail=*/0, /*log_p=*/1), w});
            out->acatv_single++;
        } else {
            pooled.push_back(j);
            pooled_weight += w;
        }
    }
    if (!pooled.empty()) {
        const Weighted s = weighted_sums(st, pooled);
        if (s.wcw > 0.0) {
            const double z2 = s.wu * s.wu / (st.sigma2 * s.wcw);
            ps.push_back({pchisq(z2, 1.0, /*lower_tail=*/0, /*log_p=*/1),
                          pooled_weight / (double)pooled.size()});
            out->acatv_pooled = (int)pooled.size();
        }
    }
    GeneTestRow *row = &out->acatv;
    if (ps.empty()) {
        row->note = "no variant or burden left to combine";
        return;
    }
    const gene_tests::Combined c = gene_tests::cauchy_combination(ps);
    row->stat = c.stat;
    set_tail(row, c.log_p, TailMethod::exact);
}

void acat_o_test(const RunResults &run, GeneTests *out) {
    std::vector<gene_tests::WeightedP> ps;
    for (const GeneTestRow *r : {&out->burden, &out->skat, &out->acatv})
        if (r->computed) ps.push_back({r->log_p, 1.0});
    const PermutationTest &perm = run.permutation;
    if (perm.requested && !isnan(perm.p) && perm.p > 0.0 && run.burden.df1 > 0) {
        ps.push_back({log(perm.p), 1.0});
        out->acato_with_permutation = true;
    }
    GeneTestRow *row = &out->acato;
    if (ps.empty()) {
        row->note = "none of the tests it combines could be computed";
        return;
    }
    const gene_tests::Combined c = gene_tests::cauchy_combination(ps);
    row->stat = c.stat;
    set_tail(row, c.log_p, TailMethod::exact);
}

}  // namespace

GeneTests standard_gene_tests(const Dataset &d, NullModel null_model, const RunResults &run,
                              int threads) {
    GeneTests out;
    out.requested = true;
    out.null_model = null_model;
    SetStatistics st;
    const bool tested = gene_tests::set_statistics(d, null_model, &st, &out.reason);
    out.null_rank = st.rank;
    out.explained = st.explained;
    if (!tested) return out;
    out.variants = (int)st.rv.size();

    // The scaled scores s = W U / sigma and their null covariance W C W.
    const int m = out.variants;
    const double sigma = sqrt(st.sigma2);
    std::vector<double> s(m), k((size_t)m * m);
    for (int j = 0; j < m; j++) {
        s[j] = st.weight[j] * st.score[j] / sigma;
        for (int l = 0; l < m; l++)
            k[(size_t)j * m + l] = st.weight[j] * st.weight[l] * st.cov[(size_t)j * m + l];
    }
    burden_test(st, &out.burden);
    skat_test(k, s, &out.skat);
    skat_o_test(k, s, threads, &out);
    acat_v_test(st, &out);
    acat_o_test(run, &out);
    return out;
}

}  // namespace dornel
