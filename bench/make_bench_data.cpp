/*
 * make_bench_data.cpp - writes a deterministic benchmark data set.
 *
 *   make_bench_data SHAPE OUTDIR
 *
 * SHAPE is one of
 *   quick   20,000 individuals x (10 covariates, 30 CVs, 200 RVs)
 *   b1     100,000 individuals x (10 covariates, 50 CVs, 500 RVs)
 *   b2     500,000 individuals x (10 covariates, 20 CVs, 200 RVs)
 * and OUTDIR/readin.par and OUTDIR/readin.ped are written (OUTDIR must exist).
 *
 * The data look like a gene-based study: column 0 is an individual number;
 * covariate 1 is an age in whole years, covariate 2 a 0/1 sex code, the rest
 * standard normal values printed with 6 decimals.  Each CV has a minor-allele
 * frequency drawn uniformly from 0.05 to 0.5, each RV from 0.001 to 0.02,
 * and genotypes are allele counts 0/1/2 drawn under Hardy-Weinberg
 * proportions (two independent alleles).  The trait is a linear function of
 * the covariates, of a few CVs and of about one RV in five, with effects of
 * both signs, plus standard normal noise, printed with 6 decimals.
 *
 * Every number comes from one fixed-seed generator (splitmix64 for the
 * state, xoshiro256** for the stream, Box-Muller for normal deviates), so
 * the files are byte-identical on every machine and run.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "xoshiro.h"

namespace {

struct Shape {
    const char *name;
    int nind, ncov, ncv, nrv;
};

const Shape kShapes[] = {
    {"quick", 20000, 10, 30, 200},
    {"b1", 100000, 10, 50, 500},
    {"b2", 500000, 10, 20, 200},
};

// The project's generator (xoshiro256** seeded through splitmix64) with
// the deviates the data need.
class Random {
public:
    explicit Random(uint64_t seed) : x_(seed) {}

    uint64_t next() { return x_.next(); }

    // Uniform on [0, 1) with 53 random bits.
    double uniform() { return (double)(next() >> 11) * (1.0 / 9007199254740992.0); }

    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

    // Standard normal deviate by the Box-Muller transform (one of the pair).
    double normal() {
        const double u1 = 1.0 - uniform();  // in (0, 1]
        const double u2 = uniform();
        return sqrt(-2.0 * log(u1)) * cos(6.283185307179586 * u2);
    }

    // Allele count of an individual at a variant of minor-allele frequency
    // maf: two independent alleles (Hardy-Weinberg proportions).
    int genotype(double maf) { return (uniform() < maf) + (uniform() < maf); }

private:
    dornel::Xoshiro256 x_;
};

// Buffered writer of the data file.
class Writer {
public:
    explicit Writer(FILE *file) : file_(file) { buffer_.reserve(kFlushAt + 4096); }
    ~Writer() { flush(); }

    void text(const char *s) { buffer_.append(s); maybe_flush(); }
    void digit(int d) { buffer_.push_back((char)('0' + d)); }
    void blank() { buffer_.push_back(' '); }
    void newline() { buffer_.push_back('\n'); maybe_flush(); }
    bool ok() const { return ok_; }

    void flush() {
        if (!buffer_.empty() && fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            ok_ = false;
        buffer_.clear();
    }

private:
    static constexpr size_t kFlushAt = 1 << 20;
    void maybe_flush() {
        if (buffer_.size() >= kFlushAt) flush();
    }
    FILE *file_;
    std::string buffer_;
    bool ok_ = true;
};

int usage() {
    fprintf(stderr, "usage: make_bench_data SHAPE OUTDIR   (SHAPE: quick, b1 or b2)\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return usage();
    const Shape *shape = nullptr;
    for (const Shape &s : kShapes)
        if (strcmp(argv[1], s.name) == 0) shape = &s;
    if (shape == nullptr) return usage();
    const std::string dir = argv[2];
    const int n = shape->nind, ncov = shape->ncov, ncv = shape->ncv, nrv = shape->nrv;

    Random rng(20261222);

    // Variant frequencies and effects, drawn once.
    std::vector<double> cv_maf(ncv), cv_effect(ncv, 0.0), rv_maf(nrv), rv_effect(nrv, 0.0);
    for (int v = 0; v < ncv; v++) cv_maf[v] = rng.uniform(0.05, 0.5);
    for (int r = 0; r < nrv; r++) rv_maf[r] = rng.uniform(0.001, 0.02);
    // CVs 1, 4, 7, 10 and 13 carry effects of both signs; one in five RVs
    // raises the trait, one in five lowers it, with sizes that vary.
    const double cv_effects[] = {0.12, -0.10, 0.08, -0.15, 0.05};
    for (int k = 0; k < 5 && 3 * k < ncv; k++) cv_effect[3 * k] = cv_effects[k];
    for (int r = 0; r < nrv; r++) {
        const double size = rng.uniform(0.3, 1.0);
        if (r % 5 == 0) rv_effect[r] = size;
        if (r % 5 == 2) rv_effect[r] = -size;
    }

    const std::string par_name = dir + "/readin.par", ped_name = dir + "/readin.ped";
    FILE *par = fopen(par_name.c_str(), "w");
    if (par == nullptr) {
        perror(par_name.c_str());
        return 1;
    }
    fprintf(par, "%d %d %d %d\n", n, ncov, ncv, nrv);
    if (fclose(par) != 0) {
        perror(par_name.c_str());
        return 1;
    }

    FILE *ped = fopen(ped_name.c_str(), "w");
    if (ped == nullptr) {
        perror(ped_name.c_str());
        return 1;
    }
    bool ok = true;
    {
        Writer out(ped);
        std::vector<double> cov(ncov);
        std::vector<int> g(ncv + nrv);
        char number[64];
        for (int i = 0; i < n; i++) {
            double y = 0.0;
            for (int c = 0; c < ncov; c++) {
                if (c == 0) {
                    cov[c] = floor(rng.uniform(40.0, 80.0));  // age in years
                    y += 0.02 * (cov[c] - 60.0);
                } else if (c == 1) {
                    cov[c] = rng.uniform() < 0.5 ? 1.0 : 0.0;  // sex code
                    y += 0.3 * cov[c];
                } else {
                    cov[c] = rng.normal();
                    y += (c % 2 ? 0.1 : -0.05) * cov[c];
                }
            }
            for (int v = 0; v < ncv; v++) {
                g[v] = rng.genotype(cv_maf[v]);
                y += cv_effect[v] * g[v];
            }
            for (int r = 0; r < nrv; r++) {
                g[ncv + r] = rng.genotype(rv_maf[r]);
                y += rv_effect[r] * g[ncv + r];
            }
            y += rng.normal();

            snprintf(number, sizeof number, "%d", i + 1);
            out.text(number);
            for (int c = 0; c < ncov; c++) {
                snprintf(number, sizeof number, c < 2 ? " %.0f" : " %.6f", cov[c]);
                out.text(number);
            }
            snprintf(number, sizeof number, " %.6f", y);
            out.text(number);
            for (int v = 0; v < ncv + nrv; v++) {
                out.blank();
                out.digit(g[v]);
            }
            out.newline();
        }
        out.flush();
        ok = out.ok();
    }
    if (fclose(ped) != 0 || !ok) {
        perror(ped_name.c_str());
        return 1;
    }
    return 0;
}
