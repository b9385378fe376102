/*
 * permutation_model.cpp - the fast path of the whole analysis for any
 * trait (permutation_model.h).
 *
 * Formed once per data set, from the designs alone:
 *   - the Gram matrix of the intercept, the covariates and every CV (the CV
 *     screening's), and the inverse of each CV-screening model;
 *   - the carrier status, and per RV its carriers with their genotypes and
 *     the change of status when the RV is taken out;
 *   - the products of every base column (intercept, covariates, CVs) with
 *     the carrier status, with each reduced status and with each RV.
 * Formed once per set of selected CVs (and kept: under the null the CVs
 * selected are mostly the same few sets): the inverse of every RV-scan
 * model and of the model without burden scores.
 * Per trait: the cross products of the base columns with the trait (a
 * dense pass), of the status, the reduced statuses and the RVs (sparse
 * passes over the carriers), and small solves.  Each residual sum of
 * squares is y'y - b'X'y, with y centred at a constant (every model holds
 * the intercept, so the fits are unchanged and the cancellation is small);
 * the intercept's coefficient gets the constant back for the mean
 * coefficient of the RV scan.  The decisions are made by the run's own
 * rules (decisions.h) and the documented formulas (formulas.h: the
 * log-likelihood, the mean |diff loglik| ratio, the burden F) and
 * chi-square tail, on these sums.
 *
 * evaluate_pieces forms the same sums from a trait handed over in pieces
 * that stay in the cache: the sixteen partial sums of each cross product
 * carried from piece to piece, each carrier list walked in ascending
 * order as its individuals' piece comes, the remainder of the groups of
 * sixteen added last, so every sum has the bits of the whole-trait pass.
 * It reads the intercept's ones as nothing (1 * y is y) and the columns of
 * small whole numbers (sex, genotype counts) as bytes: an eighth of the
 * memory traffic of doubles, converted exactly.  The burden scores are
 * held over the carriers of any RV only, numbered once.
 */
#include "permutation_model.h"

#include <immintrin.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "decisions.h"
#include "design_rules.h"
#include "engine.h"
#include "engine_internal.h"
#include "formulas.h"
#include "kernels.h"

namespace dornel {

using engine::Column;
using engine::Fit;

namespace {

// Sum of a[i] * b[i] over i < n, in sixteen interleaved partial sums (the
// permuted fits are not printed: their sums may take this faster order).
// Written once and built twice: portable, and for AVX2 (chosen at run time;
// no fused multiply-add either way).
typedef double Vec4 __attribute__((vector_size(32)));

#define DOT_BODY                                                \
    Vec4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;          \
    int i = 0;                                                  \
    for (; i + 16 <= n; i += 16) {                              \
        Vec4 x0, x1, x2, x3, y0, y1, y2, y3;                    \
        memcpy(&x0, a + i, 32);                                 \
        memcpy(&x1, a + i + 4, 32);                             \
        memcpy(&x2, a + i + 8, 32);                             \
        memcpy(&x3, a + i + 12, 32);                            \
        memcpy(&y0, b + i, 32);                                 \
        memcpy(&y1, b + i + 4, 32);                             \
        memcpy(&y2, b + i + 8, 32);                             \
        memcpy(&y3, b + i + 12, 32);                            \
        s0 += x0 * y0;                                          \
        s1 += x1 * y1;                                          \
        s2 += x2 * y2;                                          \
        s3 += x3 * y3;                                          \
    }                                                           \
    const Vec4 s = (s0 + s1) + (s2 + s3);                       \
    double total = (s[0] + s[1]) + (s[2] + s[3]);               \
    for (; i < n; i++) total += a[i] * b[i];                    \
    return total;

double dot_portable(const double *a, const double *b, int n) { DOT_BODY }

__attribute__((target("avx2"))) double dot_avx2(const double *a, const double *b, int n) {
    DOT_BODY
}
#undef DOT_BODY

double (*const dot)(const double *, const double *, int) =
    kernels::have_avx2() ? dot_avx2 : dot_portable;

// The same sums over a trait handed over in pieces: each piece's whole
// groups of sixteen go into the sixteen partial sums that the next piece
// continues, and the last piece's remainder is added after they are
// reduced, so the result has the bits of dot() over the whole trait.  The
// column is held as doubles, as small whole numbers (int8_t, converted
// exactly), or is the intercept's ones (1 * y is y).
struct Partial {
    double s[16];  // the four vectors' lanes (plain doubles: no alignment asked of the holder)
};

typedef int8_t Small4 __attribute__((vector_size(4)));

#define PIECE_BODY(LOAD)                                        \
    Vec4 s0, s1, s2, s3;                                        \
    memcpy(&s0, p->s, 32);                                      \
    memcpy(&s1, p->s + 4, 32);                                  \
    memcpy(&s2, p->s + 8, 32);                                  \
    memcpy(&s3, p->s + 12, 32); \
    for (int i = 0; i + 16 <= m; i += 16) {                     \
        Vec4 x0, x1, x2, x3, y0, y1, y2, y3;                    \
        LOAD(x0, i);                                            \
        LOAD(x1, i + 4);                                        \
        LOAD(x2, i + 8);                                        \
        LOAD(x3, i + 12);                                       \
        memcpy(&y0, b + i, 32);                                 \
        memcpy(&y1, b + i + 4, 32);                             \
        memcpy(&y2, b + i + 8, 32);                             \
        memcpy(&y3, b + i + 12, 32);                            \
        s0 += x0 * y0;                                          \
        s1 += x1 * y1;                                          \
        s2 += x2 * y2;                                          \
        s3 += x3 * y3;                                          \
    }                                                           \
    memcpy(p->s, &s0, 32);                                      \
    memcpy(p->s + 4, &s1, 32);                                  \
    memcpy(p->s + 8, &s2, 32);                                  \
    memcpy(p->s + 12, &s3, 32);

#define LOAD_REAL(x, at) memcpy(&x, a + (at), 32)
#define LOAD_SMALL(x, at)                       \
    do {                                        \
        Small4 c;                               \
        memcpy(&c, a + (at), 4);                \
        x = __builtin_convertvector(c, Vec4);   \
    } while (0)
// The same with the AVX2 conversions spelt out (the compiler's own
// conversion of a vector goes element by element).
#define LOAD_SMALL_AVX2(x, at)                                              \
    do {                                                                    \
        int32_t word;                                                       \
        memcpy(&word, a + (at), 4);                                         \
        const __m256d wide = _mm256_cvtepi32_pd(_mm_cvtepi8_epi32(_mm_cvtsi32_si128(word))); \
        memcpy(&x, &wide, 32);                                              \
    } while (0)

#define PIECE_KERNELS(SUFFIX, TARGET, LOAD_SMALL)                                              \
    TARGET void piece_real_##SUFFIX(const double *a, const double *b, int m, Partial *p) {     \
        PIECE_BODY(LOAD_REAL)                                                                  \
    }                                                                                          \
    TARGET void piece_small_##SUFFIX(const int8_t *a, const double *b, int m, Partial *p) {    \
        PIECE_BODY(LOAD_SMALL)                                                                 \
    }                                                                                          \
    TARGET void piece_ones_##SUFFIX(const double *b, int m, Partial *p) {                      \
        Vec4 s0, s1, s2, s3;                                                                   \
        memcpy(&s0, p->s, 32);                                                                 \
        memcpy(&s1, p->s + 4, 32);                                                             \
        memcpy(&s2, p->s + 8, 32);                                                             \
        memcpy(&s3, p->s + 12, 32);                                                            \
        for (int i = 0; i + 16 <= m; i += 16) {                                                \
            Vec4 y0, y1, y2, y3;                                                               \
            memcpy(&y0, b + i, 32);                                                            \
            memcpy(&y1, b + i + 4, 32);                                                        \
            memcpy(&y2, b + i + 8, 32);                                                        \
            memcpy(&y3, b + i + 12, 32);                                                       \
            s0 += y0;                                                                          \
            s1 += y1;                                                                          \
            s2 += y2;                                                                          \
            s3 += y3;                                                                          \
        }                                                                                      \
        memcpy(p->s, &s0, 32);                                                                 \
        memcpy(p->s + 4, &s1, 32);                                                             \
        memcpy(p->s + 8, &s2, 32);                                                             \
        memcpy(p->s + 12, &s3, 32);                                                            \
    }

PIECE_KERNELS(portable, , LOAD_SMALL)
PIECE_KERNELS(avx2, __attribute__((target("avx2"))), LOAD_SMALL_AVX2)
#undef PIECE_KERNELS
#undef LOAD_SMALL_AVX2
#undef LOAD_SMALL
#undef LOAD_REAL
#undef PIECE_BODY

struct PieceKernelSet {
    void (*real)(const double *, const double *, int, Partial *);
    void (*small)(const int8_t *, const double *, int, Partial *);
    void (*ones)(const double *, int, Partial *);
};

const PieceKernelSet kPortablePieces = {piece_real_portable, piece_small_portable,
                                      piece_ones_portable};
const PieceKernelSet kAvx2Pieces = {piece_real_avx2, piece_small_avx2, piece_ones_avx2};

// The reduction of dot(): the sixteen partial sums, then the remainder.
double reduced(const Partial &p) {
    Vec4 s0, s1, s2, s3;
    memcpy(&s0, p.s, 32);
    memcpy(&s1, p.s + 4, 32);
    memcpy(&s2, p.s + 8, 32);
    memcpy(&s3, p.s + 12, 32);
    const Vec4 s = (s0 + s1) + (s2 + s3);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// A solved model as the fast path uses it: the design columns (indices
// into the cross products) and the inverse over them.
struct Solved {
    bool solved = false;
    std::vector<int> active;
    std::vector<double> inverse;  // q x q
};

Solved solved_from(const Fit &fit) {
    Solved s;
    s.solved = fit.solved;
    s.active = fit.active;
    s.inverse = fit.inverse;
    return s;
}

// b = inverse v over the active columns of `cross`; returns b'v, the part
// of y'y the model explains, and the sum of b into *sum_b.
double explained(const Solved &s, const double *cross, double *sum_b, std::vector<double> *b) {
    const int q = (int)s.active.size();
    b->resize(q);
    double e = 0.0, sum = 0.0;
    for (int i = 0; i < q; i++) {
        double v = 0.0;
        const double *row = s.inverse.data() + (size_t)i * q;
        for (int c = 0; c < q; c++) v += row[c] * cross[s.active[c]];
        (*b)[i] = v;
        sum += v;
        e += v * cross[s.active[i]];
    }
    if (sum_b != nullptr) *sum_b = sum;
    return e;
}

}  // namespace

// ---- the model --------------------------------------------------------------

struct ScanModels {
    std::vector<int> base;           // CV-family columns of the scan's base
    std::vector<Solved> models;      // model 0 the full model, r + 1 without RV r + 1
    Solved without_burden;           // the base columns alone
};

struct PermutationModel::Impl {
    int n = 0, ncov = 0, ncv = 0, nrv = 0;
    int width = 0;                   // 1 + ncov + ncv: the CV family's columns
    std::vector<double> columns;     // the base columns: column c at [c * n]
    std::vector<double> gram;        // width x width, full
    // How the pieced evaluation reads each base column: the intercept's
    // ones are not read, a column of small whole numbers is read as int8_t.
    enum class Kind : uint8_t { ones, small, real };
    std::vector<Kind> kinds;                 // width
    std::vector<std::vector<int8_t>> small;  // width; filled for Kind::small
    std::vector<Solved> cv_models;   // 1 + ncv

    std::vector<int> status_carriers;       // individuals with status > 0
    std::vector<double> status_values;      // their status
    double status_square = 0.0;
    std::vector<double> status_products;    // width: base column . status
    struct RvCarriers {
        std::vector<int> who;
        std::vector<int> dense;             // their numbers among all carriers of any RV
        std::vector<double> genotype;       // at those individuals
        std::vector<double> status_change;  // reduced status minus status
        std::vector<double> products;       // width: base column . reduced status
        std::vector<double> genotype_products;  // width: base column . genotypes
        double square = 0.0;                // reduced status . itself
    };
    std::vector<RvCarriers> rvs;
    int carried = 0;                        // individuals who carry any RV

    mutable std::mutex cache_lock;
    mutable std::map<std::vector<int>, std::shared_ptr<const ScanModels>> cache;
    // This model's number among all made in the process: a thread's last
    // ScanModels are kept with it, so that the lock is taken only when the
    // selection changes (a model's address may be reused, its number not).
    const unsigned long long serial = next_serial();
    static unsigned long long next_serial() {
        static std::atomic<unsigned long long> count{0};
        return ++count;
    }

    std::shared_ptr<const ScanModels> scan_models(const std::vector<int> &selected) const;
    // The analysis of the trait centre + yc[i], whose yc'yc is yy.
    PermutedOutcome evaluate(const double *yc, double centre, double yy) const;
    // The same with yc in pieces (PermutationModel::evaluate_pieces).
    PermutedOutcome evaluate_pieces(double centre, const PieceFill &fill, bool portable) const;
    // The rest of the analysis from the trait's sums: yy, the status's
    // product status_y, and the workspace's cross, change and genotype_y.
    PermutedOutcome decide(double centre, double yy, double status_y) const;
};

namespace {

// Solves the normal matrix of the given columns with the run's own rules
// (an all-zero row is left out and the rest refitted), from gram(a, b)
// over column positions.
template <typename Gram>
Solved solve_columns(int width, const Gram &gram) {
    Fit fit;
    for (int c = 0; c < width; c++) fit.active.push_back(c);
    engine::solve_fit(&fit, kernels::padded(width), gram);
    return solved_from(fit);
}

}  // namespace

std::shared_ptr<const ScanModels> PermutationModel::Impl::scan_models(
    const std::vector<int> &selected) const {
    {
        std::lock_guard<std::mutex> hold(cache_lock);
        auto found = cache.find(selected);
        if (found != cache.end()) return found->second;
    }
    auto models = std::make_shared<ScanModels>();
    for (int c = 0; c <= ncov; c++) models->base.push_back(c);
    for (int v : selected) models->base.push_back(ncov + v);
    const std::vector<int> &base = models->base;
    const int bw = (int)base.size();
    models->models.resize(1 + nrv);
    for (int m = 0; m <= nrv; m++) {
        const std::vector<double> &own = m == 0 ? status_products : rvs[m - 1].products;
        const double own_square = m == 0 ? status_square : rvs[m - 1].square;
        models->models[m] = solve_columns(bw + 1, [&](int a, int b) {
            if (a < bw && b < bw) return gram[(size_t)base[a] * width + base[b]];
            if (a < bw) return own[base[a]];
            if (b < bw) return own[base[b]];
            return own_square;
        });
    }
    models->without_burden =
        solve_columns(bw, [&](int a, int b) { return gram[(size_t)base[a] * width + base[b]]; });
    std::lock_guard<std::mutex> hold(cache_lock);
    auto inserted = cache.emplace(selected, models);
    return inserted.first->second;
}

PermutationModel::PermutationModel(const Dataset &d) : impl_(new Impl) {
    Impl &m = *impl_;
    m.n = d.nind;
    m.ncov = d.ncov;
    m.ncv = d.ncv;
    m.nrv = d.nrv;
    m.width = 1 + d.ncov + d.ncv;
    const size_t n = (size_t)d.nind;
    const int w = m.width;

    std::vector<Column> cols(1);
    for (int c = 0; c < d.ncov; c++) cols.push_back(engine::values_column(d.covariates[c]));
    for (int v = 0; v < d.ncv; v++) cols.push_back(engine::genotype_column(d.cvs[v]));
    m.columns.resize(n * w);
    for (int c = 0; c < w; c++) engine::column_values(cols[c], 0, (int)n, 1, m.columns.data() + c * n);
    m.kinds.assign(w, Impl::Kind::real);
    m.small.resize(w);
    for (int c = 0; c < w; c++) {
        const double *x = m.columns.data() + (size_t)c * n;
        bool ones = true, small = true;
        for (size_t i = 0; i < n && (ones || small); i++) {
            ones = ones && x[i] == 1.0;
            // Exactly an int8_t, and not -0 (which it would turn into +0).
            small = small && x[i] >= -128.0 && x[i] <= 127.0 && x[i] == (double)(int8_t)x[i] &&
                    !signbit(x[i]);
        }
        if (ones) {
            m.kinds[c] = Impl::Kind::ones;
        } else if (small) {
            m.kinds[c] = Impl::Kind::small;
            m.small[c].resize(n);
            for (size_t i = 0; i < n; i++) m.small[c][i] = (int8_t)x[i];
        }
    }

    // The CV screening's Gram matrix and models, as the documented run forms them.
    engine::Family fam;
    fam.base = cols;
    fam.stride = kernels::padded(w);
    fam.prefix = 1 + d.ncov;
    fam.y = d.trait.data();
    fam.n = n;
    double pairs = 0.0;
    const std::vector<double> upper_gram =
        engine::base_gram(fam, w, 1, kernels::best_kernels(), &pairs);
    m.gram.resize((size_t)w * w);
    for (int a = 0; a < w; a++)
        for (int b = 0; b < w; b++)
            m.gram[(size_t)a * w + b] = engine::upper(upper_gram, fam.stride, a, b);
    m.cv_models.resize(1 + d.ncv);
    for (int f = 0; f <= d.ncv; f++) {
        Fit fit;
        for (int c = 0; c < w; c++)
            if (f == 0 || c != d.ncov + f) fit.active.push_back(c);
        engine::solve_fit(&fit, fam.stride,
                          [&](int a, int b) { return m.gram[(size_t)a * w + b]; });
        m.cv_models[f] = solved_from(fit);
    }

    // The carrier status and each RV's carriers, by the run's own rules.
    const std::vector<uint8_t> status = carrier_statuses(d.rvs, n);
    for (size_t i = 0; i < n; i++)
        if (status[i] != 0) {
            m.status_carriers.push_back((int)i);
            m.status_values.push_back((double)status[i]);
        }
    // Products with the base columns, column by column over the carriers.
    auto products = [&](const std::vector<int> &who, const std::vector<double> &value,
                        std::vector<double> *out) {
        out->assign(w, 0.0);
        for (int c = 0; c < w; c++) {
            const double *x = m.columns.data() + (size_t)c * n;
            double s = 0.0;
            for (size_t k = 0; k < who.size(); k++) s += x[who[k]] * value[k];
            (*out)[c] = s;
        }
    };
    products(m.status_carriers, m.status_values, &m.status_products);
    for (double s : m.status_values) m.status_square += s * s;
    m.rvs.resize(d.nrv);
    std::vector<double> change_products;
    std::vector<int> number(n, 0);
    for (int r = 0; r < d.nrv; r++) {
        Impl::RvCarriers &rc = m.rvs[r];
        rc.who = carrier_list(d.rvs[r], d.nind);
        rc.square = m.status_square;
        for (int i : rc.who) {
            const double g = d.rvs[r].value(i);
            const double s = (double)status[i];
            const double reduced = reduced_status(s, g);
            rc.genotype.push_back(g);
            rc.status_change.push_back(reduced - s);
            rc.square += reduced * reduced - s * s;
        }
        products(rc.who, rc.genotype, &rc.genotype_products);
        // The burden scores are held over the carriers of any RV only, so
        // that their scattered sums stay in the cache.
        for (int i : rc.who) number[i] = 1;
        products(rc.who, rc.status_change, &change_products);
        rc.products = m.status_products;
        for (int c = 0; c < w; c++) rc.products[c] += change_products[c];
    }
    for (size_t i = 0; i < n; i++) number[i] = number[i] != 0 ? m.carried++ : -1;
    for (Impl::RvCarriers &rc : m.rvs)
        for (int i : rc.who) rc.dense.push_back(number[i]);
}

PermutationModel::~PermutationModel() = default;

PermutedOutcome PermutationModel::evaluate(const double *y) const {
    // Centred at the mean: every model holds the intercept.
    const int n = impl_->n;
    double centre = 0.0;
    for (int i = 0; i < n; i++) centre += y[i];
    centre /= (double)n;
    std::vector<double> yc(n);
    for (int i = 0; i < n; i++) yc[i] = y[i] - centre;
    return impl_->evaluate(yc.data(), centre, dot(yc.data(), yc.data(), n));
}

PermutedOutcome PermutationModel::evaluate_centred(const double *yc, double centre) const {
    return impl_->evaluate(yc, centre, dot(yc, yc, impl_->n));
}

PermutedOutcome PermutationModel::evaluate_pieces(double centre, const PieceFill &fill) const {
    return impl_->evaluate_pieces(centre, fill, false);
}

PermutedOutcome PermutationModel::evaluate_pieces(double centre, const PieceFill &fill,
                                                  PieceKernels kernels) const {
    return impl_->evaluate_pieces(centre, fill, kernels == PieceKernels::portable);
}

namespace {

// What one thread reuses from one trait to the next.
struct Workspace {
    std::vector<double> cross, xy, loglik, beta, diff, genotype_y, change, b;
    std::vector<double> piece;       // the pieced evaluation's piece of the trait
    std::vector<Partial> partial;    // its partial sums: width, then yc'yc
    std::vector<size_t> cursor;      // its next carrier: the status's, then each RV's
    std::vector<double> burden[2];   // burden scores over the carriers, zero between calls
    std::vector<double> burden_base[2];  // burden column . base columns
    std::vector<unsigned> seen;      // carriers met in this call's burden
    unsigned stamp = 0;
    // The last ScanModels used, of model number last_serial.
    unsigned long long last_serial = 0;
    std::vector<int> last_selected;
    std::shared_ptr<const ScanModels> last_scan;
};

thread_local Workspace tls_workspace;

}  // namespace

PermutedOutcome PermutationModel::Impl::evaluate(const double *yc, double centre,
                                                 double yy) const {
    Workspace &ws = tls_workspace;
    // Cross products of the base columns with the trait; of the status,
    // each reduced status (as its change from the status) and each RV,
    // over the carriers in ascending order.
    ws.cross.resize(width);
    for (int c = 0; c < width; c++) ws.cross[c] = dot(columns.data() + (size_t)c * n, yc, n);
    double status_y = 0.0;
    for (size_t k = 0; k < status_carriers.size(); k++)
        status_y += status_values[k] * yc[status_carriers[k]];
    ws.change.resize(nrv);
    ws.genotype_y.resize(nrv);
    for (int r = 0; r < nrv; r++) {
        const RvCarriers &rc = rvs[r];
        double change = 0.0, genotype = 0.0;
        for (size_t k = 0; k < rc.who.size(); k++) {
            const double v = yc[rc.who[k]];
            change += rc.status_change[k] * v;
            genotype += rc.genotype[k] * v;
        }
        ws.change[r] = change;
        ws.genotype_y[r] = genotype;
    }
    return decide(centre, yy, status_y);
}

PermutedOutcome PermutationModel::Impl::evaluate_pieces(double centre, const PieceFill &fill,
                                                        bool portable) const {
    Workspace &ws = tls_workspace;
    const PieceKernelSet &k = !portable && kernels::have_avx2() ? kAvx2Pieces : kPortablePieces;
    const int w = width;
    ws.piece.resize(kPermutationPiece);
    ws.partial.assign(w + 1, Partial{});
    ws.cursor.assign(nrv + 1, 0);
    ws.change.assign(nrv, 0.0);
    ws.genotype_y.assign(nrv, 0.0);
    double status_y = 0.0;
    double *piece = ws.piece.data();
    Partial *partial = ws.partial.data();
    int begin = 0;
    for (; begin < n; begin += kPermutationPiece) {
        const int end = std::min(n, begin + kPermutationPiece);
        const int m = end - begin;
        fill(begin, end, piece);
        for (int c = 0; c < w; c++) {
            if (kinds[c] == Kind::ones) {
                k.ones(piece, m, partial + c);
            } else if (kinds[c] == Kind::small) {
                k.small(small[c].data() + begin, piece, m, partial + c);
            } else {
                k.real(columns.data() + (size_t)c * n + begin, piece, m, partial + c);
            }
        }
        k.real(piece, piece, m, partial + w);
        size_t at = ws.cursor[0];
        for (; at < status_carriers.size() && status_carriers[at] < end; at++)
            status_y += status_values[at] * piece[status_carriers[at] - begin];
        ws.cursor[0] = at;
        for (int r = 0; r < nrv; r++) {
            const RvCarriers &rc = rvs[r];
            double change = ws.change[r], genotype = ws.genotype_y[r];
            for (at = ws.cursor[r + 1]; at < rc.who.size() && rc.who[at] < end; at++) {
                const double v = piece[rc.who[at] - begin];
                change += rc.status_change[at] * v;
                genotype += rc.genotype[at] * v;
            }
            ws.cursor[r + 1] = at;
            ws.change[r] = change;
            ws.genotype_y[r] = genotype;
        }
        if (end == n) {
            // The last piece: reduce, then add what is left of the groups
            // of sixteen in order, as dot() does.
            const int rest = m - m % 16;
            ws.cross.resize(w);
            for (int c = 0; c < w; c++) {
                double total = reduced(partial[c]);
                const double *x = columns.data() + (size_t)c * n + begin;
                for (int i = rest; i < m; i++) total += x[i] * piece[i];
                ws.cross[c] = total;
            }
            double yy = reduced(partial[w]);
            for (int i = rest; i < m; i++) yy += piece[i] * piece[i];
            return decide(centre, yy, status_y);
        }
    }
    // No individuals.
    ws.cross.assign(w, 0.0);
    return decide(centre, 0.0, 0.0);
}

PermutedOutcome PermutationModel::Impl::decide(double centre, double yy, double status_y) const {
    Workspace &ws = tls_workspace;
    PermutedOutcome out;
    const int w = width;
    std::vector<double> &b = ws.b;
    const double *cross = ws.cross.data();

    // CV screening and selection.
    auto loglik_at = [&](const Solved &s) {
        if (!s.solved) return (double)NAN;
        return documented_loglik(yy - explained(s, cross, nullptr, &b), n);
    };
    const double full = loglik_at(cv_models[0]);
    for (int v = 0; v < ncv; v++) {
        const double statistic = 2.0 * (full - loglik_at(cv_models[v + 1]));
        const double adjusted = bonferroni_adjusted(pochisq(statistic, 1), ncv);
        if (cv_selected(adjusted)) out.selected_cvs.push_back(v + 1);
    }

    // RV scan on the selected CVs: the trait's products with the status,
    // with each reduced status and with each RV, over the carriers.
    if (ws.last_serial != serial || ws.last_selected != out.selected_cvs) {
        ws.last_scan = scan_models(out.selected_cvs);
        ws.last_selected = out.selected_cvs;
        ws.last_serial = serial;
    }
    const std::shared_ptr<const ScanModels> &scan = ws.last_scan;
    const int bw = (int)scan->base.size();
    ws.xy.resize(bw + 1);
    double *xy = ws.xy.data();
    for (int a = 0; a < bw; a++) xy[a] = cross[scan->base[a]];
    ws.loglik.resize(nrv + 1);
    ws.beta.resize(nrv + 1);
    for (int m = 0; m <= nrv; m++) {
        double own_y = status_y;
        if (m > 0) own_y += ws.change[m - 1];
        xy[bw] = own_y;
        const Solved &s = scan->models[m];
        if (!s.solved) {
            ws.loglik[m] = ws.beta[m] = NAN;
            continue;
        }
        double sum_b = 0.0;
        const double rss = yy - explained(s, xy, &sum_b, &b);
        ws.loglik[m] = documented_loglik(rss, n);
        ws.beta[m] = (sum_b + centre) / (double)(bw + 1);
    }
    ws.diff.resize(nrv);
    for (int r = 0; r < nrv; r++) ws.diff[r] = ws.loglik[r + 1] - ws.loglik[0];
    const double mean = mean_loglik_magnitude(nrv, [&](int r) { return ws.diff[r]; });
    for (int r = 0; r < nrv; r++) {
        const RvClass c = rv_class(loglik_ratio(ws.diff[r], mean), ws.beta[r + 1] - ws.beta[0]);
        if (c == RvClass::positive) out.positive_rvs.push_back(r + 1);
        if (c == RvClass::negative) out.negative_rvs.push_back(r + 1);
    }

    // Final model and the joint F of its burden terms.
    out.design = final_design((int)out.positive_rvs.size(), (int)out.negative_rvs.size());
    if (out.design == FinalDesign::no_class) {
        out.f = 0.0;
        return out;
    }
    const std::vector<int> *classes[2];
    int nb = 0;
    if (!out.positive_rvs.empty()) classes[nb++] = &out.positive_rvs;
    if (!out.negative_rvs.empty()) classes[nb++] = &out.negative_rvs;
    // Burden columns: their products with the base columns and the trait
    // from those of their RVs; with each other over the carriers, each
    // individual once, the scores scattered into zeroed dense columns.
    double *base_of[2];
    for (int k = 0; k < nb; k++) {
        ws.burden_base[k].assign(bw, 0.0);
        base_of[k] = ws.burden_base[k].data();
    }
    double burden_y[2] = {0.0, 0.0};
    if (ws.seen.size() != (size_t)carried) {
        ws.seen.assign(carried, 0);
        ws.stamp = 0;
        for (std::vector<double> &v : ws.burden) v.assign(carried, 0.0);
    }
    for (int k = 0; k < nb; k++) {
        double *base_k = base_of[k];
        double *score = ws.burden[k].data();
        for (int r : *classes[k]) {
            const RvCarriers &rc = rvs[r - 1];
            for (int a = 0; a < bw; a++) base_k[a] += rc.genotype_products[scan->base[a]];
            burden_y[k] += ws.genotype_y[r - 1];
            for (size_t j = 0; j < rc.dense.size(); j++) score[rc.dense[j]] += rc.genotype[j];
        }
    }
    double burden_gram[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    if (++ws.stamp == 0) {
        std::fill(ws.seen.begin(), ws.seen.end(), 0u);
        ws.stamp = 1;
    }
    for (int k = 0; k < nb; k++)
        for (int r : *classes[k])
            for (int i : rvs[r - 1].dense) {
                if (ws.seen[i] == ws.stamp) continue;
                ws.seen[i] = ws.stamp;
                const double u = ws.burden[0][i], v = nb > 1 ? ws.burden[1][i] : 0.0;
                burden_gram[0][0] += u * u;
                burden_gram[0][1] += u * v;
                burden_gram[1][1] += v * v;
            }
    for (int k = 0; k < nb; k++)
        for (int r : *classes[k])
            for (int i : rvs[r - 1].dense) ws.burden[k][i] = 0.0;

    const Solved final_fit = solve_columns(bw + nb, [&](int a, int c) {
        if (a > c) std::swap(a, c);
        if (c < bw) return gram[(size_t)scan->base[a] * w + scan->base[c]];
        if (a < bw) return base_of[c - bw][a];
        return burden_gram[a - bw][c - bw];
    });
    const Solved &reduced = scan->without_burden;
    if (!final_fit.solved || !reduced.solved) {
        out.f = NAN;
        return out;
    }
    xy[bw] = burden_y[0];
    ws.xy.resize(bw + 2);
    xy = ws.xy.data();
    if (nb > 1) xy[bw + 1] = burden_y[1];
    const double explained1 = explained(final_fit, xy, nullptr, &b);
    const double explained0 = explained(reduced, xy, nullptr, &b);
    const double rss1 = yy - explained1;
    const int df1 = (int)final_fit.active.size() - (int)reduced.active.size();
    const int df2 = n - (int)final_fit.active.size();
    out.f = burden_f(explained1 - explained0, rss1, df1, df2);
    return out;
}

}  // namespace dornel
