/*
 * null_fit.cpp - the null model's least-squares fit (null_fit.h).
 *
 * Householder QR (Golub and Van Loan, Matrix Computations, 4th ed.,
 * algorithm 5.2.1) without column exchanges: column j is reflected by the
 * reflections of the columns accepted before it; when what remains of it
 * below the accepted rows is shorter than 1e-9 of its length, it lies in
 * their span to rounding and is left out; otherwise its reflection is
 * formed and kept.  Q'y is formed by the same reflections; the fitted
 * values are Q times its first rank elements (the rest set to 0), the
 * residuals the trait minus them.
 */
#include "null_fit.h"

#include <math.h>

namespace dornel {
namespace resampling {

namespace {

constexpr double kSpanTolerance = 1e-9;

// Applies the reflection I - 2 v v' / (v'v) held in v (rows first .. n - 1)
// to x.
void reflect(const std::vector<double> &v, double vv, int first, double *x, int n) {
    double s = 0.0;
    for (int i = first; i < n; i++) s += v[i] * x[i];
    const double factor = 2.0 * s / vv;
    for (int i = first; i < n; i++) x[i] -= factor * v[i];
}

}  // namespace

NullFit fit_null_model(const Dataset &d, NullModel model, const std::vector<double> &y) {
    const int n = d.nind;
    std::vector<std::vector<double>> cols;
    cols.emplace_back(n, 1.0);
    for (int c = 0; c < d.ncov; c++) cols.push_back(d.covariates[c]);
    if (model == NullModel::covariates_and_cvs)
        for (int v = 0; v < d.ncv; v++) {
            std::vector<double> g(n);
            for (int i = 0; i < n; i++) g[i] = d.cvs[v].value(i);
            cols.push_back(g);
        }
    NullFit fit;
    fit.columns = (int)cols.size();

    // Each accepted column is turned into its reflection's vector in place.
    struct Reflection {
        const std::vector<double> *v;
        double vv;
        int first;
    };
    std::vector<Reflection> reflections;
    for (std::vector<double> &x : cols) {
        double length = 0.0;
        for (int i = 0; i < n; i++) length += x[i] * x[i];
        length = sqrt(length);
        for (const Reflection &h : reflections) reflect(*h.v, h.vv, h.first, x.data(), n);
        const int r = (int)reflections.size();
        if (r >= n) continue;
        double below = 0.0;
        for (int i = r; i < n; i++) below += x[i] * x[i];
        below = sqrt(below);
        if (!(below > kSpanTolerance * length)) continue;
        // v = x - alpha e_r over rows r .. n - 1, alpha = -sign(x_r) |x|,
        // which avoids cancellation.
        const double alpha = x[r] >= 0.0 ? -below : below;
        for (int i = 0; i < r; i++) x[i] = 0.0;
        x[r] -= alpha;
        double vv = 0.0;
        for (int i = r; i < n; i++) vv += x[i] * x[i];
        reflections.push_back({&x, vv, r});
    }
    fit.rank = (int)reflections.size();

    std::vector<double> z = y;
    for (const Reflection &h : reflections) reflect(*h.v, h.vv, h.first, z.data(), n);
    for (int i = fit.rank; i < n; i++) z[i] = 0.0;
    for (int k = fit.rank - 1; k >= 0; k--)
        reflect(*reflections[k].v, reflections[k].vv, reflections[k].first, z.data(), n);
    fit.fitted = z;
    fit.residuals.resize(n);
    for (int i = 0; i < n; i++) fit.residuals[i] = y[i] - z[i];
    return fit;
}

}  // namespace resampling
}  // namespace dornel
