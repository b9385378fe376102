/*
 * mixture_tail.cpp - the upper tail of a positive combination of
 * chi-square(1) variables, the null distribution of SKAT's Q: Davies'
 * method (davies.cpp), on the exponentially tilted distribution in the far
 * tail, and Liu's moment matching where Davies' method does not reach its
 * accuracy.
 *
 * Liu's method (Liu, H., Tang, Y. and Zhang, H. H. 2009, Computational
 * Statistics and Data Analysis 53, 853-856): with c_k = sum_j lambda_j^k,
 * s1 = c3 / c2^(3/2) and s2 = c4 / c2^2, Q is matched to a non-central
 * chi-square on l degrees of freedom with non-centrality d:
 *   s1^2 > s2:  a = 1 / (s1 - sqrt(s1^2 - s2)), d = s1 a^3 - a^2, l = a^2 - 2 d
 *   otherwise:  a = 1 / s1, d = 0, l = 1 / s1^2 (= c2^3 / c3^2)
 * and P(Q > q) = P(chi2_l(d) > (q - c1) / sqrt(2 c2) * sqrt(2) a + l + d).
 * (For positive weights on 1 df, s1^2 <= s2 always, by Cauchy-Schwarz.)
 *
 * Ruben's series (Ruben, H. 1962, Annals of Mathematical Statistics 33,
 * 542-570), for a few weights not too far apart: with beta = min lambda
 * and gamma_j = 1 - beta / lambda_j in [0, 1),
 *   P(Q > q) = sum_k a_k P(chi2_{r + 2k} > q / beta),
 *   sum_k a_k z^k = prod_j (beta / lambda_j)^(1/2) (1 - gamma_j z)^(-1/2),
 * a sum of positive terms (relative accuracy is kept), the a_k summing to
 * 1.  They follow from F' P = -P' F / 2 with F the generating function and
 * P(z) = prod_j (1 - gamma_j z), a recurrence of r + 1 terms per a_k; the
 * tails from P(chi2_{v+2} > y) = P(chi2_v > y) + exp(-y/2) (y/2)^(v/2) /
 * Gamma(v/2 + 1).  It stops once the a_k left, 1 minus their running sum,
 * are below 1e-10 of the sum (each tail is at most 1); the terms needed
 * grow as max lambda / min lambda.  Where it serves (up to 6 weights,
 * 20,000 terms, tails down to 1e-3) it replaces Davies' inversion, whose
 * cost for few weights (a slowly decaying characteristic function) is
 * hundreds of times higher.
 *
 * The tilt: for theta below 1 / (2 max lambda), the density of Q times
 * exp(theta q - K(theta)) is the density of Q_t = sum_j lambda_j /
 * (1 - 2 theta lambda_j) X_j, so that
 *   P(Q > q) = exp(K(theta) - theta q) E[exp(-theta (Q_t - q)); Q_t > q]
 * and, with E an independent standard exponential,
 *   E[exp(-theta (Q_t - q)); Q_t > q] = P(q < Q_t < q + E / theta)
 *                                     = P(Q_t - E / theta < q) - P(Q_t < q),
 * two distribution functions of chi-square combinations (E / theta is
 * 1 / (2 theta) times a chi-square on 2 df, entering with a negative
 * weight).  At the saddle point, K'(theta) = q, the point q is the mean of
 * Q_t and the difference is of order 1 / (theta sd(Q_t)), typically 0.01
 * to 0.3, so Davies' absolute accuracy becomes a relative one however far
 * out the tail.  The identity holds at every theta; the saddle point needs
 * no precision.
 */
#include <math.h>

#include <algorithm>
#include <vector>

#include "chisq_mixture.h"

#define MATHLIB_STANDALONE
#include <Rmath.h>

namespace dornel {
namespace gene_tests {

namespace {

const double kDaviesAccuracy = 1e-6;
const long long kDaviesTerms = 1000000;
// The plain inversion's tail is kept down to here (relative error at most
// kDaviesAccuracy / kPlainFloor); below, the tilted inversion is used.
const double kPlainFloor = 1e-2;
// The tilted bracket must exceed this, so that the absolute accuracy of
// its two terms stays a relative 2e-4 of it.
const double kBracketFloor = 1e-4;
// Terms of one series over many points, beyond which each point is
// inverted alone (with the convergence factor that a slow decay needs).
const long long kBatchTerms = 20000;
// Ruben's series serves up to this many weights, within this many terms,
// for tails down to kRubenFloor; its truncation is kept below
// kRubenRemainder of the sum.
const size_t kRubenWeights = 6;
const int kRubenTerms = 20000;
const double kRubenFloor = 1e-3;
const double kRubenRemainder = 1e-10;

// The saddle point: theta in (0, 1 / (2 max lambda)) with
// sum_j lambda_j / (1 - 2 theta lambda_j) = q, for q above the mean, by
// Newton steps kept inside the bracket (bisection where one leaves it).
double saddle_point(const std::vector<double> &lambdas, double q) {
    const double lmax = *std::max_element(lambdas.begin(), lambdas.end());
    double lo = 0.0, hi = 0.5 / lmax, theta = 0.0;
    for (int it = 0; it < 200; it++) {
        double k1 = 0.0, k2 = 0.0;
        for (double l : lambdas) {
            const double d = 1.0 - 2.0 * theta * l;
            k1 += l / d;
            k2 += 2.0 * l * l / (d * d);
        }
        const double f = k1 - q;
        if (f < 0.0)
            lo = theta;
        else
            hi = theta;
        if (fabs(f) <= 1e-10 * q) break;
        double next = theta - f / k2;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (next == theta) break;
        theta = next;
    }
    return theta;
}

// P(Q > q) by Ruben's series (see the banner); false when it would need
// more than kRubenTerms terms (the weights too far apart).
bool ruben_upper(const std::vector<double> &lambdas, double q, double *p) {
    const int r = (int)lambdas.size();
    const double beta = *std::min_element(lambdas.begin(), lambdas.end());
    // P(z) = prod_j (1 - gamma_j z), coefficients P[0 .. r]; a_0.
    std::vector<double> poly(r + 1, 0.0);
    poly[0] = 1.0;
    double log_a0 = 0.0;
    for (int j = 0; j < r; j++) {
        const double gamma = 1.0 - beta / lambdas[j];
        for (int i = j + 1; i > 0; i--) poly[i] -= gamma * poly[i - 1];
        log_a0 += 0.5 * log(beta / lambdas[j]);
    }
    std::vector<double> a;
    a.reserve(1024);
    a.push_back(exp(log_a0));
    // The chi-square tails on r + 2k df at y = q / beta, upward from k = 0.
    const double y = q / beta;
    double tail = pchisq(y, (double)r, /*lower_tail=*/0, /*log_p=*/0);
    double term = exp(-0.5 * y + 0.5 * r * log(0.5 * y) - lgammafn(0.5 * r + 1.0));
    double sum = a[0] * tail, mass = a[0];
    for (int k = 0; k < kRubenTerms; k++) {
        // (k + 1) a_{k+1} = sum_{i<r} R_i a_{k-i} - sum_{i=1..r} P_i (k - i + 1) a_{k-i+1},
        // R_i = -(i + 1) P_{i+1} / 2.
        double next = 0.0;
        for (int i = 0; i < r && i <= k; i++) next -= 0.5 * (i + 1) * poly[i + 1] * a[k - i];
        for (int i = 1; i <= r && i <= k; i++) next -= poly[i] * (k - i + 1) * a[k - i + 1];
        next /= (k + 1);
        a.push_back(next);
        tail += term;
        term *= 0.5 * y / (0.5 * r + k + 1.0);
        sum += next * tail;
        mass += next;
        if (1.0 - mass <= kRubenRemainder * sum) {
            *p = std::min(sum, 1.0);
            return true;
        }
    }
    return false;
}

MixtureTail from_log(double log_p, TailMethod method, int fault = kDaviesOk) {
    if (log_p > 0.0) log_p = 0.0;
    return MixtureTail{exp(log_p), log_p, method, fault};
}

}  // namespace

namespace {

// Liu's matching: Q ~ c1 + sqrt(2 c2) (X - l - d) / (sqrt(2) a) with X
// chi-square on l df, non-centrality d.
struct LiuMatch {
    double c1, c2, a, d, l;
};

LiuMatch liu_match(const std::vector<double> &lambdas) {
    double c1 = 0.0, c2 = 0.0, c3 = 0.0, c4 = 0.0;
    for (double l : lambdas) {
        c1 += l;
        c2 += l * l;
        c3 += l * l * l;
        c4 += l * l * l * l;
    }
    const double s1 = c3 / (c2 * sqrt(c2));
    const double s2 = c4 / (c2 * c2);
    LiuMatch m{c1, c2, 0.0, 0.0, 0.0};
    if (s1 * s1 > s2) {
        m.a = 1.0 / (s1 - sqrt(s1 * s1 - s2));
        m.d = s1 * m.a * m.a * m.a - m.a * m.a;
        m.l = m.a * m.a - 2.0 * m.d;
    } else {
        m.a = 1.0 / s1;
        m.d = 0.0;
        m.l = 1.0 / (s1 * s1);
    }
    return m;
}

}  // namespace

double liu_log_upper(const std::vector<double> &lambdas, double q) {
    const LiuMatch m = liu_match(lambdas);
    const double x = (q - m.c1) / sqrt(2.0 * m.c2) * (sqrt(2.0) * m.a) + m.l + m.d;
    if (x <= 0.0) return 0.0;
    return m.d > 0.0 ? pnchisq(x, m.l, m.d, /*lower_tail=*/0, /*log_p=*/1)
                     : pchisq(x, m.l, /*lower_tail=*/0, /*log_p=*/1);
}

double liu_quantile(const std::vector<double> &lambdas, double log_p) {
    const LiuMatch m = liu_match(lambdas);
    const double x = m.d > 0.0 ? qnchisq(log_p, m.l, m.d, /*lower_tail=*/0, /*log_p=*/1)
                               : qchisq(log_p, m.l, /*lower_tail=*/0, /*log_p=*/1);
    return m.c1 + (x - m.l - m.d) * sqrt(2.0 * m.c2) / (sqrt(2.0) * m.a);
}

MixtureTail mixture_upper(const std::vector<double> &lambdas, double q) {
    // Q = 0 when there is no weight; otherwise Q > 0 with probability 1.
    if (lambdas.empty()) return from_log(q < 0.0 ? 0.0 : -INFINITY, TailMethod::exact);
    if (q <= 0.0) return from_log(0.0, TailMethod::exact);
    if (lambdas.size() == 1)
        return from_log(pchisq(q / lambdas[0], 1.0, /*lower_tail=*/0, /*log_p=*/1),
                        TailMethod::exact);

    double ruben = 0.0;
    if (lambdas.size() <= kRubenWeights && ruben_upper(lambdas, q, &ruben) &&
        ruben >= kRubenFloor)
        return from_log(log(ruben), TailMethod::ruben);

    std::vector<ChisqTerm> terms;
    terms.reserve(lambdas.size() + 1);
    double mean = 0.0;
    for (double l : lambdas) {
        terms.push_back({l, 1, 0.0});
        mean += l;
    }
    const DaviesResult plain = davies_cdf(terms, 0.0, q, kDaviesAccuracy, kDaviesTerms);
    int fault = plain.fault;
    if (fault == kDaviesOk) {
        const double p = 1.0 - plain.cdf;
        if (p >= kPlainFloor) return from_log(log(std::min(p, 1.0)), TailMethod::davies);
    }

    if (q > mean) {
        const double theta = saddle_point(lambdas, q);
        double log_scale = -theta * q;  // K(theta) - theta q
        for (ChisqTerm &t : terms) {
            const double shrink = 1.0 - 2.0 * theta * t.lambda;
            log_scale -= 0.5 * log1p(-2.0 * theta * t.lambda);
            t.lambda /= shrink;
        }
        const DaviesResult below = davies_cdf(terms, 0.0, q, kDaviesAccuracy, kDaviesTerms);
        terms.push_back({-0.5 / theta, 2, 0.0});
        const DaviesResult shifted = davies_cdf(terms, 0.0, q, kDaviesAccuracy, kDaviesTerms);
        fault = below.fault != kDaviesOk ? below.fault : shifted.fault;
        const double bracket = shifted.cdf - below.cdf;
        if (fault == kDaviesOk && bracket >= kBracketFloor)
            return from_log(log_scale + log(bracket), TailMethod::davies_tilted);
        if (fault == kDaviesOk) fault = kDaviesRoundOff;  // the bracket is not resolved
    }
    return from_log(liu_log_upper(lambdas, q), TailMethod::liu, fault);
}

std::vector<MixtureTail> mixture_upper_many(const std::vector<double> &lambdas,
                                            const std::vector<double> &qs) {
    std::vector<MixtureTail> out(qs.size());
    std::vector<bool> done(qs.size(), false);
    if (lambdas.size() > kRubenWeights) {
        // The points with q > 0 in one series; those whose tail is below
        // the plain inversion's floor, or that fault, go on alone.
        std::vector<ChisqTerm> terms;
        for (double l : lambdas) terms.push_back({l, 1, 0.0});
        std::vector<double> positive;
        std::vector<size_t> where;
        for (size_t i = 0; i < qs.size(); i++)
            if (qs[i] > 0.0) {
                positive.push_back(qs[i]);
                where.push_back(i);
            }
        std::vector<DaviesResult> cdfs;
        if (!positive.empty() &&
            davies_cdf_many(terms, 0.0, positive, kDaviesAccuracy, kBatchTerms, &cdfs)) {
            for (size_t k = 0; k < positive.size(); k++) {
                if (cdfs[k].fault != kDaviesOk) continue;
                const double p = 1.0 - cdfs[k].cdf;
                if (!(p >= kPlainFloor)) continue;
                out[where[k]] = from_log(log(std::min(p, 1.0)), TailMethod::davies);
                done[where[k]] = true;
            }
        }
    }
    for (size_t i = 0; i < qs.size(); i++)
        if (!done[i]) out[i] = mixture_upper(lambdas, qs[i]);
    return out;
}

}  // namespace gene_tests
}  // namespace dornel

