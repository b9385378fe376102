/*
 * skat_o.cpp - the SKAT-O p-value (skat_o.h).
 *
 * Method (Lee, Wu and Lin 2012, Biostatistics 13, 762-775, section 3).
 * Let Z be the n x m matrix with Z'Z = k and s = Z'u, u standard normal
 * under the null model; z = Z 1 / m the mean column and M its projection.
 * Then
 *   Q_rho = (1 - rho) kappa + tau_rho eta0,
 *   eta0  = (z'u)^2 / z'z ~ chi2_1,
 *   kappa = u'(I - M) Z Z'(I - M) u + 2 u'(I - M) Z Z' M u,
 * where the first part of kappa is independent of eta0, a mixture of
 * chi-squares with the eigenvalues of Z'(I - M)Z = k - k11'k / 1'k1, and
 * the second has mean 0, is uncorrelated with eta0 and has variance
 * 4 trace(Z'MZ Z'(I - M)Z).  With kappa taken as independent of eta0 and
 * with the law of its first part rescaled to its variance, the event that
 * every Q_rho stays below its (1 - T) quantile q_rho is
 * {kappa < delta(eta0)} with eta0 < b (the rho = 1 statistic is
 * tau_1 eta0), and P(min p <= T) is one minus its probability, the
 * expression in skat_o.h.  It is evaluated as an upper tail throughout,
 * so that a small p-value keeps its relative accuracy.
 *
 * Every p_rho, quantile and kappa tail is a chi-square mixture tail
 * (mixture_tail.cpp).  Integration: the integrand is smooth in t = sqrt(x)
 * but for the kinks of delta, the lower envelope of at most six lines;
 * beyond the point where delta reaches the lowest value kappa's law can
 * take, the tail is 1 and that part of the integral is the chi2_1 tail.
 */
#include "skat_o.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "chisq_mixture.h"
#include "symmetric_eigen.h"
#include "thread_rule.h"

#define MATHLIB_STANDALONE
#include <Rmath.h>

namespace dornel {
namespace gene_tests {

const double kSkatORho[7] = {0.0, 0.01, 0.04, 0.09, 0.25, 0.5, 1.0};

namespace {

const int kGrid = 7;
// Eigenvalues below this share of the largest are rounding noise of a
// positive semi-definite matrix and are left out of the mixtures.
const double kEigenFloor = 1e-10;
const double kIntegralTolerance = 1e-5;  // relative, of the whole p-value

// Nodes and weights of the 7-point Gauss and 15-point Kronrod rules on
// [-1, 1] (Kronrod nodes at odd positions 1, 3, ... are the Gauss nodes).
const double kKronrodNodes[8] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.000000000000000000000000000000000};
const double kKronrodWeights[8] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
const double kGaussWeights[4] = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// Keeps the eigenvalues above the floor.
std::vector<double> positive_part(const std::vector<double> &values) {
    std::vector<double> out;
    if (values.empty()) return out;
    const double top = values.back();
    for (double v : values)
        if (v > kEigenFloor * top && v > 0.0) out.push_back(v);
    return out;
}

class SkatO {
  public:
    SkatO(const std::vector<double> &k, const std::vector<double> &s, int threads)
        : k_(k), s_(s), m_((int)s.size()), threads_(threads) {}

    SkatOResult run();

  private:
    // Tails that fell back to Liu's method, counted per grid point (and the
    // integral, last), so that the grid's points can run on threads.
    struct Fallbacks {
        int count = 0, fault = 0;
    };
    MixtureTail tail(const std::vector<double> &lambdas, double q, Fallbacks *f);
    double quantile(const std::vector<double> &lambdas, double q0, double log_p0,
                    double log_target, Fallbacks *f);
    std::vector<double> kappa_tails(const std::vector<double> &ys);
    double delta(double x) const;
    double integrate(double a, double b, double *error);

    const std::vector<double> &k_;
    const std::vector<double> &s_;
    int m_;
    int threads_;
    SkatOResult result_;
    Fallbacks fallbacks_[kGrid + 1];
    // The kappa part and the lines of delta.
    std::vector<double> mu_;  // eigenvalues of its mixture
    double mean_ = 0.0, sd_ratio_ = 0.0;
    double q_[kGrid] = {}, tau_[kGrid] = {};
};

MixtureTail SkatO::tail(const std::vector<double> &lambdas, double q, Fallbacks *f) {
    MixtureTail t = mixture_upper(lambdas, q);
    if (t.method == TailMethod::liu) {
        if (f->count == 0) f->fault = t.davies_fault;
        f->count++;
    }
    return t;
}

// The q > q0 at which log P(Q > q) = log_target, given log P(Q > q0) =
// log_p0 >= log_target: a bracket from Liu's quantile (secant steps past
// the target while the tail is still above it), then
// secant steps kept inside it (the Illinois variant of regula falsi) on
// log p, to within 1e-5 of log_target (a relative 1e-5 in the tail, the
// accuracy of the tails themselves).
double SkatO::quantile(const std::vector<double> &lambdas, double q0, double log_p0,
                       double log_target, Fallbacks *f) {
    if (log_p0 <= log_target) return q0;
    double a = q0, fa = log_p0 - log_target;
    double b = liu_quantile(lambdas, log_target);
    if (!(b > q0)) b = q0 + 2.0 * lambdas.back() * fa + 1e-6 * fabs(q0);
    double fb = tail(lambdas, b, f).log_p - log_target;
    for (int i = 0; fb > 0.0 && i < 60; i++) {
        // Still above the target: beyond the secant's root through the two
        // last points by a tenth of the step, at least as far again.
        double further = b + (b - a);
        if (fb < fa) further = std::max(b + 1.1 * fb * (b - a) / (fa - fb), b + 0.1 * (b - a));
        a = b;
        fa = fb;
        b = further;
        fb = tail(lambdas, b, f).log_p - log_target;
    }
    if (fabs(fb) < 1e-5) return b;
    for (int it = 0; it < 60; it++) {
        const double c = b - fb * (b - a) / (fb - fa);
        const double fc = tail(lambdas, c, f).log_p - log_target;
        if (fabs(fc) < 1e-5 || fabs(b - a) < 1e-10 * fabs(c)) return c;
        if (fc * fb < 0.0) {
            a = b;  // the root lies between b and c
            fa = fb;
        } else {
            fa *= 0.5;  // a is kept again: halve its value (Illinois)
        }
        b = c;
        fb = fc;
    }
    return b;
}

// P(kappa > y) at each y, by the rescaled mixture.
std::vector<double> SkatO::kappa_tails(const std::vector<double> &ys) {
    std::vector<double> out(ys.size());
    if (mu_.empty()) {
        for (size_t i = 0; i < ys.size(); i++) out[i] = ys[i] < 0.0 ? 1.0 : 0.0;
        return out;
    }
    std::vector<double> qs(ys.size());
    for (size_t i = 0; i < ys.size(); i++) qs[i] = mean_ + (ys[i] - mean_) * sd_ratio_;
    const std::vector<MixtureTail> tails = mixture_upper_many(mu_, qs);
    for (size_t i = 0; i < ys.size(); i++) {
        out[i] = tails[i].p;
        Fallbacks &f = fallbacks_[kGrid];
        if (tails[i].method == TailMethod::liu) {
            if (f.count == 0) f.fault = tails[i].davies_fault;
            f.count++;
        }
    }
    return out;
}

// delta(x) = min over rho < 1 of (q_rho - tau_rho x) / (1 - rho).
double SkatO::delta(double x) const {
    double v = INFINITY;
    for (int r = 0; r + 1 < kGrid; r++)
        v = std::min(v, (q_[r] - tau_[r] * x) / (1.0 - kSkatORho[r]));
    return v;
}

// The Kronrod (15) estimate of the integral over [a, b] in t of
// P(kappa > delta(t^2)) 2 phi(t), its difference from the Gauss (7) one in
// *error; the 15 tails in one call.
double SkatO::integrate(double a, double b, double *error) {
    const double half = 0.5 * (b - a), centre = 0.5 * (a + b);
    std::vector<double> t(15), ys(15);
    for (int j = 0; j < 7; j++) {
        t[2 * j] = centre - half * kKronrodNodes[j];
        t[2 * j + 1] = centre + half * kKronrodNodes[j];
    }
    t[14] = centre;
    for (int i = 0; i < 15; i++) ys[i] = delta(t[i] * t[i]);
    const std::vector<double> tails = kappa_tails(ys);
    auto f = [&](int i) { return tails[i] * 2.0 * dnorm(t[i], 0.0, 1.0, 0); };
    double kronrod = f(14) * kKronrodWeights[7];
    double gauss = f(14) * kGaussWeights[3];
    for (int j = 0; j < 7; j++) {
        const double pair = f(2 * j) + f(2 * j + 1);
        kronrod += kKronrodWeights[j] * pair;
        if (j % 2 == 1) gauss += kGaussWeights[j / 2] * pair;
    }
    *error = fabs((kronrod - gauss) * half);
    return kronrod * half;
}

SkatOResult SkatO::run() {
    const int m = m_;
    std::vector<double> rowsum(m, 0.0);
    double total = 0.0;  // 1'k1
    for (int i = 0; i < m; i++) {
        for (int j = 0; j < m; j++) rowsum[i] += k_[(size_t)i * m + j];
        total += rowsum[i];
    }
    double ss = 0.0, sum = 0.0;  // s's and 1's
    for (double v : s_) {
        ss += v * v;
        sum += v;
    }

    // p_rho for every rho of the grid, the points on threads.
    double log_p[kGrid];
    std::vector<double> lambdas[kGrid];
    bool solved[kGrid];
    const int workers = worker_count(threads_, kGrid);
    run_workers(workers, [&](int w) {
        for (int r = w; r < kGrid; r += workers) {
            const double rho = kSkatORho[r];
            q_[r] = (1.0 - rho) * ss + rho * sum * sum;
            solved[r] = true;
            if (rho == 1.0) {
                lambdas[r] = {total};
            } else {
                // R^(1/2) = a I + c 1 1' with a = sqrt(1 - rho), so that
                // (R^(1/2) k R^(1/2))_ij = a^2 k_ij + a c (k1_i + k1_j) + c^2 1'k1.
                const double a = sqrt(1.0 - rho);
                const double c = (sqrt(1.0 - rho + m * rho) - a) / m;
                std::vector<double> mat((size_t)m * m);
                for (int i = 0; i < m; i++)
                    for (int j = 0; j < m; j++)
                        mat[(size_t)i * m + j] = a * a * k_[(size_t)i * m + j] +
                                                 a * c * (rowsum[i] + rowsum[j]) + c * c * total;
                std::vector<double> values;
                solved[r] = symmetric_eigenvalues(mat, m, &values);
                lambdas[r] = positive_part(values);
            }
            log_p[r] = solved[r] ? tail(lambdas[r], q_[r], &fallbacks_[r]).log_p : NAN;
        }
    });
    for (int r = 0; r < kGrid; r++)
        if (!solved[r]) return result_;
    int best = 0;
    for (int r = 1; r < kGrid; r++)
        if (log_p[r] < log_p[best]) best = r;
    const double log_t = log_p[best];
    result_.rho = kSkatORho[best];
    result_.log_min_p = log_t;
    result_.min_p = exp(log_t);

    // The quantiles at the least p (on threads), and the chi2_1 one of rho = 1.
    run_workers(worker_count(threads_, kGrid - 1), [&](int w) {
        const int step = worker_count(threads_, kGrid - 1);
        for (int r = w; r + 1 < kGrid; r += step)
            q_[r] = quantile(lambdas[r], q_[r], log_p[r], log_t, &fallbacks_[r]);
    });
    const double b = qchisq(log_t, 1.0, /*lower_tail=*/0, /*log_p=*/1);

    // kappa: the mixture of k - k11'k / 1'k1 and the variance of the rest.
    double k2 = 0.0, k3 = 0.0;  // 1'k^2 1 and 1'k^3 1
    for (int i = 0; i < m; i++) k2 += rowsum[i] * rowsum[i];
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) k3 += rowsum[i] * k_[(size_t)i * m + j] * rowsum[j];
    {
        std::vector<double> mat((size_t)m * m);
        for (int i = 0; i < m; i++)
            for (int j = 0; j < m; j++)
                mat[(size_t)i * m + j] = k_[(size_t)i * m + j] - rowsum[i] * rowsum[j] / total;
        std::vector<double> values;
        if (!symmetric_eigenvalues(mat, m, &values)) return result_;
        mu_ = positive_part(values);
    }
    double var_x = 0.0;
    mean_ = 0.0;
    for (double v : mu_) {
        mean_ += v;
        var_x += 2.0 * v * v;
    }
    const double var_xi = std::max(0.0, 4.0 * (k3 / total - (k2 / total) * (k2 / total)));
    sd_ratio_ = mu_.empty() ? 0.0 : sqrt(var_x / (var_x + var_xi));
    for (int r = 0; r < kGrid; r++) {
        const double rho = kSkatORho[r];
        tau_[r] = rho * total + (1.0 - rho) * k2 / total;
    }

    // Where delta reaches the least value of kappa's law (0 for the mixture
    // rescaled; 0 itself when kappa is 0): beyond, the tail is 1.
    const double floor_y = mu_.empty() ? 0.0 : mean_ * (1.0 - 1.0 / sd_ratio_);
    double upper = b;
    for (int r = 0; r + 1 < kGrid; r++)
        upper = std::min(upper, (q_[r] - (1.0 - kSkatORho[r]) * floor_y) / tau_[r]);
    upper = std::max(upper, 0.0);

    // The kinks of delta in (0, upper): crossings of two lines that are both
    // on the lower envelope there.
    std::vector<double> cuts = {0.0, upper};
    for (int i = 0; i + 1 < kGrid; i++)
        for (int j = i + 1; j + 1 < kGrid; j++) {
            const double si = tau_[i] / (1.0 - kSkatORho[i]), sj = tau_[j] / (1.0 - kSkatORho[j]);
            const double ci = q_[i] / (1.0 - kSkatORho[i]), cj = q_[j] / (1.0 - kSkatORho[j]);
            if (si == sj) continue;
            const double x = (ci - cj) / (si - sj);
            if (!(x > 0.0 && x < upper)) continue;
            const double at = ci - si * x;
            bool lowest = true;
            for (int r = 0; r + 1 < kGrid && lowest; r++) {
                const double v = (q_[r] - tau_[r] * x) / (1.0 - kSkatORho[r]);
                if (v < at - 1e-12 * fabs(at)) lowest = false;
            }
            if (lowest) cuts.push_back(x);
        }
    std::sort(cuts.begin(), cuts.end());

    // Adaptive Gauss-Kronrod in t over the pieces, splitting the piece of
    // largest error until the sum of errors is small against the p-value.
    struct Piece {
        double a, b, value, error;
    };
    std::vector<Piece> pieces;
    const double beyond = pchisq(upper, 1.0, /*lower_tail=*/0, /*log_p=*/0);
    double value = beyond, error = 0.0;
    for (size_t i = 0; i + 1 < cuts.size(); i++) {
        const double a = sqrt(cuts[i]), bb = sqrt(cuts[i + 1]);
        if (!(bb > a)) continue;
        Piece piece{a, bb, 0.0, 0.0};
        piece.value = integrate(a, bb, &piece.error);
        value += piece.value;
        error += piece.error;
        pieces.push_back(piece);
    }
    for (int split = 0; split < 40 && error > kIntegralTolerance * value; split++) {
        size_t worst = 0;
        for (size_t i = 1; i < pieces.size(); i++)
            if (pieces[i].error > pieces[worst].error) worst = i;
        const Piece whole = pieces[worst];
        const double mid = 0.5 * (whole.a + whole.b);
        Piece left{whole.a, mid, 0.0, 0.0}, right{mid, whole.b, 0.0, 0.0};
        left.value = integrate(left.a, left.b, &left.error);
        right.value = integrate(right.a, right.b, &right.error);
        value += left.value + right.value - whole.value;
        error += left.error + right.error - whole.error;
        pieces[worst] = left;
        pieces.push_back(right);
    }

    // The least p is itself a bound: T <= P(min p <= T) <= 7 T.
    double log_value = log(value);
    log_value = std::max(log_value, log_t);
    log_value = std::min(log_value, std::min(0.0, log((double)kGrid) + log_t));
    result_.log_p = log_value;
    result_.p = exp(log_value);
    result_.ok = true;
    for (const Fallbacks &f : fallbacks_) {
        if (result_.liu_tails == 0) result_.davies_fault = f.fault;
        result_.liu_tails += f.count;
    }
    return result_;
}

}  // namespace

SkatOResult skat_o(const std::vector<double> &k, const std::vector<double> &s, int threads) {
    SkatO test(k, s, threads);
    return test.run();
}

}  // namespace gene_tests
}  // namespace dornel
