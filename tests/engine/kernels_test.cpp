// The fast kernels against the straightforward loops they replace, bit for
// bit, over many random shapes: each documented sum is formed here over
// every design entry (zeros included) from 0.0 in ascending order, as the
// plain matrix products do; the kernels must give the same bits in their
// portable build and, where the processor has it, their AVX2 build.
#include "kernels.h"

#include <math.h>
#include <string.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using dornel::kernels::CoefficientTask;
using dornel::kernels::KernelSet;
using dornel::kernels::SparseRows;

// Compares the stored bytes, so 0.0 and -0.0 count as different and a not-a-number matches itself
// if its bits agree. A plain == would get both cases the other way round.
bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// The portable set comes first and is present on every machine. The AVX2 set is added only when
// have_avx2() says so, so elsewhere the tests still pass on the portable kernels alone.
std::vector<std::pair<std::string, const KernelSet *>> kernel_sets() {
    std::vector<std::pair<std::string, const KernelSet *>> sets;
    sets.push_back({"portable", &dornel::kernels::portable_kernels()});
    if (dornel::kernels::have_avx2()) sets.push_back({"avx2", &dornel::kernels::avx2_kernels()});
    return sets;
}

// Random design block: about a third of the entries are exact zeros (as
// genotypes are), the rest spread over several orders of magnitude so that
// any change of summation order shows in the last bits.
struct Block {
    // dense is stored row by row, with entry (m, c) at m * stride + c. Columns from width up to
    // stride are padding and stay 0.0. y holds one trait value per row.
    int rows, stride, width;
    std::vector<double> dense, y;
};

// Needs width of at most stride, since each row is filled in place. The result depends on the
// generator's state, so adding or removing a draw here changes every later shape in a test.
Block random_block(std::mt19937_64 &rng, int rows, int stride, int width) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Block b{rows, stride, width, std::vector<double>((size_t)rows * stride, 0.0),
            std::vector<double>(rows)};
    for (int m = 0; m < rows; m++) {
        for (int c = 0; c < width; c++) {
            const double u = unit(rng);
            // Column 0 is the intercept, always 1.0, though u is drawn for it too. Elsewhere u =
            // 0.2 gives an exact 0.0, while u = 0.5 gives a value between -30 and 70 whose scale
            // runs from 0.01 to 100.
            b.dense[(size_t)m * stride + c] =
                c == 0 ? 1.0 : u < 0.35 ? 0.0 : (unit(rng) - 0.3) * pow(10.0, 4 * unit(rng) - 2);
        }
        b.y[m] = unit(rng) * 10.0 - 3.0;
    }
    // Row 1 then has a single non-zero entry, or none at all in a sparse tail that starts after
    // the intercept, which exercises the kernels on nearly empty rows.
    if (rows > 2)  // one row that is zero apart from the intercept
        for (int c = 1; c < width; c++) b.dense[(size_t)1 * stride + c] = 0.0;
    return b;
}

// Each value is 0.0 with probability zero_share, otherwise up to 500 in size with either sign. A
// share of 0.0 forces no zeros, because unit(rng) is never below 0.
std::vector<double> random_values(std::mt19937_64 &rng, size_t n, double zero_share) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> v(n);
    for (double &x : v) x = unit(rng) < zero_share ? 0.0 : (unit(rng) - 0.5) * pow(10.0, 3 * unit(rng));
    return v;
}

TEST(CoefficientSums, MatchTheProjectionTimesTraitOverRandomShapes) {
    // The generator is seeded once, outside the loop over kernel sets, so the second set continues
    // the sequence and meets other shapes than the first.
    std::mt19937_64 rng(20261222);
    for (const auto &[name, set] : kernel_sets()) {
        for (int trial = 0; trial < 300; trial++) {
            const int width = 1 + (int)(rng() % 40);       // base columns
            // Rows of `stride` doubles, at times with a column beyond the base.
            const int stride = dornel::kernels::padded(width + (int)(rng() % 2));
            const int rows = 1 + (int)(rng() % 37);
            // Two tasks in one call are tried only up to a stride of 16; wider designs get a
            // single task.
            const int ntasks = stride <= 16 ? 1 + (int)(rng() % 2) : 1;
            const bool keep_zeros = rng() % 4 == 0;
            const Block b = random_block(rng, rows, stride, width);
            SparseRows sparse;
            // The same block feeds both sides: the kernel reads this sparse form, the expected
            // sums read the dense array. With keep_zeros the zeros are stored as entries too,
            // about one trial in four.
            dornel::kernels::sparse_from_dense(b.dense.data(), rows, stride, width, keep_zeros,
                                               &sparse);
            std::vector<double> inverse[2], coef[2], expect[2];
            CoefficientTask tasks[2];
            for (int t = 0; t < ntasks; t++) {
                inverse[t] = random_values(rng, (size_t)stride * stride, 0.1);
                coef[t] = random_values(rng, stride, 0.0);  // running sums carried in
                // Copied before the kernel writes to coef, so both sides start from the same
                // running sums.
                expect[t] = coef[t];
                tasks[t] = {inverse[t].data(), coef[t].data()};
            }
            // Each call covers all rows but only the coefficients first to first + w - 1. A stride
            // of 40 gives windows 0-31 and 32-39. The windows must not overlap, or a coefficient
            // would have its products added twice.
            for (int first = 0; first < stride; first += 32) {
                const int w = std::min(32, stride - first);
                set->coefficient_sums(sparse, b.y.data(), stride, first, w, tasks, ntasks);
            }
            // Straightforward: projection element (i, m) over every column.
            for (int t = 0; t < ntasks; t++)
                for (int m = 0; m < rows; m++)
                    for (int i = 0; i < stride; i++) {
                        // The projection element is completed before it is multiplied by y[m].
                        // Multiplying each product by y[m] instead would round differently and
                        // change the last bits.
                        double p = 0.0;
                        // Zero entries are included here, yet a kernel that skips them can still
                        // match: with finite factors the product is a zero, and adding it to a sum
                        // begun at 0.0 leaves the bits alone.
                        for (int c = 0; c < width; c++)
                            p = p + inverse[t][(size_t)c * stride + i] * b.dense[(size_t)m * stride + c];
                        expect[t][i] = expect[t][i] + p * b.y[m];
                    }
            // All stride coefficients are compared, including those past width, since the inverse
            // holds random values there too.
            for (int t = 0; t < ntasks; t++)
                for (int i = 0; i < stride; i++)
                    ASSERT_TRUE(same_bits(coef[t][i], expect[t][i]))
                        << name << " trial " << trial << " task " << t << " coefficient " << i
                        << ": " << coef[t][i] << " vs " << expect[t][i];
        }
    }
}

TEST(CoefficientSums, KeptZerosCarryNonFiniteInverses) {
    // With an infinite inverse element, 0 * inf is not a number: the rows
    // that keep zeros must carry it exactly as the plain product does.
    std::mt19937_64 rng(7);
    for (const auto &[name, set] : kernel_sets()) {
        const int width = 6, stride = 8, rows = 5;
        const Block b = random_block(rng, rows, stride, width);
        std::vector<double> inverse = random_values(rng, (size_t)stride * stride, 0.0);
        // This is the element for design column 3 and coefficient 2. Row 1 of the block is zero in
        // column 3, as the block has more than two rows, so the product 0 * inf arises there and
        // spoils coefficient 2.
        inverse[(size_t)3 * stride + 2] = std::numeric_limits<double>::infinity();
        std::vector<double> coef(stride, 0.0), expect(stride, 0.0);
        SparseRows full;
        // The argument true keeps the zeros. Without them the 0 * inf product would never be
        // formed and coefficient 2 could not match.
        dornel::kernels::sparse_from_dense(b.dense.data(), rows, stride, width, true, &full);
        CoefficientTask task{inverse.data(), coef.data()};
        set->coefficient_sums(full, b.y.data(), stride, 0, stride, &task, 1);
        for (int m = 0; m < rows; m++)
            for (int i = 0; i < stride; i++) {
                double p = 0.0;
                for (int c = 0; c < width; c++)
                    p = p + inverse[(size_t)c * stride + i] * b.dense[(size_t)m * stride + c];
                expect[i] = expect[i] + p * b.y[m];
            }
        // Guards the test itself: if a changed fixture no longer produced the not-a-number, the
        // comparison below would pass without testing the case.
        EXPECT_TRUE(std::isnan(expect[2])) << "the fixture must reach a not-a-number";
        for (int i = 0; i < stride; i++)
            EXPECT_TRUE(same_bits(coef[i], expect[i])) << name << " coefficient " << i;
    }
}

TEST(CoefficientLanes, MatchTheProjectionTimesTraitOfFourModelsOverRandomShapes) {
    std::mt19937_64 rng(424242);
    for (const auto &[name, set] : kernel_sets()) {
        for (int trial = 0; trial < 300; trial++) {
            const int width = 1 + (int)(rng() % 30);  // base columns; the extra one follows
            const int q = width + 1;
            const int stride = dornel::kernels::padded(q);
            const int rows = 1 + (int)(rng() % 37);
            // Columns before prefix are read from the dense block and the rest from the sparse
            // tail. When prefix equals width the tail has no entries.
            const int prefix = 1 + (int)(rng() % width);  // intercept and dense columns
            const bool keep_zeros = rng() % 4 == 0;
            const Block b = random_block(rng, rows, stride, width);
            SparseRows tail;
            dornel::kernels::sparse_from_dense(b.dense.data(), rows, stride, width, keep_zeros,
                                               &tail, prefix);
            // Four models are interleaved: element (c, i) of model l lies at (c * q + i) * 4 + l.
            // Rows of the inverse are q apart here, not stride apart as in the design.
            const std::vector<double> inverse4 = random_values(rng, (size_t)q * q * 4, 0.1);
            const std::vector<double> extra4 = random_values(rng, (size_t)rows * 4, 0.5);
            std::vector<double> coef4 = random_values(rng, (size_t)q * 4, 0.0);
            std::vector<double> expect = coef4;
            // Rounds up, so that no chunk exceeds kMaxLaneRows coefficients.
            const int chunks = (q + dornel::kernels::kMaxLaneRows - 1) / dornel::kernels::kMaxLaneRows;
            for (int c = 0; c < chunks; c++) {
                // Neighbouring chunks share their boundary, so the ranges cover 0 to q without gap
                // or overlap. For q = 10 in 3 chunks they are 0-3, 3-6 and 6-10, ends excluded.
                const int first = q * c / chunks, last = q * (c + 1) / chunks;
                set->coefficient_lanes(tail, b.dense.data(), stride, prefix, b.y.data(), q, width,
                                       first, last - first, inverse4.data(), extra4.data(),
                                       coef4.data());
            }
            for (int l = 0; l < 4; l++)
                for (int m = 0; m < rows; m++)
                    for (int i = 0; i < q; i++) {
                        double p = 0.0;
                        for (int c = 0; c < width; c++)
                            p = p + inverse4[((size_t)c * q + i) * 4 + l] * b.dense[(size_t)m * stride + c];
                        // The extra column differs between the four models, so it comes from
                        // extra4 and not from the design. Its product is added last, after all
                        // base columns; another place in the order would change the rounding.
                        p = p + inverse4[((size_t)width * q + i) * 4 + l] * extra4[(size_t)m * 4 + l];
                        expect[(size_t)i * 4 + l] = expect[(size_t)i * 4 + l] + p * b.y[m];
                    }
            for (size_t i = 0; i < coef4.size(); i++)
                ASSERT_TRUE(same_bits(coef4[i], expect[i]))
                    << name << " trial " << trial << " element " << i << ": " << coef4[i] << " vs "
                    << expect[i];
        }
    }
}

TEST(ResidualSums, MatchFittedValuesAndResidualSquaresOverRandomShapes) {
    std::mt19937_64 rng(99);
    for (const auto &[name, set] : kernel_sets()) {
        for (int trial = 0; trial < 300; trial++) {
            const int width = 1 + (int)(rng() % 30);
            const bool with_extra = rng() % 2 == 0;
            const int stride = dornel::kernels::padded(width + 1);
            const int rows = 1 + (int)(rng() % 40);
            const int groups = 1 + (int)(rng() % 4);
            const bool keep_zeros = rng() % 3 == 0;
            // Runs from 0, where every column is sparse, to width, where every column is dense.
            const int prefix = (int)(rng() % (width + 1));  // dense columns, the rest sparse
            const Block b = random_block(rng, rows, stride, width);
            SparseRows sparse;
            dornel::kernels::sparse_from_dense(b.dense.data(), rows, stride, width, keep_zeros,
                                               &sparse, prefix);
            std::vector<std::vector<double>> coef(groups), extra(groups), rss(groups);
            // Sized for the largest group count drawn above, four. Only the first groups entries
            // are set, and they point into vectors that must not be resized before the kernel
            // call.
            const double *coef_p[4], *extra_p[4];
            double *rss_p[4];
            for (int g = 0; g < groups; g++) {
                coef[g] = random_values(rng, (size_t)stride * 4, 0.1);
                extra[g] = random_values(rng, (size_t)rows * 4, 0.4);
                rss[g] = random_values(rng, 4, 0.0);
                // The carried-in values stand for sums of squares, so they are made non-negative.
                for (double &r : rss[g]) r = fabs(r);
                coef_p[g] = coef[g].data();
                extra_p[g] = with_extra ? extra[g].data() : nullptr;
                rss_p[g] = rss[g].data();
            }
            // A deep copy, needed because the kernel adds to rss in place through rss_p.
            const std::vector<std::vector<double>> rss_before = rss;
            // Without an extra column the kernel is told so twice: the column index is -1 and the
            // extra pointers are null.
            set->residual_sums(sparse, b.dense.data(), stride, prefix, b.y.data(),
                               with_extra ? width : -1, coef_p, extra_p, rss_p, groups);
            for (int g = 0; g < groups; g++)
                for (int l = 0; l < 4; l++) {
                    double s = rss_before[g][l];
                    for (int m = 0; m < rows; m++) {
                        // The fitted value is summed completely, extra column last, before it is
                        // subtracted from y[m]. Subtracting term by term would round differently.
                        double f = 0.0;
                        for (int c = 0; c < width; c++)
                            f = f + b.dense[(size_t)m * stride + c] * coef[g][(size_t)c * 4 + l];
                        if (with_extra)
                            f = f + extra[g][(size_t)m * 4 + l] * coef[g][(size_t)width * 4 + l];
                        const double r = b.y[m] - f;
                        s = s + r * r;
                    }
                    ASSERT_TRUE(same_bits(rss[g][l], s))
                        << name << " trial " << trial << " group " << g << " lane " << l;
                }
        }
    }
}

TEST(GramRows, MatchTheNormalMatrixOverRandomShapes) {
    std::mt19937_64 rng(5);
    for (const auto &[name, set] : kernel_sets()) {
        for (int trial = 0; trial < 200; trial++) {
            const int width = 1 + (int)(rng() % 50);
            const int stride = dornel::kernels::padded(width);
            const int rows = 1 + (int)(rng() % 30);
            const int first_row = (int)(rng() % width);
            // The range is never empty and ends at width at the latest. With width = 10 and
            // first_row = 7, last_row is 8, 9 or 10.
            const int last_row = first_row + 1 + (int)(rng() % (width - first_row));
            const Block b = random_block(rng, rows, stride, width);
            std::vector<double> gram = random_values(rng, (size_t)stride * stride, 0.0);
            const std::vector<double> before = gram;
            set->gram_rows(b.dense.data(), rows, stride, first_row, last_row, gram.data());
            // Within the range only elements from the diagonal to column width - 1 are compared;
            // what the kernel leaves below the diagonal or in the padding is not checked.
            for (int i = first_row; i < last_row; i++)
                for (int j = i; j < width; j++) {
                    // The products are added to what the matrix already held, in row order, so a
                    // kernel that summed the rows first and added the old value last would fail.
                    double s = before[(size_t)i * stride + j];
                    for (int m = 0; m < rows; m++)
                        s = s + b.dense[(size_t)m * stride + i] * b.dense[(size_t)m * stride + j];
                    ASSERT_TRUE(same_bits(gram[(size_t)i * stride + j], s))
                        << name << " trial " << trial << " element " << i << "," << j;
                }
            // Rows outside the range are untouched.
            for (int i = 0; i < stride; i++)
                if (i < first_row || i >= last_row)
                    for (int j = 0; j < stride; j++)
                        ASSERT_TRUE(same_bits(gram[(size_t)i * stride + j], before[(size_t)i * stride + j]));
        }
    }
}

TEST(ColumnProducts, MatchTheLastRowOfTheNormalMatrixOverRandomShapes) {
    std::mt19937_64 rng(11);
    for (const auto &[name, set] : kernel_sets()) {
        for (int trial = 0; trial < 200; trial++) {
            const int width = 1 + (int)(rng() % 60);
            const int stride = dornel::kernels::padded(width + 1);
            const int rows = 1 + (int)(rng() % 30);
            const Block b = random_block(rng, rows, stride, width);
            const std::vector<double> e4 = random_values(rng, (size_t)rows * 4, 0.5);
            std::vector<double> g4 = random_values(rng, (size_t)width * 4, 0.0);
            std::vector<double> ee4 = random_values(rng, 4, 0.0);
            const std::vector<double> g_before = g4, ee_before = ee4;
            // e4 is one extra column for each of four models. The kernel adds its products with
            // every base column to g4, at c * 4 + l, and its squares to ee4.
            set->column_products(b.dense.data(), rows, stride, width, e4.data(), g4.data(),
                                 ee4.data());
            for (int l = 0; l < 4; l++) {
                for (int c = 0; c < width; c++) {
                    double s = g_before[(size_t)c * 4 + l];
                    for (int m = 0; m < rows; m++)
                        s = s + b.dense[(size_t)m * stride + c] * e4[(size_t)m * 4 + l];
                    ASSERT_TRUE(same_bits(g4[(size_t)c * 4 + l], s))
                        << name << " trial " << trial << " column " << c << " lane " << l;
                }
                double ee = ee_before[l];
                for (int m = 0; m < rows; m++) ee = ee + e4[(size_t)m * 4 + l] * e4[(size_t)m * 4 + l];
                ASSERT_TRUE(same_bits(ee4[l], ee)) << name << " trial " << trial << " lane " << l;
            }
        }
    }
}

TEST(SparseRows, HoldTheNonZeroEntriesInColumnOrder) {
    // Rows (1, 0, 2.5, 0) and (0, 0, 0, -0.0): -0.0 compares equal to 0.0
    // and is left out; with zeros kept every entry stays.
    const double dense[8] = {1.0, 0.0, 2.5, 0.0, 0.0, 0.0, 0.0, -0.0};
    SparseRows s;
    dornel::kernels::sparse_from_dense(dense, 2, 4, 4, false, &s);
    // The entries of row m run from start[m] up to, not including, start[m + 1]. Row 0 holds two
    // and row 1 none, hence 0, 2, 2.
    EXPECT_EQ(s.start, (std::vector<int>{0, 2, 2}));
    // Only the first two elements are read, as many as start counts, so the test does not depend
    // on the length of the array.
    EXPECT_EQ(std::vector<int>(s.column.begin(), s.column.begin() + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(s.value[1], 2.5);
    // Width 3 within a stride of 4 leaves out the last column. Reusing s also checks that a second
    // call replaces the earlier contents.
    dornel::kernels::sparse_from_dense(dense, 2, 4, 3, true, &s);
    EXPECT_EQ(s.start, (std::vector<int>{0, 3, 6}));
    // Entry 4 is the second one of row 1, which starts at 3, so its column is 1.
    EXPECT_EQ(s.column[4], 1);
}

}  // namespace
