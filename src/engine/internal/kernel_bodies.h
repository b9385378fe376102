/*
 * kernel_bodies.h - the bodies of the exact kernels (internal; no include
 * guard on purpose).
 *
 * kernels.cpp includes this file twice: once as the portable build and once
 * under "#pragma GCC target" for AVX2, each time inside its own namespace,
 * so that every helper (the broadcasts included) is compiled for the
 * instruction set of the functions it is inlined into.  Each body is
 * documented in kernels.h.
 */

typedef double vd4 __attribute__((vector_size(32)));

// Copying the bytes, where a cast to vd4 * would promise 32-byte alignment, lets p be any address
// of four readable doubles, such as the inside of a std::vector<double>.
KERNEL_INLINE vd4 load4(const double *p) {
    vd4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Writes p[0] .. p[3], again with no alignment required; the destination must have room for all
// four lanes, which is why the widths below are in whole vectors.
KERNEL_INLINE void store4(double *p, const vd4 &v) { __builtin_memcpy(p, &v, sizeof v); }

KERNEL_INLINE vd4 splat4(double x) { return vd4{x, x, x, x}; }

// Coefficient sums of M models over NV vectors of coefficients.
template <int NV, int M>
KERNEL_INLINE void coefficient_block(const SparseRows &rows, const double *y, int stride,
                                     int first, const CoefficientTask *tasks) {
    const int *start = rows.start.data();
    const int *column = rows.column.data();
    const double *value = rows.value.data();
    // Both pointers are moved on to coefficient `first`. Element (i, c) of inverse_t lies at c *
    // stride + i, so a later offset of c * stride still reaches column c for the same
    // coefficients. coefficient_pass hands in a slice, with stride equal to its width and first 0.
    const double *inverse[M];
    double *coef[M];
#pragma GCC unroll 2
    for (int t = 0; t < M; t++) {
        inverse[t] = tasks[t].inverse_t + first;
        coef[t] = tasks[t].coefficients + first;
    }
    for (int m = 0; m < rows.rows; m++) {
        // acc[t][k] builds the projection elements of individual m for coefficients first + 4k ..
        // first + 4k + 3 of model t. They are complete before the trait is multiplied in.
        vd4 acc[M][NV];
        int e = start[m];
        // A leading intercept entry of 1.0 needs no multiplication: its column of the inverse is
        // loaded as the starting value, and e++ keeps the loop below from adding it again. The
        // first test covers a row with no entries, where column[e] would belong to another
        // individual.
        if (e < start[m + 1] && column[e] == 0 && value[e] == 1.0) {
#pragma GCC unroll 2
            for (int t = 0; t < M; t++)
#pragma GCC unroll 8
                for (int k = 0; k < NV; k++) acc[t][k] = load4(inverse[t] + 4 * k);
            e++;
        } else {
#pragma GCC unroll 2
            // Without that entry the elements start at zero, so an individual with an empty row
            // adds only zero times its trait.
            for (int t = 0; t < M; t++)
#pragma GCC unroll 8
                for (int k = 0; k < NV; k++) acc[t][k] = splat4(0.0);
        }
        // The entries are added in their stored order, which fixes the rounding of the sum. With
        // stride 8, an entry of 2.0 in column 3 has offset 24, and vector k = 0 gains twice the
        // elements 24 .. 27 of the inverse. When the inverse is not finite the caller passes rows
        // that keep their zeros, since 0.0 times infinity is not a number and has to reach the
        // sum.
        for (; e < start[m + 1]; e++) {
            const vd4 v = splat4(value[e]);
            const int offset = column[e] * stride;
#pragma GCC unroll 2
            for (int t = 0; t < M; t++)
#pragma GCC unroll 8
                for (int k = 0; k < NV; k++)
                    acc[t][k] = acc[t][k] + load4(inverse[t] + offset + 4 * k) * v;
        }
        // The coefficients are read and written back for each individual, so they carry the
        // running sum from block to block. They must be zero before the first block, which
        // solve_fit sees to.
        const vd4 ym = splat4(y[m]);
#pragma GCC unroll 2
        for (int t = 0; t < M; t++)
#pragma GCC unroll 8
            for (int k = 0; k < NV; k++)
                store4(coef[t] + 4 * k, load4(coef[t] + 4 * k) + acc[t][k] * ym);
    }
}

// Turns the run-time width into the template argument NV, so that the inner loops have constant
// lengths and can be unrolled. A width of 12 runs the body with three vectors. The width must be a
// multiple of 4 from 4 to 32; the default case adds nothing.
template <int M>
KERNEL_INLINE void coefficient_width(const SparseRows &rows, const double *y, int stride,
                                     int first, int width, const CoefficientTask *tasks) {
    switch (width / 4) {
    case 1: coefficient_block<1, M>(rows, y, stride, first, tasks); break;
    case 2: coefficient_block<2, M>(rows, y, stride, first, tasks); break;
    case 3: coefficient_block<3, M>(rows, y, stride, first, tasks); break;
    case 4: coefficient_block<4, M>(rows, y, stride, first, tasks); break;
    case 5: coefficient_block<5, M>(rows, y, stride, first, tasks); break;
    case 6: coefficient_block<6, M>(rows, y, stride, first, tasks); break;
    case 7: coefficient_block<7, M>(rows, y, stride, first, tasks); break;
    case 8: coefficient_block<8, M>(rows, y, stride, first, tasks); break;
    default: break;
    }
}

KERNEL_INLINE void coefficient_sums_body(const SparseRows &rows, const double *y, int stride,
                                         int first, int width, const CoefficientTask *tasks,
                                         int ntasks) {
    // Two models share one walk over the rows and each broadcast design value. Any other ntasks
    // reads tasks[0] alone.
    if (ntasks == 2)
        coefficient_width<2>(rows, y, stride, first, width, tasks);
    else
        coefficient_width<1>(rows, y, stride, first, width, tasks);
}

// Coefficient sums of four models in the lanes, NV coefficients.
template <int NV>
KERNEL_INLINE void coefficient_lane_block(const SparseRows &tail, const double *dense,
                                          int dense_stride, int prefix, const double *y, int q,
                                          int extra_column, int first, const double *inverse4,
                                          const double *extra4, double *coef4) {
    // The tail rows hold columns from `prefix` onwards, as stream_blocks built them; the columns
    // before it are read from the dense rows. A column present in both would be counted twice.
    const int *start = tail.start.data();
    const int *column = tail.column.data();
    const double *value = tail.value.data();
    // Element (i, c) of model l is at ((c * q) + i) * 4 + l, so adding first * 4 selects the
    // coefficient and row_step moves to the next design column. With q = 10 and first = 5, inv
    // starts at 20 and column 2 is 80 further on, at 100 = (2 * 10 + 5) * 4.
    const double *inv = inverse4 + (size_t)first * 4;
    double *coef = coef4 + (size_t)first * 4;
    const size_t row_step = (size_t)q * 4;
    const double *extra_w = inv + (size_t)extra_column * row_step;
    const int rows = tail.rows;
    int m = 0;
    // Individuals are taken in pairs so that one load of a weight serves two products. With NV at
    // most 6, a and b need up to twelve vectors, which leaves four of the sixteen AVX2 registers
    // for the weight and the broadcasts.
    for (; m + 1 < rows; m += 2) {
        // a belongs to individual m and b to m + 1. Here a vector is one coefficient of four
        // models, a[k] being coefficient first + k, and not four coefficients of one model as in
        // coefficient_block.
        vd4 a[NV], b[NV];
        // Column 0 is the intercept: P starts at inverse(i, 0) (see kernels.h).
#pragma GCC unroll 6
        for (int k = 0; k < NV; k++) a[k] = b[k] = load4(inv + 4 * k);
        const double *d0 = dense + (size_t)m * dense_stride;
        const double *d1 = d0 + dense_stride;
        // Starts at 1 because the intercept is already in a and b; with a prefix of 1 the loop
        // does not run.
        for (int c = 1; c < prefix; c++) {
            const vd4 v0 = splat4(d0[c]), v1 = splat4(d1[c]);
            const double *w = inv + (size_t)c * row_step;
#pragma GCC unroll 6
            for (int k = 0; k < NV; k++) {
                vd4 x = load4(w + 4 * k);
                KERNEL_KEEP_IN_REGISTER(x);  // one load for both products
                a[k] = a[k] + x * v0;
                b[k] = b[k] + x * v1;
            }
        }
        // The two individuals have entries in different columns, so their tails share no loads and
        // are added one after the other.
        for (int e = start[m]; e < start[m + 1]; e++) {
            const vd4 v = splat4(value[e]);
            const double *w = inv + (size_t)column[e] * row_step;
#pragma GCC unroll 6
            for (int k = 0; k < NV; k++) a[k] = a[k] + load4(w + 4 * k) * v;
        }
        for (int e = start[m + 1]; e < start[m + 2]; e++) {
            const vd4 v = splat4(value[e]);
            const double *w = inv + (size_t)column[e] * row_step;
#pragma GCC unroll 6
            for (int k = 0; k < NV; k++) b[k] = b[k] + load4(w + 4 * k) * v;
        }
        // The extra column differs between the models, so its values are loaded as a vector, one
        // lane per model, where the shared columns broadcast one value. Individual m has its four
        // values at extra4 + 4 * m.
        const vd4 e0 = load4(extra4 + 4 * m), e1 = load4(extra4 + 4 * m + 4);
#pragma GCC unroll 6
        for (int k = 0; k < NV; k++) {
            vd4 x = load4(extra_w + 4 * k);
            KERNEL_KEEP_IN_REGISTER(x);
            a[k] = a[k] + x * e0;
            b[k] = b[k] + x * e1;
        }
        const vd4 y0 = splat4(y[m]), y1 = splat4(y[m + 1]);
#pragma GCC unroll 6
        // Individual m is added before m + 1, in two separate additions. Adding a * y0 + b * y1 as
        // one term would round differently from the single-individual step below.
        for (int k = 0; k < NV; k++) {
            const vd4 c = load4(coef + 4 * k) + a[k] * y0;
            store4(coef + 4 * k, c + b[k] * y1);
        }
    }
    // The last individual of a block of odd length. Blocks of 64 have none, so it occurs only at
    // the end of the data: 131 individuals give blocks of 64, 64 and 3, and the last leaves m = 2.
    // The terms are added in the same order as in the pairs.
    if (m < rows) {
        vd4 a[NV];
#pragma GCC unroll 6
        for (int k = 0; k < NV; k++) a[k] = load4(inv + 4 * k);
        const double *d0 = dense + (size_t)m * dense_stride;
        for (int c = 1; c < prefix; c++) {
            const vd4 v0 = splat4(d0[c]);
            const double *w = inv + (size_t)c * row_step;
#pragma GCC unroll 6
            for (int k = 0; k < NV; k++) a[k] = a[k] + load4(w + 4 * k) * v0;
        }
        for (int e = start[m]; e < start[m + 1]; e++) {
            const vd4 v = splat4(value[e]);
            const double *w = inv + (size_t)column[e] * row_step;
#pragma GCC unroll 6
            for (int k = 0; k < NV; k++) a[k] = a[k] + load4(w + 4 * k) * v;
        }
        const vd4 e0 = load4(extra4 + 4 * m);
#pragma GCC unroll 6
        for (int k = 0; k < NV; k++) a[k] = a[k] + load4(extra_w + 4 * k) * e0;
        const vd4 y0 = splat4(y[m]);
#pragma GCC unroll 6
        for (int k = 0; k < NV; k++) store4(coef + 4 * k, load4(coef + 4 * k) + a[k] * y0);
    }
}

KERNEL_INLINE void coefficient_lanes_body(const SparseRows &tail, const double *dense,
                                          int dense_stride, int prefix, const double *y, int q,
                                          int extra_column, int first, int count,
                                          const double *inverse4, const double *extra4,
                                          double *coef4) {
// The template argument must be a constant, so each count from 1 to 6 gets its own case; any other
// count leaves coef4 as it was.
#define LANE_CASE(NV)                                                                         \
    case NV:                                                                                  \
        coefficient_lane_block<NV>(tail, dense, dense_stride, prefix, y, q, extra_column, first, \
                                   inverse4, extra4, coef4);                                    \
        break;
    switch (count) {
        LANE_CASE(1) LANE_CASE(2) LANE_CASE(3) LANE_CASE(4) LANE_CASE(5) LANE_CASE(6)
    default: break;
    }
#undef LANE_CASE
}

// Residual sums of G groups of four models; the prefix columns come from
// the dense rows, two individuals at a time sharing each coefficient load.
template <int G>
KERNEL_INLINE void residual_groups(const SparseRows &tail, const double *dense, int dense_stride,
                                   int prefix, const double *y, int extra_column,
                                   const double *const *coef, const double *const *extra,
                                   double *const *rss) {
    const int *start = tail.start.data();
    const int *column = tail.column.data();
    const double *value = tail.value.data();
    const int rows = tail.rows;
    // The sums continue from rss, stay in local vectors over the block and are stored once at the
    // end. The caller therefore sets rss to zero before the first block only.
    vd4 sum[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) sum[g] = load4(rss[g]);
    int m = 0;
    for (; m + 1 < rows; m += 2) {
        // Fitted values of individuals m and m + 1, lane l for model l of group g.
        vd4 f0[G], f1[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; g++) f0[g] = f1[g] = splat4(0.0);
        const double *d0 = dense + (size_t)m * dense_stride;
        const double *d1 = d0 + dense_stride;
        // Column 0 is included here: the intercept's coefficient is multiplied by its design value
        // like any other. Column c has its four coefficients at coef[g] + c * 4.
        for (int c = 0; c < prefix; c++) {
            const vd4 v0 = splat4(d0[c]), v1 = splat4(d1[c]);
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) {
                vd4 x = load4(coef[g] + c * 4);
                KERNEL_KEEP_IN_REGISTER(x);
                f0[g] = f0[g] + v0 * x;
                f1[g] = f1[g] + v1 * x;
            }
        }
        for (int e = start[m]; e < start[m + 1]; e++) {
            const vd4 v = splat4(value[e]);
            const int offset = column[e] * 4;
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) f0[g] = f0[g] + v * load4(coef[g] + offset);
        }
        for (int e = start[m + 1]; e < start[m + 2]; e++) {
            const vd4 v = splat4(value[e]);
            const int offset = column[e] * 4;
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) f1[g] = f1[g] + v * load4(coef[g] + offset);
        }
        // A family without an extra column passes -1, and the offset must not be formed then. A
        // group whose pointer is null gets no extra term.
        if (extra_column >= 0) {
#pragma GCC unroll 4
            for (int g = 0; g < G; g++)
                if (extra[g] != nullptr) {
                    const vd4 x = load4(coef[g] + extra_column * 4);
                    f0[g] = f0[g] + load4(extra[g] + 4 * m) * x;
                    f1[g] = f1[g] + load4(extra[g] + 4 * m + 4) * x;
                }
        }
        const vd4 y0 = splat4(y[m]), y1 = splat4(y[m + 1]);
#pragma GCC unroll 4
        // Each squared residual is added on its own, m first, so that pairing the individuals does
        // not change the order of the sum. A trait of 3 with a fitted value of 1 adds 4 to that
        // model's lane.
        for (int g = 0; g < G; g++) {
            const vd4 r0 = y0 - f0[g];
            const vd4 r1 = y1 - f1[g];
            sum[g] = sum[g] + r0 * r0;
            sum[g] = sum[g] + r1 * r1;
        }
    }
    // The odd individual at the end of a block, with the columns added in the same order: prefix,
    // tail, extra.
    if (m < rows) {
        vd4 f[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; g++) f[g] = splat4(0.0);
        const double *d0 = dense + (size_t)m * dense_stride;
        for (int c = 0; c < prefix; c++) {
            const vd4 v = splat4(d0[c]);
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) f[g] = f[g] + v * load4(coef[g] + c * 4);
        }
        for (int e = start[m]; e < start[m + 1]; e++) {
            const vd4 v = splat4(value[e]);
            const int offset = column[e] * 4;
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) f[g] = f[g] + v * load4(coef[g] + offset);
        }
        if (extra_column >= 0) {
#pragma GCC unroll 4
            for (int g = 0; g < G; g++)
                if (extra[g] != nullptr)
                    f[g] = f[g] + load4(extra[g] + 4 * m) * load4(coef[g] + extra_column * 4);
        }
        const vd4 ym = splat4(y[m]);
#pragma GCC unroll 4
        for (int g = 0; g < G; g++) {
            const vd4 r = ym - f[g];
            sum[g] = sum[g] + r * r;
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) store4(rss[g], sum[g]);
}

KERNEL_INLINE void residual_sums_body(const SparseRows &tail, const double *dense,
                                      int dense_stride, int prefix, const double *y,
                                      int extra_column, const double *const *coef,
                                      const double *const *extra, double *const *rss,
                                      int ngroups) {
// One case for each group count from 1 to 4. Only the first ngroups entries of coef, extra and rss
// are read, so the caller may leave the others unset.
#define RESIDUAL_CASE(G)                                                                     \
    case G:                                                                                  \
        residual_groups<G>(tail, dense, dense_stride, prefix, y, extra_column, coef, extra, rss); \
        break;
    switch (ngroups) {
        RESIDUAL_CASE(1) RESIDUAL_CASE(2) RESIDUAL_CASE(3) RESIDUAL_CASE(4)
    default: break;
    }
#undef RESIDUAL_CASE
}

// Gram row i over NV vectors of columns from column j0, over all rows of
// the block, in registers.
template <int NV>
KERNEL_INLINE void gram_row_chunk(const double *dense, int rows, int stride, int i, int j0,
                                  double *g) {
    vd4 acc[NV];
#pragma GCC unroll 8
    // Continues from the values already in the matrix, so calls for successive blocks add up to
    // the sum over all individuals.
    for (int k = 0; k < NV; k++) acc[k] = load4(g + 4 * k);
    for (int m = 0; m < rows; m++) {
        const double *d = dense + (size_t)m * stride;
        // The individual's value in column i is multiplied by its values in columns j0 .. j0 + 4 *
        // NV - 1, giving that many elements of row i at once.
        const vd4 x = splat4(d[i]);
#pragma GCC unroll 8
        for (int k = 0; k < NV; k++) acc[k] = acc[k] + x * load4(d + j0 + 4 * k);
    }
#pragma GCC unroll 8
    for (int k = 0; k < NV; k++) store4(g + 4 * k, acc[k]);
}

KERNEL_INLINE void gram_rows_body(const double *dense, int rows, int stride, int first_row,
                                  int last_row, double *gram) {
    // Zero entries are multiplied like any other: the design values are
    // finite, so their products are exact zeros that leave each sum as it is.
    for (int i = first_row; i < last_row; i++) {
        // Rounding down to a multiple of 4 keeps whole vectors: row 6 starts at column 4, which
        // also fills (6, 4) and (6, 5) below the diagonal, while columns 0 .. 3 stay untouched.
        // Readers must take the upper triangle, as upper() does.
        for (int j0 = i & ~3; j0 < stride; j0 += 32) {
            // Up to 32 columns, or eight vectors, per chunk. Row 6 with stride 40 takes columns 4
            // .. 35 with nv = 8, then 36 .. 39 with nv = 1. The stride must be a multiple of 4, or
            // the last columns would be left out.
            const int nv = (stride - j0 < 32 ? stride - j0 : 32) / 4;
            double *g = gram + (size_t)i * stride + j0;
#define GRAM_CASE(NV) \
    case NV: gram_row_chunk<NV>(dense, rows, stride, i, j0, g); break;
            switch (nv) {
                GRAM_CASE(1) GRAM_CASE(2) GRAM_CASE(3) GRAM_CASE(4) GRAM_CASE(5) GRAM_CASE(6)
                GRAM_CASE(7) GRAM_CASE(8)
            default: break;
            }
#undef GRAM_CASE
        }
    }
}

// Adds to g4[c * 4 + l] the products of dense column c with column l of e4, for NV columns c. The
// accumulators stay local over all rows and are loaded and stored once.
template <int NV>
KERNEL_INLINE void column_products_chunk(const double *dense, int rows, int stride,
                                         const double *e4, double *g4) {
    vd4 acc[NV];
#pragma GCC unroll 12
    for (int k = 0; k < NV; k++) acc[k] = load4(g4 + 4 * k);
    for (int m = 0; m < rows; m++) {
        const vd4 e = load4(e4 + 4 * m);
        const double *d = dense + (size_t)m * stride;
#pragma GCC unroll 12
        // The dense value is shared by the four lanes, while e holds this individual's value in
        // each of the four columns.
        for (int k = 0; k < NV; k++) acc[k] = acc[k] + splat4(d[k]) * e;
    }
#pragma GCC unroll 12
    for (int k = 0; k < NV; k++) store4(g4 + 4 * k, acc[k]);
}

KERNEL_INLINE void column_products_body(const double *dense, int rows, int stride, int width,
                                        const double *e4, double *g4, double *ee4) {
    // Chunks of up to twelve columns, each over all rows.
    const int chunks = (width + 11) / 12;
    // The bounds spread the columns evenly, with no short chunk at the end: a width of 26 gives 3
    // chunks with bounds 0, 8, 17 and 26, so 8, 9 and 9 columns. No count exceeds 12, and a width
    // of 0 gives no chunks, leaving only the squares below.
    for (int c = 0; c < chunks; c++) {
        const int first = width * c / chunks, count = width * (c + 1) / chunks - first;
        const double *d = dense + first;
        double *g = g4 + (size_t)first * 4;
#define PRODUCT_CASE(NV) \
    case NV: column_products_chunk<NV>(d, rows, stride, e4, g); break;
        switch (count) {
            PRODUCT_CASE(1) PRODUCT_CASE(2) PRODUCT_CASE(3) PRODUCT_CASE(4) PRODUCT_CASE(5)
            PRODUCT_CASE(6) PRODUCT_CASE(7) PRODUCT_CASE(8) PRODUCT_CASE(9) PRODUCT_CASE(10)
            PRODUCT_CASE(11) PRODUCT_CASE(12)
        default: break;
        }
#undef PRODUCT_CASE
    }
    // The product of each of the four columns with itself, added to ee4; for a column of zeros and
    // ones it grows by the number of ones in the block.
    vd4 s = load4(ee4);
    for (int m = 0; m < rows; m++) {
        const vd4 e = load4(e4 + 4 * m);
        s = s + e * e;
    }
    store4(ee4, s);
}

// ---- the entry points of this build ------------------------------------------

void coefficient_sums(const SparseRows &rows, const double *y, int stride, int first, int width,
                      const CoefficientTask *tasks, int ntasks) {
    // Adds one block's share and resets nothing, so a caller runs it exactly once per block for
    // each range of coefficients.
    coefficient_sums_body(rows, y, stride, first, width, tasks, ntasks);
}

void coefficient_lanes(const SparseRows &tail, const double *dense, int dense_stride, int prefix,
                       const double *y, int q, int extra_column, int first, int count,
                       const double *inverse4, const double *extra4, double *coef4) {
    // Writes only coefficients first .. first + count - 1 of coef4, so workers holding different
    // ranges of one group can share the array.
    coefficient_lanes_body(tail, dense, dense_stride, prefix, y, q, extra_column, first, count,
                           inverse4, extra4, coef4);
}

void residual_sums(const SparseRows &tail, const double *dense, int dense_stride, int prefix,
                   const double *y, int extra_column, const double *const *coef,
                   const double *const *extra, double *const *rss, int ngroups) {
    // Each group's four sums are read and written as a whole, so a group must belong to one worker
    // at a time.
    residual_sums_body(tail, dense, dense_stride, prefix, y, extra_column, coef, extra, rss,
                       ngroups);
}

void gram_rows(const double *dense, int rows, int stride, int first_row, int last_row,
               double *gram) {
    // Only rows first_row .. last_row - 1 are written, which lets the workers of base_gram fill
    // one matrix through ranges that do not overlap.
    gram_rows_body(dense, rows, stride, first_row, last_row, gram);
}

void column_products(const double *dense, int rows, int stride, int width, const double *e4,
                     double *g4, double *ee4) {
    // Both g4 and ee4 are added to, so they need starting values before the first block.
    column_products_body(dense, rows, stride, width, e4, g4, ee4);
}
