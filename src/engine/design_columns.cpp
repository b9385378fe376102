/*
 * design_columns.cpp - the design columns of a model over the column
 * store (the intercept, covariates as doubles, genotypes as doubles or
 * byte counts), read for a block of consecutive individuals either as one
 * column or as dense rows padded with zeros to the family's stride.
 */
#include "engine_internal.h"

namespace dornel {
namespace engine {

Column values_column(const std::vector<double> &v) {
    Column c;
    c.values = v.data();
    return c;
}

Column genotype_column(const GenotypeColumn &g) {
    Column c;
    if (g.compact)
        c.counts = g.counts.data();
    else
        c.values = g.values.data();
    return c;
}

// Individuals first .. first + len - 1 of one column into out[m * step].
void column_values(const Column &col, size_t first, int len, int step, double *out) {
    if (col.values != nullptr) {
        for (int m = 0; m < len; m++) out[(size_t)m * step] = col.values[first + m];
    } else if (col.counts != nullptr) {
        for (int m = 0; m < len; m++) out[(size_t)m * step] = (double)col.counts[first + m];
    } else {
        for (int m = 0; m < len; m++) out[(size_t)m * step] = 1.0;
    }
}

// The block as dense rows of `stride` doubles; columns past cols.size() are 0.0.
void fill_dense(const std::vector<Column> &cols, size_t first, int len, int stride, double *out) {
    const int width = (int)cols.size();
    for (int c = 0; c < width; c++) column_values(cols[c], first, len, stride, out + c);
    for (int m = 0; m < len; m++)
        for (int c = width; c < stride; c++) out[(size_t)m * stride + c] = 0.0;
}

}  // namespace engine
}  // namespace dornel
