// Benchmark of mat_prod against the plain i-j-k triple loop on the shapes
// the regression engine multiplies (X'X with X of n x q, and (X'X)^-1 X'),
// measured in one run so that the ratio is meaningful on a noisy machine.
// Also checks that both give bit-identical results.
//   build:  cmake --build build --target bench_mat_prod
//   run:    build/bench/bench_mat_prod [n] [q]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "utilities.h"

namespace {

void plain_product(double **A, int m, int n, double **B, int p, double **C) {
    for (int i = 0; i < m; i++)
        for (int j = 0; j < p; j++) {
            double s = 0.0;
            for (int k = 0; k < n; k++) s = s + A[i][k] * B[k][j];
            C[i][j] = s;
        }
}

template <typename F>
double seconds(F f, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; r++) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool same(double **a, double **b, int rows, int cols) {
    for (int i = 0; i < rows; i++)
        if (memcmp(a[i], b[i], sizeof(double) * cols) != 0) return false;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const int n = argc > 1 ? atoi(argv[1]) : 200000;
    const int q = argc > 2 ? atoi(argv[2]) : 11;
    double **X = nullptr, **Xt = nullptr, **N1 = nullptr, **N2 = nullptr, **P1 = nullptr,
           **P2 = nullptr;
    MemAlloc(n, q, &X, MEM_DOUBLE_MATRIX);
    MemAlloc(q, n, &Xt, MEM_DOUBLE_MATRIX);
    MemAlloc(q, q, &N1, MEM_DOUBLE_MATRIX);
    MemAlloc(q, q, &N2, MEM_DOUBLE_MATRIX);
    MemAlloc(q, n, &P1, MEM_DOUBLE_MATRIX);
    MemAlloc(q, n, &P2, MEM_DOUBLE_MATRIX);
    unsigned state = 12345u;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < q; j++) {
            state = state * 1103515245u + 12345u;
            X[i][j] = j == 0 ? 1.0 : (double)(state >> 16) / 65536.0 - 0.3;
        }
    mat_trsp(X, n, q, Xt);

    const double t_normal_plain = seconds([&] { plain_product(Xt, q, n, X, q, N1); }, 3);
    const double t_normal = seconds([&] { mat_prod(Xt, q, n, X, q, N2); }, 3);
    const double t_proj_plain = seconds([&] { plain_product(N1, q, q, Xt, n, P1); }, 3);
    const double t_proj = seconds([&] { mat_prod(N1, q, q, Xt, n, P2); }, 3);

    printf("n = %d, q = %d\n", n, q);
    printf("X'X:        plain %.3f s, mat_prod %.3f s, ratio %.2f, identical %s\n",
           t_normal_plain, t_normal, t_normal_plain / t_normal, same(N1, N2, q, q) ? "yes" : "NO");
    printf("(X'X) X':   plain %.3f s, mat_prod %.3f s, ratio %.2f, identical %s\n", t_proj_plain,
           t_proj, t_proj_plain / t_proj, same(P1, P2, q, n) ? "yes" : "NO");

    MemFree(n, &X, MEM_DOUBLE_MATRIX);
    MemFree(q, &Xt, MEM_DOUBLE_MATRIX);
    MemFree(q, &N1, MEM_DOUBLE_MATRIX);
    MemFree(q, &N2, MEM_DOUBLE_MATRIX);
    MemFree(q, &P1, MEM_DOUBLE_MATRIX);
    MemFree(q, &P2, MEM_DOUBLE_MATRIX);
    return 0;
}
