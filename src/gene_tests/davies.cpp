/*
 * davies.cpp - the distribution function of a linear combination of
 * independent chi-square variables by Davies' method.
 *
 * Method (Davies, R. B. 1973, Biometrika 60, 415-417; 1980, Algorithm
 * AS 155, Applied Statistics 29, 323-333).  For Q = sum_j lambda_j X_j +
 * sigma Z, with characteristic function phi, Gil-Pelaez's inversion formula
 *   P(Q < c) = 1/2 - (1/pi) int_0^inf Im[phi(u) exp(-i u c)] / u du
 * is evaluated by the trapezoidal rule at u = (k + 1/2) Delta,
 * k = 0 .. K.  Three errors are bounded and kept below the accuracy asked:
 *   - sampling at step Delta counts the probability of Q beyond c +- 2 pi /
 *     Delta as if it were folded back; Delta is chosen from Chernoff bounds
 *     exp(-t c) E exp(t Q) on both tails (error_bound, cutoff);
 *   - stopping at u = (K + 1/2) Delta leaves out the integral beyond it,
 *     bounded through |phi| (truncation_bound, find_truncation);
 *   - where |phi| decays slowly (few terms, no sigma) a convergence factor
 *     exp(-tau^2 u^2 / 2) is brought in, i.e. a normal term of variance
 *     tau^2 is added to Q, and the difference it makes is either bounded
 *     (convergence_factor_error) or integrated apart on a coarser grid.
 * The sum of the absolute values of the terms bounds the round-off; where
 * the accuracy asked for is lost in it the result carries a fault.
 *
 * The arithmetic is in double.  Every bound is an upper bound, so the
 * error is usually far below the accuracy asked for.
 */
#include <math.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "chisq_mixture.h"

namespace dornel {
namespace gene_tests {

namespace {

const double kPi = 3.14159265358979323846;
const double kLn2Over8 = 0.0866;  // log(2) / 8, to the precision the bound needs

// exp(x), with 0 for x below -50 where the bounds need no more.
double exp_floor(double x) { return x < -50.0 ? 0.0 : exp(x); }

// log(1 + x) when `plain`, else log(1 + x) - x, both accurate for small x:
// with y = x / (2 + x), log(1 + x) = 2 (y + y^3 / 3 + y^5 / 5 + ...) and
// log(1 + x) - x = -x y + 2 (y^3 / 3 + y^5 / 5 + ...).
double log1(double x, bool plain) {
    if (fabs(x) > 0.1) return plain ? log1p(x) : log1p(x) - x;
    double y = x / (2.0 + x);
    double term = 2.0 * y * y * y;
    double k = 3.0;
    double s = (plain ? 2.0 : -x) * y;
    y *= y;
    for (double next = s + term / k; next != s; next = s + term / k) {
        k += 2.0;
        term *= y;
        s = next;
    }
    return s;
}

class Davies {
  public:
    Davies(const std::vector<ChisqTerm> &terms, double sigma)
        : terms_(terms), sigma2_(sigma * sigma) {}

    DaviesResult cdf(double c, double accuracy, long long max_terms);
    bool cdf_many(const std::vector<double> &cs, double accuracy, long long max_terms,
                  std::vector<DaviesResult> *out);

  private:
    double error_bound(double u, double *cx);
    double cutoff(double accuracy, double *start);
    double truncation_bound(double u, double tau2);
    void find_truncation(double *u, double accuracy);
    void integrate(long long nterm, double interval, double tau2, bool main);
    void add_terms(double u, double *phase, double *phase_abs, double *log_modulus) const;
    double convergence_factor_error(double x);
    bool summarise();

    const std::vector<ChisqTerm> &terms_;
    double sigma2_;
    double lmax_ = 0.0, lmin_ = 0.0, mean_ = 0.0, sd_ = 0.0;
    double c_ = 0.0;
    double integral_ = 0.0, round_off_ = 0.0;
    long long count_ = 0;
    bool failed_ = false;
    std::vector<size_t> by_size_;  // term indices by |lambda|, largest first
};

// Chernoff bound on the tail beyond the point cx at which t = u is the
// optimal parameter: exp(-u cx) E exp(u Q) = exp(-sum1 / 2), with
// cx = d/du log E exp(u Q).  u > 0 bounds the upper tail, u < 0 the lower.
double Davies::error_bound(double u, double *cx) {
    count_++;
    double xconst = u * sigma2_;
    double sum1 = u * xconst;
    u *= 2.0;
    for (size_t j = terms_.size(); j-- > 0;) {
        const double lj = terms_[j].lambda, ncj = terms_[j].delta2;
        const double nj = terms_[j].df;
        const double x = u * lj, y = 1.0 - x;
        xconst += lj * (ncj / y + nj) / y;
        sum1 += ncj * (x / y) * (x / y) + nj * (x * x / y + log1(-x, false));
    }
    *cx = xconst;
    return exp_floor(-0.5 * sum1);
}

// A point beyond which the tail (upper for *start > 0, lower for < 0) has
// probability below `accuracy` by error_bound; *start is the parameter
// found, a starting value for the next call.
double Davies::cutoff(double accuracy, double *start) {
    double u2 = *start, u1 = 0.0, c1 = mean_, c2 = 0.0;
    const double rb = 2.0 * (u2 > 0.0 ? lmax_ : lmin_);
    for (double u = u2 / (1.0 + u2 * rb); error_bound(u, &c2) > accuracy;
         u = u2 / (1.0 + u2 * rb)) {
        u1 = u2;
        c1 = c2;
        u2 *= 2.0;
    }
    for (double u = (c1 - mean_) / (c2 - mean_); u < 0.9; u = (c1 - mean_) / (c2 - mean_)) {
        u = 0.5 * (u1 + u2);
        double xconst;
        if (error_bound(u / (1.0 + u * rb), &xconst) > accuracy) {
            u1 = u;
            c1 = xconst;
        } else {
            u2 = u;
            c2 = xconst;
        }
    }
    *start = u2;
    return c2;
}

// Bound on the part of the inversion integral beyond u, with a convergence
// factor exp(-tau2 u^2 / 2): the least of three bounds on
// (1/pi) int_u^inf |phi(t)| / t dt, through the terms whose factor
// (1 + 4 lambda^2 t^2)^(-df/4) is below t^(-df/2) (2 / s of its value at u),
// through all factors at once, and through the normal factor.
double Davies::truncation_bound(double u, double tau2) {
    count_++;
    double sum1 = 0.0, prod2 = 0.0, prod3 = 0.0, s = 0.0;
    const double sum2 = (sigma2_ + tau2) * u * u;
    double prod1 = 2.0 * sum2;
    u *= 2.0;
    for (const ChisqTerm &t : terms_) {
        const double x = (u * t.lambda) * (u * t.lambda);
        sum1 += t.delta2 * x / (1.0 + x);
        if (x > 1.0) {
            prod2 += t.df * log(x);
            prod3 += t.df * log1(x, true);
            s += t.df;
        } else {
            prod1 += t.df * log1(x, true);
        }
    }
    sum1 *= 0.5;
    prod2 += prod1;
    prod3 += prod1;
    const double x = exp_floor(-sum1 - 0.25 * prod2) / kPi;
    const double y = exp_floor(-sum1 - 0.25 * prod3) / kPi;
    double err1 = s == 0.0 ? 1.0 : x * 2.0 / s;
    double err2 = prod3 > 1.0 ? 2.5 * y : 1.0;
    if (err2 < err1) err1 = err2;
    const double half = 0.5 * sum2;
    err2 = half <= y ? 1.0 : y / half;
    return err1 < err2 ? err1 : err2;
}

// A truncation point u with truncation_bound(u) <= accuracy, within a
// factor 1.1 of the least such point found by halving and quartering.
void Davies::find_truncation(double *utx, double accuracy) {
    static const double divisors[] = {2.0, 1.4, 1.2, 1.1};
    double ut = *utx;
    double u = ut / 4.0;
    if (truncation_bound(u, 0.0) > accuracy) {
        for (u = ut; truncation_bound(u, 0.0) > accuracy; u = ut) ut *= 4.0;
    } else {
        ut = u;
        for (u /= 4.0; truncation_bound(u, 0.0) <= accuracy; u /= 4.0) ut = u;
    }
    for (double d : divisors) {
        u = ut / d;
        if (truncation_bound(u, 0.0) <= accuracy) ut = u;
    }
    *utx = ut;
}

// Adds nterm + 1 terms of the trapezoidal sum at step `interval` to the
// integral (and their absolute values to the round-off bound).  The
// auxiliary integration (main false) takes the difference the convergence
// factor makes: the integrand times 1 - exp(-tau2 u^2 / 2).
// Adds the terms of the chi-square mixture at u, last term first, to twice
// the phase of its characteristic function (*phase), the sum of the terms'
// absolute phases (*phase_abs) and the log of its modulus (*log_modulus).
void Davies::add_terms(double u, double *phase, double *phase_abs, double *log_modulus) const {
    for (size_t j = terms_.size(); j-- > 0;) {
        const ChisqTerm &t = terms_[j];
        const double x = 2.0 * t.lambda * u;
        double y = x * x;
        *log_modulus -= 0.25 * t.df * log1(y, true);
        y = t.delta2 * x / (1.0 + y);
        const double z = t.df * atan(x) + y;
        *phase += z;
        *phase_abs += fabs(z);
        *log_modulus -= 0.5 * x * y;
    }
}

void Davies::integrate(long long nterm, double interval, double tau2, bool main) {
    const double step_over_pi = interval / kPi;
    for (long long k = nterm; k >= 0; k--) {
        const double u = ((double)k + 0.5) * interval;
        double phase = -2.0 * u * c_;  // twice the phase of phi(u) exp(-i u c)
        double phase_abs = fabs(phase);
        double log_modulus = -0.5 * sigma2_ * u * u;
        add_terms(u, &phase, &phase_abs, &log_modulus);
        double x = step_over_pi * exp_floor(log_modulus) / u;
        if (!main) x *= 1.0 - exp_floor(-0.5 * tau2 * u * u);
        integral_ += sin(0.5 * phase) * x;
        round_off_ += 0.5 * phase_abs * x;
    }
    count_ += nterm + 1;
}

// Coefficient of tau^2 in the bound on the error that the convergence
// factor exp(-tau^2 u^2 / 2) makes in the distribution function at x.
// Sets failed_ when the bound is of no use.
double Davies::convergence_factor_error(double x) {
    count_++;
    if (by_size_.empty()) {
        by_size_.resize(terms_.size());
        std::iota(by_size_.begin(), by_size_.end(), 0);
        std::stable_sort(by_size_.begin(), by_size_.end(), [&](size_t a, size_t b) {
            return fabs(terms_[a].lambda) > fabs(terms_[b].lambda);
        });
    }
    double axl = fabs(x);
    const double sxl = x > 0.0 ? 1.0 : -1.0;
    double sum1 = 0.0;
    for (size_t j = by_size_.size(); j-- > 0;) {
        const ChisqTerm &t = terms_[by_size_[j]];
        if (t.lambda * sxl <= 0.0) continue;
        const double lj = fabs(t.lambda);
        const double axl1 = axl - lj * (t.df + t.delta2);
        const double axl2 = lj / kLn2Over8;
        if (axl1 > axl2) {
            axl = axl1;
            continue;
        }
        if (axl > axl2) axl = axl2;
        sum1 = (axl - axl1) / lj;
        for (size_t k = j; k-- > 0;) {
            const ChisqTerm &larger = terms_[by_size_[k]];
            sum1 += larger.df + larger.delta2;
        }
        break;
    }
    if (sum1 > 100.0) {
        failed_ = true;
        return 1.0;
    }
    return pow(2.0, sum1 / 4.0) / (kPi * axl * axl);
}

DaviesResult Davies::cdf(double c, double accuracy, long long max_terms) {
    DaviesResult result{NAN, kDaviesOk, 0};
    c_ = c;
    if (!summarise()) {
        result.fault = kDaviesInvalid;
        return result;
    }
    const double sd = sd_;
    const double almx = std::max(lmax_, -lmin_);
    double acc1 = accuracy;
    double utx = 16.0 / sd, up = 4.5 / sd, un = -up;
    long long budget = max_terms;

    // Truncation point without a convergence factor; then whether a factor
    // whose error bound is small enough shortens the integration.
    find_truncation(&utx, 0.5 * acc1);
    if (c != 0.0 && almx > 0.07 * sd) {
        const double tau2 = 0.25 * acc1 / convergence_factor_error(c);
        if (failed_) {
            failed_ = false;
        } else if (truncation_bound(utx, tau2) < 0.2 * acc1) {
            sigma2_ += tau2;
            find_truncation(&utx, 0.25 * acc1);
        }
    }
    acc1 *= 0.5;

    for (;;) {
        // The range of Q to be resolved: c outside it gives 0 or 1.
        const double d1 = cutoff(acc1, &up) - c;
        if (d1 < 0.0) {
            result.cdf = 1.0;
            break;
        }
        const double d2 = c - cutoff(acc1, &un);
        if (d2 < 0.0) {
            result.cdf = 0.0;
            break;
        }
        const double interval = 2.0 * kPi / std::max(d1, d2);
        const double xnt = utx / interval;
        const double xntm = 3.0 / sqrt(acc1);
        if (xnt > xntm * 1.5) {
            // Too many terms at this step: integrate the convergence
            // factor's part on a coarser grid, then continue with the factor.
            if (xntm > (double)budget) {
                result.fault = kDaviesTooManyTerms;
                break;
            }
            const long long ntm = (long long)floor(xntm + 0.5);
            const double interval1 = utx / (double)ntm;
            const double x = 2.0 * kPi / interval1;
            if (x > fabs(c)) {
                const double tau2 = 0.33 * acc1 /
                                    (1.1 * (convergence_factor_error(c - x) +
                                            convergence_factor_error(c + x)));
                if (!failed_) {
                    acc1 *= 0.67;
                    integrate(ntm, interval1, tau2, false);
                    budget -= ntm;
                    sigma2_ += tau2;
                    find_truncation(&utx, 0.25 * acc1);
                    acc1 *= 0.75;
                    continue;
                }
            }
        }
        // The main integration.
        if (xnt > (double)budget) {
            result.fault = kDaviesTooManyTerms;
            break;
        }
        const long long nt = (long long)floor(xnt + 0.5);
        integrate(nt, interval, 0.0, true);
        result.cdf = 0.5 - integral_;
        // Round-off: the accuracy is lost when a tenth of it does not
        // change the sum of absolute terms (allowing for radix 8 or 16).
        const double upper = round_off_;
        const double x = upper + accuracy / 10.0;
        for (double j : {1.0, 2.0, 4.0, 8.0})
            if (j * x == j * upper) result.fault = kDaviesRoundOff;
        break;
    }
    result.terms = count_;
    return result;
}

// The moments and extreme weights of Q; false for a fault.
bool Davies::summarise() {
    lmax_ = 0.0;
    lmin_ = 0.0;
    mean_ = 0.0;
    double var = sigma2_;
    for (const ChisqTerm &t : terms_) {
        if (t.df < 0 || t.delta2 < 0.0) return false;
        var += t.lambda * t.lambda * (2.0 * t.df + 4.0 * t.delta2);
        mean_ += t.lambda * (t.df + t.delta2);
        lmax_ = std::max(lmax_, t.lambda);
        lmin_ = std::min(lmin_, t.lambda);
    }
    if (var == 0.0 || (lmin_ == 0.0 && lmax_ == 0.0 && sigma2_ == 0.0)) return false;
    sd_ = sqrt(var);
    return true;
}

// The same inversion at several points with one series: the truncation
// point does not depend on c, and a step fine enough for the whole range
// between the two cutoffs serves every point in it, so the characteristic
// function is evaluated once per term and only the phase -u c differs.
// No convergence factor is brought in; false when the series would need
// more than max_terms terms without one (then each point is inverted
// alone).
bool Davies::cdf_many(const std::vector<double> &cs, double accuracy, long long max_terms,
                      std::vector<DaviesResult> *out) {
    out->assign(cs.size(), DaviesResult{NAN, kDaviesInvalid, 0});
    if (!summarise()) return true;
    double utx = 16.0 / sd_, up = 4.5 / sd_, un = -up;
    find_truncation(&utx, 0.5 * accuracy);
    const double acc1 = 0.5 * accuracy;
    const double hi = cutoff(acc1, &up), lo = cutoff(acc1, &un);
    const double interval = 2.0 * kPi / (hi - lo);
    const double xnt = utx / interval;
    if (!(xnt <= (double)max_terms)) return false;
    const long long nt = (long long)floor(xnt + 0.5);
    const size_t points = cs.size();
    std::vector<double> integral(points, 0.0), round_off(points, 0.0);
    const double step_over_pi = interval / kPi;
    for (long long k = nt; k >= 0; k--) {
        const double u = ((double)k + 0.5) * interval;
        double phase = 0.0, phase_abs = 0.0;
        double log_modulus = -0.5 * sigma2_ * u * u;
        add_terms(u, &phase, &phase_abs, &log_modulus);
        const double x = step_over_pi * exp_floor(log_modulus) / u;
        for (size_t i = 0; i < points; i++) {
            const double shift = -2.0 * u * cs[i];
            integral[i] += sin(0.5 * (shift + phase)) * x;
            round_off[i] += 0.5 * (fabs(shift) + phase_abs) * x;
        }
    }
    for (size_t i = 0; i < points; i++) {
        DaviesResult &r = (*out)[i];
        r.fault = kDaviesOk;
        r.terms = count_ + nt + 1;
        if (cs[i] >= hi) {
            r.cdf = 1.0;
        } else if (cs[i] <= lo) {
            r.cdf = 0.0;
        } else {
            r.cdf = 0.5 - integral[i];
            const double x = round_off[i] + accuracy / 10.0;
            for (double j : {1.0, 2.0, 4.0, 8.0})
                if (j * x == j * round_off[i]) r.fault = kDaviesRoundOff;
        }
    }
    return true;
}

}  // namespace

bool davies_cdf_many(const std::vector<ChisqTerm> &terms, double sigma,
                     const std::vector<double> &cs, double accuracy, long long max_terms,
                     std::vector<DaviesResult> *out) {
    Davies d(terms, sigma);
    return d.cdf_many(cs, accuracy, max_terms, out);
}

DaviesResult davies_cdf(const std::vector<ChisqTerm> &terms, double sigma, double c,
                        double accuracy, long long max_terms) {
    Davies d(terms, sigma);
    return d.cdf(c, accuracy, max_terms);
}

}  // namespace gene_tests
}  // namespace dornel
