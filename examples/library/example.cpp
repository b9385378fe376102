// Using the utility library from another program: invert a matrix and
// turn a chi-square statistic into a p-value.
#include <stdio.h>
#include "utilities.h"

int main(void) {
    double **a = NULL, **inv = NULL;
    MemAlloc(2, 2, &a, MEM_DOUBLE_MATRIX);
    MemAlloc(2, 2, &inv, MEM_DOUBLE_MATRIX);
    a[0][0] = 4; a[0][1] = 7; a[1][0] = 2; a[1][1] = 6;
    mat_inv(a, inv, 2);
    printf("inverse: %g %g / %g %g\n", inv[0][0], inv[0][1], inv[1][0], inv[1][1]);
    printf("P(chi-square(1) >= 3.84) = %.5f\n", pochisq(3.84, 1));
    MemFree(2, &a, MEM_DOUBLE_MATRIX);
    MemFree(2, &inv, MEM_DOUBLE_MATRIX);
    return 0;
}
