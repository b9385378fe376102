/*
 * dataset.cpp - readin.ped into the column store of the fast engine.
 *
 * Reads the file into a row-pointer data matrix with pedreadin and then
 * moves each column into its own vector, holding whole-number genotype
 * columns as bytes.
 */
#include <math.h>

#include "analysis.h"
#include "dataset.h"
#include "utilities.h"
#include "work_storage.h"

namespace dornel {

namespace {

bool is_byte_count(double v) { return v >= 0.0 && v <= 255.0 && v == floor(v) && !signbit(v); }

GenotypeColumn genotype_column(double **data, int nind, int column) {
    GenotypeColumn g;
    for (int i = 0; i < nind && g.compact; i++) g.compact = is_byte_count(data[i][column]);
    if (g.compact) {
        g.counts.resize(nind);
        for (int i = 0; i < nind; i++) g.counts[i] = (uint8_t)data[i][column];
    } else {
        g.values.resize(nind);
        for (int i = 0; i < nind; i++) g.values[i] = data[i][column];
    }
    return g;
}

}  // namespace

void read_dataset(int nind, int ncov, int ncv, int nrv, Dataset *out) {
    const int ncol = ncov + ncv + nrv + 2;
    utl::DoubleMatrix matrix(nind, ncol);
    double **data = matrix.get();
    pedreadin(nind, ncol, data);

    Dataset &d = *out;
    d.nind = nind;
    d.ncov = ncov;
    d.ncv = ncv;
    d.nrv = nrv;
    d.covariates.assign(ncov, std::vector<double>(nind));
    for (int c = 0; c < ncov; c++)
        for (int i = 0; i < nind; i++) d.covariates[c][i] = data[i][c + 1];
    d.trait.resize(nind);
    for (int i = 0; i < nind; i++) d.trait[i] = data[i][ncov + 1];
    d.cvs.clear();
    for (int v = 0; v < ncv; v++) d.cvs.push_back(genotype_column(data, nind, ncov + 2 + v));
    d.rvs.clear();
    for (int r = 0; r < nrv; r++)
        d.rvs.push_back(genotype_column(data, nind, ncov + ncv + 2 + r));
}

}  // namespace dornel
