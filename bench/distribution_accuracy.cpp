// Evaluates the distribution routines of the utility library for
// bench/distribution_accuracy.py, which compares them with high-precision
// values.  Reads lines "NAME ARG..." on standard input and prints each
// result with 17 significant digits (20 for the extended-precision
// routines), one per line.
//   cmake --build build --target distribution_accuracy
//   python3 bench/distribution_accuracy.py build/bench/distribution_accuracy
#include <stdio.h>
#include <string.h>

#include "utilities.h"

int main(void) {
    char name[64];
    while (scanf("%63s", name) == 1) {
        double x = 0.0, y = 0.0, z = 0.0;
        int df1 = 0, df2 = 0;
        if (strcmp(name, "poz") == 0 && scanf("%lf", &x) == 1) {
            printf("%.17g\n", poz(x));
        } else if (strcmp(name, "critz") == 0 && scanf("%lf", &x) == 1) {
            printf("%.17g\n", critz(x));
        } else if (strcmp(name, "pochisq") == 0 && scanf("%lf %d", &x, &df1) == 2) {
            printf("%.17g\n", pochisq(x, df1));
        } else if (strcmp(name, "critchi") == 0 && scanf("%lf %d", &x, &df1) == 2) {
            printf("%.17g\n", critchi(x, df1));
        } else if (strcmp(name, "F_pvalue") == 0 && scanf("%lf %d %d", &x, &df1, &df2) == 3) {
            // The final report's p-value: 1 - F(t * t; 1, df).
            printf("%.17g\n", 1.0 - F_Distribution(x * x, df1, df2));
        } else if (strcmp(name, "F_Distribution") == 0 &&
                   scanf("%lf %d %d", &x, &df1, &df2) == 3) {
            printf("%.17g\n", F_Distribution(x, df1, df2));
        } else if (strcmp(name, "Beta_Distribution") == 0 &&
                   scanf("%lf %lf %lf", &x, &y, &z) == 3) {
            printf("%.17g\n", Beta_Distribution(x, y, z));
        } else if (strcmp(name, "Gamma_Function") == 0 && scanf("%lf", &x) == 1) {
            printf("%.17g\n", Gamma_Function(x));
        } else if (strcmp(name, "xGamma_Function") == 0 && scanf("%lf", &x) == 1) {
            printf("%.20Lg\n", xGamma_Function(x));
        } else if (strcmp(name, "Ln_Gamma_Function") == 0 && scanf("%lf", &x) == 1) {
            printf("%.17g\n", Ln_Gamma_Function(x));
        } else if (strcmp(name, "xLn_Gamma_Function") == 0 && scanf("%lf", &x) == 1) {
            printf("%.20Lg\n", xLn_Gamma_Function(x));
        } else if (strcmp(name, "Beta_Function") == 0 && scanf("%lf %lf", &x, &y) == 2) {
            printf("%.17g\n", Beta_Function(x, y));
        } else if (strcmp(name, "NorCDF") == 0 && scanf("%lf", &x) == 1) {
            printf("%.17g\n", NorCDF(x));
        } else if (strcmp(name, "Normal") == 0 && scanf("%lf", &x) == 1) {
            printf("%.17g\n", Normal(x));
        } else if (strcmp(name, "normsinv") == 0 && scanf("%lf", &x) == 1) {
            printf("%.17g\n", normsinv(x));
        } else {
            fprintf(stderr, "distribution_accuracy: cannot read a \"%s\" line\n", name);
            return 1;
        }
    }
    return 0;
}
