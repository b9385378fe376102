// The standard gene tests on small data sets worked by hand: one RV (where
// SKAT, SKAT-O and ACAT-V all reduce to the score test, and the burden F
// to a function of it), RVs with equal weights, no carrier, an RV the null
// model explains, the choice of null model, and ACAT-O with and without the
// permutation p-value.
//
// The hand calculations use the closed form of the null model's fit on an
// intercept and one covariate x: with centred x~ and y~, r = y~ - b x~,
// b = x~'y~ / x~'x~, and for genotypes g, g'P0 g = g'g - (1'g)^2 / n -
// (x~'g)^2 / x~'x~.  Tail probabilities: the chi-square(1) tail as
// erfc(sqrt(s / 2)) and the F(1, d) tail as that of t^2 on d df, 2 P(T_d >
// |t|), through the regularised incomplete beta I_{d / (d + t^2)}(d / 2,
// 1 / 2) written out for the even d used here (closed form).
#include <math.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gene_tests.h"

namespace {

using dornel::Dataset;
using dornel::GeneTests;
using dornel::GenotypeColumn;
using dornel::NullModel;
using dornel::RunResults;

GenotypeColumn column(const std::vector<int> &g) {
    GenotypeColumn c;
    for (int v : g) c.counts.push_back((uint8_t)v);
    return c;
}

// A data set of n individuals with one covariate, the trait and the RVs
// given (no CV).
Dataset make(const std::vector<double> &x, const std::vector<double> &y,
             const std::vector<std::vector<int>> &rvs) {
    Dataset d;
    d.nind = (int)y.size();
    d.ncov = 1;
    d.ncv = 0;
    d.nrv = (int)rvs.size();
    d.covariates = {x};
    d.trait = y;
    for (const auto &g : rvs) d.rvs.push_back(column(g));
    return d;
}

// The hand calculation of the null model on (1, x).
struct HandFit {
    int n;
    std::vector<double> xc, r;
    double sxx = 0.0, rss = 0.0;

    HandFit(const std::vector<double> &x, const std::vector<double> &y) : n((int)y.size()) {
        double mx = 0.0, my = 0.0;
        for (int i = 0; i < n; i++) mx += x[i], my += y[i];
        mx /= n, my /= n;
        double sxy = 0.0;
        for (int i = 0; i < n; i++) {
            xc.push_back(x[i] - mx);
            sxx += xc[i] * xc[i];
            sxy += xc[i] * (y[i] - my);
        }
        const double b = sxy / sxx;
        for (int i = 0; i < n; i++) {
            r.push_back(y[i] - my - b * xc[i]);
            rss += r[i] * r[i];
        }
    }
    double sigma2() const { return rss / (n - 2); }
    double score(const std::vector<double> &g) const {
        double u = 0.0;
        for (int i = 0; i < n; i++) u += g[i] * r[i];
        return u;
    }
    // g'P0 h.
    double projected(const std::vector<double> &g, const std::vector<double> &h) const {
        double gh = 0.0, sg = 0.0, sh = 0.0, xg = 0.0, xh = 0.0;
        for (int i = 0; i < n; i++) {
            gh += g[i] * h[i], sg += g[i], sh += h[i];
            xg += xc[i] * g[i], xh += xc[i] * h[i];
        }
        return gh - sg * sh / n - xg * xh / sxx;
    }
};

double chisq1_upper(double s) { return erfc(sqrt(s / 2.0)); }

// P(F(1, d) > f) for even d: I_z(d/2, 1/2), z = d / (d + f), by the finite
// sum I_z(m, 1/2) = 1 - sqrt(1 - z) sum_{k<m} z^k (2k)! / (4^k k!^2).
double f1_upper(double f, int d) {
    const int m = d / 2;
    const double z = d / (d + f);
    double term = 1.0, sum = 0.0;
    for (int k = 0; k < m; k++) {
        sum += term;
        term *= z * (2.0 * k + 1.0) / (2.0 * k + 2.0);
    }
    return 1.0 - sqrt(1.0 - z) * sum;
}

double cauchy_quantile(double p) { return tan((0.5 - p) * M_PI); }
double cauchy_upper(double t) { return 0.5 - atan(t) / M_PI; }

// A trait with a covariate effect and noise.
void trait_and_covariate(int n, uint64_t seed, std::vector<double> *x, std::vector<double> *y) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int i = 0; i < n; i++) {
        x->push_back(40.0 + 10.0 * normal(rng));
        y->push_back(1.0 + 0.05 * x->back() + normal(rng));
    }
}

void expect_close(double actual, double expected, double tolerance, const char *what) {
    EXPECT_NEAR(actual, expected, tolerance * fabs(expected)) << what;
}

// One RV carried by three individuals (MAC 3, pooled in ACAT-V): SKAT's Q
// is w^2 U^2 / sigma2 with its one eigenvalue w^2 g'P0 g, so its p-value,
// SKAT-O's and ACAT-V's are all the score test's P(chi2_1 > U^2 / (sigma2
// g'P0 g)); the burden F is (n - 3) s / (n - 2 - s) for that score s.
TEST(GeneTests, OneRvIsTheScoreTest) {
    const int n = 43;
    std::vector<double> x, y;
    trait_and_covariate(n, 11, &x, &y);
    std::vector<int> g(n, 0);
    g[3] = 1, g[17] = 1, g[30] = 1;
    y[17] += 1.5, y[30] += 1.0;
    const GeneTests t =
        dornel::standard_gene_tests(make(x, y, {g}), NullModel::covariates_and_cvs, RunResults());
    ASSERT_TRUE(t.reason.empty()) << t.reason;
    EXPECT_EQ(t.variants, 1);
    EXPECT_EQ(t.null_rank, 2);

    const HandFit fit(x, y);
    const std::vector<double> gd(g.begin(), g.end());
    const double maf = 3.0 / (2.0 * n);
    const double w = 25.0 * pow(1.0 - maf, 24.0);
    const double u = fit.score(gd), c = fit.projected(gd, gd);
    const double s = u * u / (fit.sigma2() * c);
    const double p = chisq1_upper(s);
    expect_close(t.skat.stat, w * w * u * u / fit.sigma2(), 1e-12, "SKAT Q");
    expect_close(t.skat.p, p, 1e-12, "SKAT p");
    expect_close(t.skato.p, p, 1e-12, "SKAT-O p");
    expect_close(t.skato.stat, p, 1e-12, "SKAT-O least p");
    expect_close(t.acatv.p, p, 1e-12, "ACAT-V p");
    EXPECT_EQ(t.acatv_single, 0);
    EXPECT_EQ(t.acatv_pooled, 1);

    const double f = (n - 3) * s / (n - 2 - s);
    expect_close(t.burden.stat, f, 1e-11, "burden F");
    EXPECT_EQ(t.burden.df1, 1);
    EXPECT_EQ(t.burden.df2, n - 3);
    expect_close(t.burden.beta, u / c / w, 1e-11, "burden beta");
    expect_close(t.burden.se, fabs(t.burden.beta) / sqrt(f), 1e-11, "burden se");
    expect_close(t.burden.p, f1_upper(f, n - 3), 1e-10, "burden p");
    // ACAT-O: equal weights on BURDEN, SKAT and ACAT-V.
    const double to =
        (cauchy_quantile(t.burden.p) + cauchy_quantile(p) + cauchy_quantile(p)) / 3.0;
    expect_close(t.acato.stat, to, 1e-10, "ACAT-O T");
    expect_close(t.acato.p, cauchy_upper(to), 1e-10, "ACAT-O p");
    EXPECT_FALSE(t.acato_with_permutation);
}

// Three RVs with the same allele count have equal weights: the burden test
// is that of the plain sum of the genotypes (the weight scales beta only),
// SKAT's Q is w^2 sum_j U_j^2 / sigma2, and ACAT-V (all pooled) is the
// score test of the plain sum.  41 individuals, so that the burden's
// residual df is even and its F tail has the closed form above.
TEST(GeneTests, EqualWeights) {
    const int n = 41;
    std::vector<double> x, y;
    trait_and_covariate(n, 5, &x, &y);
    std::vector<std::vector<int>> rvs(3, std::vector<int>(n, 0));
    rvs[0][2] = rvs[0][9] = 1;
    rvs[1][9] = rvs[1][20] = 1;  // individual 9 carries two RVs
    rvs[2][33] = 2;
    y[9] += 1.2, y[20] += 0.8, y[33] -= 0.5;
    const GeneTests t =
        dornel::standard_gene_tests(make(x, y, rvs), NullModel::covariates_and_cvs, RunResults());
    ASSERT_TRUE(t.reason.empty()) << t.reason;

    const HandFit fit(x, y);
    std::vector<double> sum(n, 0.0);
    double q = 0.0;
    for (const auto &g : rvs) {
        const std::vector<double> gd(g.begin(), g.end());
        const double u = fit.score(gd);
        q += u * u;
        for (int i = 0; i < n; i++) sum[i] += gd[i];
    }
    const double maf = 2.0 / (2.0 * n);
    const double w = 25.0 * pow(1.0 - maf, 24.0);
    expect_close(t.skat.stat, w * w * q / fit.sigma2(), 1e-12, "SKAT Q");

    const double u = fit.score(sum), c = fit.projected(sum, sum);
    const double s = u * u / (fit.sigma2() * c);
    const double f = (n - 3) * s / (n - 2 - s);
    expect_close(t.burden.stat, f, 1e-11, "burden F");
    expect_close(t.burden.beta, u / c / w, 1e-11, "burden beta");
    expect_close(t.burden.p, f1_upper(f, n - 3), 1e-10, "burden p");
    expect_close(t.acatv.p, chisq1_upper(s), 1e-11, "ACAT-V p");
    EXPECT_EQ(t.acatv_pooled, 3);
    // SKAT-O lies between its least p and 7 times it.
    EXPECT_GE(t.skato.p, t.skato.stat);
    EXPECT_LE(t.skato.p, 7.0 * t.skato.stat * (1.0 + 1e-15));
}

// No RV, no carrier, or no residual variance: every row NA, with the reason.
TEST(GeneTests, NoRvOrNoCarrier) {
    std::vector<double> x, y;
    trait_and_covariate(30, 3, &x, &y);
    const GeneTests none =
        dornel::standard_gene_tests(make(x, y, {}), NullModel::covariates_and_cvs, RunResults());
    EXPECT_TRUE(none.requested);
    EXPECT_EQ(none.reason, "the set has no rare variant");
    const GeneTests zero = dornel::standard_gene_tests(
        make(x, y, {std::vector<int>(30, 0), std::vector<int>(30, 0)}),
        NullModel::covariates_and_cvs, RunResults());
    EXPECT_EQ(zero.reason, "no individual carries a rare variant");
    // A constant trait: no residual variance to test the RVs against.
    std::vector<int> g(30, 0);
    g[4] = 1;
    const GeneTests flat = dornel::standard_gene_tests(
        make(x, std::vector<double>(30, 5.0), {g}), NullModel::covariates_and_cvs, RunResults());
    EXPECT_EQ(flat.reason, "the null model fits the trait exactly: no residual variance");
    for (const GeneTests *t : {&none, &zero, &flat})
        for (const dornel::GeneTestRow *r : {&t->burden, &t->skat, &t->skato, &t->acatv, &t->acato}) {
            EXPECT_FALSE(r->computed);
            EXPECT_TRUE(std::isnan(r->p));
        }
}

// The null model: with the CVs by default, without them on request; a
// constant covariate and a CV identical to another are left out of the
// fit; an RV whose genotypes equal a CV's is explained by the default null
// model (left out, counted) and tested under the covariates-only one.
TEST(GeneTests, NullModelTerms) {
    const int n = 60;
    std::vector<double> x, y;
    trait_and_covariate(n, 8, &x, &y);
    Dataset d = make(x, y, {});
    d.ncov = 2;
    d.covariates.push_back(std::vector<double>(n, 3.0));  // constant
    std::vector<int> cv(n), rv1(n, 0), rv2(n, 0);
    for (int i = 0; i < n; i++) cv[i] = i % 3;
    rv1[4] = rv1[40] = 1;
    rv2[7] = 1, rv2[50] = 2;
    d.ncv = 3;
    d.cvs = {column(cv), column(cv), column(rv1)};  // CV 2 = CV 1, CV 3 = RV 1
    d.nrv = 2;
    d.rvs = {column(rv1), column(rv2)};
    const GeneTests with_cvs = dornel::standard_gene_tests(d, NullModel::covariates_and_cvs, RunResults());
    ASSERT_TRUE(with_cvs.reason.empty()) << with_cvs.reason;
    EXPECT_EQ(with_cvs.null_rank, 4);  // intercept, covariate 1, CV 1, CV 3
    EXPECT_EQ(with_cvs.explained, 1);
    EXPECT_EQ(with_cvs.variants, 1);
    EXPECT_EQ(with_cvs.burden.df2, n - 4 - 1);
    const GeneTests without = dornel::standard_gene_tests(d, NullModel::covariates, RunResults());
    EXPECT_EQ(without.null_rank, 2);  // intercept, covariate 1
    EXPECT_EQ(without.explained, 0);
    EXPECT_EQ(without.variants, 2);
    EXPECT_EQ(without.burden.df2, n - 2 - 1);
}

// ACAT-V tests an RV with an allele count above 10 by itself; ACAT-O takes
// in the run's permutation p-value when it has one and the run found a
// class, with equal weights.
TEST(GeneTests, AcatSplitsAndPermutation) {
    const int n = 200;
    std::vector<double> x, y;
    trait_and_covariate(n, 21, &x, &y);
    std::vector<int> common(n, 0), rare(n, 0);
    for (int i = 0; i < 12; i++) common[i * 15] = 1;  // MAC 12
    rare[5] = rare[99] = 1;                          // MAC 2
    for (int i = 0; i < 12; i++) y[i * 15] += 0.7;
    const Dataset d = make(x, y, {common, rare});
    RunResults run;
    run.permutation.requested = true;
    run.permutation.p = 0.004;
    run.burden.df1 = 1;
    const GeneTests t = dornel::standard_gene_tests(d, NullModel::covariates_and_cvs, run);
    EXPECT_EQ(t.acatv_single, 1);
    EXPECT_EQ(t.acatv_pooled, 1);
    EXPECT_TRUE(t.acato_with_permutation);
    const double to = (cauchy_quantile(t.burden.p) + cauchy_quantile(t.skat.p) +
                       cauchy_quantile(t.acatv.p) + cauchy_quantile(0.004)) /
                      4.0;
    expect_close(t.acato.stat, to, 1e-10, "ACAT-O T");
    expect_close(t.acato.p, cauchy_upper(to), 1e-10, "ACAT-O p");
    // ACAT-V from the two score tests, weights w^2 maf (1 - maf).
    const HandFit fit(x, y);
    double tv = 0.0, wsum = 0.0;
    for (const auto &g : {common, rare}) {
        const std::vector<double> gd(g.begin(), g.end());
        double mac = 0.0;
        for (double v : gd) mac += v;
        const double maf = mac / (2.0 * n), w = 25.0 * pow(1.0 - maf, 24.0);
        const double u = fit.score(gd), c = fit.projected(gd, gd);
        const double weight = w * w * maf * (1.0 - maf);
        tv += weight * cauchy_quantile(chisq1_upper(u * u / (fit.sigma2() * c)));
        wsum += weight;
    }
    expect_close(t.acatv.stat, tv / wsum, 1e-10, "ACAT-V T");

    // No class: the burden F of the run is 0 (its p-value 1 by construction)
    // and ACAT-O leaves it out.
    run.burden.df1 = 0;
    run.permutation.p = 1.0;
    const GeneTests no_class = dornel::standard_gene_tests(d, NullModel::covariates_and_cvs, run);
    EXPECT_FALSE(no_class.acato_with_permutation);
    const double t3 = (cauchy_quantile(t.burden.p) + cauchy_quantile(t.skat.p) +
                       cauchy_quantile(t.acatv.p)) /
                      3.0;
    expect_close(no_class.acato.p, cauchy_upper(t3), 1e-10, "ACAT-O p without the permutation");
}

}  // namespace
