// peak_rate - the one-core peak of the exact kernels' arithmetic: vector
// multiply-add pairs (a multiply, then a separate add; no fused
// multiply-add) per second, with operands in registers.  Prints the rate in
// pairs per second and the instruction set it was measured with (AVX2 where
// the processor has it, else the portable 128-bit build).  Used by
// run_bench.sh as the denominator of the kernels' multiply-add rate.
#include <stdio.h>

#include <chrono>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef double vd4 __attribute__((vector_size(32)));

// Twelve independent sums, each a + w * m per step: enough chains to keep
// both multipliers and both adders busy.
#define PEAK_BODY                                                   \
    vd4 a[12], w[12];                                               \
    for (int k = 0; k < 12; k++) {                                  \
        a[k] = vd4{k * 1.0, 1.0, 2.0, 3.0};                         \
        w[k] = vd4{1e-9 * k, 1e-9, 2e-9, 3e-9};                     \
    }                                                               \
    for (long i = 0; i < steps; i++) {                              \
        _Pragma("GCC unroll 12") for (int k = 0; k < 12; k++) a[k] = a[k] + w[k] * m; \
    }                                                               \
    double s = 0.0;                                                 \
    for (int k = 0; k < 12; k++) s += a[k][0] + a[k][3];            \
    return s;

__attribute__((target("avx2"), noinline)) double run_avx2(long steps, double x) {
    const vd4 m = vd4{x, x, x, x};
    PEAK_BODY
}

__attribute__((noinline)) double run_portable(long steps, double x) {
    const vd4 m = vd4{x, x, x, x};
    PEAK_BODY
}

}  // namespace

int main() {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    const long steps = 100000000;
    double best = 0.0, sink = 0.0;
    for (int trial = 0; trial < 3; trial++) {
        const auto start = std::chrono::steady_clock::now();
        sink += avx2 ? run_avx2(steps, 1.0000001) : run_portable(steps, 1.0000001);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = (double)steps * 12 * 4 / seconds;
        if (rate > best) best = rate;
    }
    printf("%.6g %s %g\n", best, avx2 ? "avx2" : "portable", sink > 0.0 ? 1.0 : 0.0);
    return 0;
}
