/*
 * utilities.h - the public interface of the utility library.
 *
 * Matrix storage and the fatal-error reporter, dense matrix algebra,
 * probability distributions, normal random deviates, string routines,
 * validated numeric parsing, fixed-width number formatting and sorting.
 *
 * Matrices are row-pointer matrices: rows x cols elements in one contiguous
 * block, reached through an array of row pointers.  Sizes are never stored
 * with a matrix; every routine takes them as int arguments.  Indexing is
 * from 0 except in the sort and the index vectors (see their family).
 */
#ifndef UTILITIES_H
#define UTILITIES_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Matrix storage and fatal-error reporter
 * ------------------------------------------------------------------------ */

/* Memory type codes of MemAlloc (and MemFree for the matrix codes). */
enum {
    MEM_CHAR_MATRIX = 1,
    MEM_INT_MATRIX = 2,
    MEM_DOUBLE_MATRIX = 3,
    MEM_DOUBLE_VECTOR = 4,
    MEM_INT_VECTOR = 5,
    MEM_CHAR_VECTOR = 6
};

/* Fatal-error codes of ErrHandle. */
enum {
    ERR_NO_MEMORY = 0,
    ERR_OPEN_FILE = 1,
    ERR_DIVIDE_BY_ZERO = 2,
    ERR_ARGUMENT_COUNT = 3,
    ERR_LOG_DOMAIN = 4,
    ERR_SQRT_DOMAIN = 5
};

/* Creates a rows x cols matrix (codes 1-3) or vector (codes 4-6) and stores
 * it in the pointer variable whose address is target.  A zero dimension or
 * an unknown code creates nothing and leaves the variable alone; a negative
 * dimension or exhausted storage ends the process through ErrHandle. */
void MemAlloc(int rows, int cols, void *target, int type);

/* Releases a matrix made by MemAlloc with code 1, 2 or 3 (data block through
 * row pointer 0, then the row array).  Other codes do nothing; vectors are
 * released with free(). */
void MemFree(int rows, void *target, int type);

/* Creates a d1 x d2 x d3 three-level array of doubles (third index fastest)
 * and stores its top array in *target; exhausted storage ends the process. */
void Mem3Alloc(int d1, int d2, int d3, void *target);

/* Releases a three-level array made by Mem3Alloc, given its top array. */
void Mem3Free(double ***a);

/* Writes the line of a fatal-error code 0-5 to utility.log (created or
 * emptied) and ends the process with status 1.  Any other code empties the
 * log and returns.  name is a function name, or a file name for
 * ERR_OPEN_FILE; count is shown by ERR_ARGUMENT_COUNT. */
void ErrHandle(short code, const char *name, short count);

/* ------------------------------------------------------------------------
 * Core matrix algebra and inversion
 * ------------------------------------------------------------------------ */

/* T (cols x rows) = transpose of A (rows x cols). */
void mat_trsp(double **A, int rows, int cols, double **T);

/* C (m x p) = A (m x n) times B (n x p); each element summed over ascending
 * k from 0.0.  C must be distinct from A and B. */
void mat_prod(double **A, int m, int n, double **B, int p, double **C);

/* C = A - B, element by element; C may be A or B. */
void mat_sub(double **A, double **B, double **C, int rows, int cols);

/* Sum over rows i = 0..n-1 of (A[i][0] - B[i][0]) squared. */
double mat_ssq(double **A, double **B, int n);

/* Crout LU decomposition with implicit partial pivoting, in place.  Writes
 * the row exchanges to indx and the permutation sign to *d.  Returns 0, or
 * -1 (before touching a) when a row is entirely zero; a zero pivot is
 * replaced by 1e-20. */
int ludcmp(double **a, int *indx, double *d, int n);

/* Solves LU x = b with a and indx from ludcmp; b is overwritten by x. */
void lubksb(double **a, int *indx, double *b, int n);

/* Y = inverse of A (n x n) by LU decomposition; A is restored afterwards.
 * Returns 0, or -1 with a message on standard output when A has an entirely
 * zero row (A and Y then untouched).  Other singularities go undetected. */
int mat_inv(double **A, double **Y, int n);

/* ------------------------------------------------------------------------
 * Further matrix routines
 * ------------------------------------------------------------------------ */

/* Upper-triangular Cholesky factor U of a symmetric positive definite A
 * (A = U'U), reading the upper triangle of A only.  Returns 0, or -1 at the
 * first pivot that is not positive.  U may be A. */
int Chodcmp(double **A, double **U, int n);

/* Determinant of A (n x n) through ludcmp; 1.0 for n < 1. */
double dtermt(double **A, int n);

/* Determinant of A (n x n) through Ludcmp; 1.0 for n < 1. */
double Dtermt(double **A, int n);

/* Determinant of A (n x n) by cofactor expansion along row 0 (cost n!);
 * 0.0 for n <= 0. */
double Determinant(double **A, int n);

/* Quadratic form x'Mx for M n x n; 0 for n < 1. */
double vecMatVec(double *x, double **M, int n);

/* Quadratic form x'Mx for a float matrix M, accumulated in double and
 * returned as float; 0 for n < 1. */
float fvecMatVec(double *x, float **M, int n);

/* y (cols) = x' (rows) times M (rows x cols).  y must be distinct from x. */
void vecMat(double *x, double **M, double *y, int rows, int cols);

/* y (rows) = M (rows x cols) times x (cols).  y must be distinct from x. */
void MatVec(double **M, double *x, double *y, int rows, int cols);

/* C = A + B, element by element; C may be A or B. */
void mat_add(double **A, double **B, double **C, int rows, int cols);

/* C (m x p) = A (m x n) times B (n x p), exactly as mat_prod. */
void MatProd(double **A, int m, int n, double **B, int p, double **C);

/* Element-wise C = A + B (code 0) or C = A - B (code 2); any other code
 * leaves C untouched. */
void mat_and_mat(double **A, int rows, int cols, double **B, double **C,
                 int op);

/* C = A + B, element by element (layout of mat_prod). */
void matadd(double **A, int rows, int cols, double **B, double **C);

/* C = A - B, element by element (layout of mat_prod). */
void matsub(double **A, int rows, int cols, double **B, double **C);

/* Second entry of ludcmp: same arguments, results and constants. */
int Ludcmp(double **a, int *indx, double *d, int n);

/* ------------------------------------------------------------------------
 * Normal and chi-square tail probabilities
 * ------------------------------------------------------------------------ */

/* P(Z <= z) for a standard normal Z (ACM Algorithm 209). */
double poz(double z);

/* The z with poz(z) = p, by bisection to 1e-06; 0.0 for p outside (0, 1). */
double critz(double p);

/* P(X >= x) for X chi-square with df degrees of freedom (ACM Algorithm
 * 299); 1.0 for x <= 0 or df < 1. */
double pochisq(double x, int df);

/* The x with pochisq(x, df) = p, by bisection to 1e-06; 99999.0 for
 * p <= 0, 0.0 for p >= 1. */
double critchi(double p, int df);

/* ------------------------------------------------------------------------
 * Gamma and beta functions
 * ------------------------------------------------------------------------ */

/* gamma(x) in double, clamped to +-DBL_MAX (DBL_MAX above 171 and at the
 * poles 0, -1, -2, ...). */
double Gamma_Function(double x);

/* gamma(x) in extended precision: Lanczos-type approximation, duplication
 * formula above 900, reflection for x <= 0; LDBL_MAX at poles and above
 * 1755.5. */
long double xGamma_Function(long double x);

/* Largest argument of the double gamma function: 171.0. */
double Gamma_Function_Max_Arg(void);

/* Largest argument of the extended gamma function: 1755.5. */
long double xGamma_Function_Max_Arg(void);

/* ln gamma(x) in double: log of the gamma value up to 171, Stirling's
 * series above. */
double Ln_Gamma_Function(double x);

/* ln gamma(x) in extended precision, as Ln_Gamma_Function. */
long double xLn_Gamma_Function(long double x);

/* Complete beta function B(a, b) in double, clamped to DBL_MAX. */
double Beta_Function(double a, double b);

/* Complete beta function B(a, b) = gamma(a) gamma(b) / gamma(a + b) in
 * extended precision; through log-gamma when a + b > 171. */
long double xBeta_Function(long double a, long double b);

/* ------------------------------------------------------------------------
 * F and beta distributions
 * ------------------------------------------------------------------------ */

/* P(F <= f) for the F distribution with df1 and df2 degrees of freedom;
 * 0.0 for f <= 0. */
double F_Distribution(double f, int df1, int df2);

/* Regularised incomplete beta function I_x(a, b) by recurrences and a
 * continued fraction in extended precision; 0.0 for x <= 0, 1.0 for
 * x >= 1, not-a-number for a shape parameter that is not positive and
 * finite. */
double Beta_Distribution(double x, double a, double b);

/* ------------------------------------------------------------------------
 * Normal density, quantile and random deviates
 * ------------------------------------------------------------------------ */

/* Standard normal P(Z <= x) by Abramowitz and Stegun 26.2.17. */
double NorCDF(double x);

/* Standard normal density at x. */
double Normal(double x);

/* Standard normal quantile of p (Acklam's rational approximation).  Sets
 * errno: 0, EDOM for p outside [0, 1] (result 0), ERANGE for p = 0 or 1
 * (result -inf or +inf). */
double normsinv(double p);

/* Uniform deviate in [0, 1) from the multiplicative congruential generator
 * seed = 16807 seed mod (2^31 - 1); *seed is read and replaced. */
double Utl_uniform(double *seed);

/* Standard normal deviate by the polar method; every second call returns
 * the deviate held back by the previous one. */
double Utl_gasdev(double *seed);

/* ------------------------------------------------------------------------
 * String routines (default C locale)
 * ------------------------------------------------------------------------ */

/* Writes text centred in a field of width characters, filled on both sides
 * with the pad string repeated; a newline follows when newline is not 0.
 * Text that fills the field is cut to width, with no fill or newline. */
void TxtCenter(FILE *stream, const char *text, int width, const char *pad,
               int newline);

/* Removes every space (code 32) from s, in place. */
void DeSpace(char *s);

/* Removes leading and trailing spaces of s and collapses inner runs of
 * spaces to one, in place. */
void UnPad(char *s);

/* Upper-cases s in place. */
void UpperCase(char *s);

/* 1 if s is a letter followed by letters, digits and underscores, else 0. */
int IsLiteral(const char *s);

/* The first character of s that is neither printable nor a tab nor a
 * newline, or null when there is none. */
char *UnPrintable(const char *s);

/* 1 if a and b are equal ignoring case, else 0. */
int CI_streq(const char *a, const char *b);

/* ------------------------------------------------------------------------
 * Validated numeric parsing
 * ------------------------------------------------------------------------ */

/* Outcome of the last IsLong, IsInteger or IsDouble call: 0 or a code. */
extern int valerrno;

extern const int VAL_SYNTAX;     /* 1: blank, or junk after the number */
extern const int VAL_OVERFLOW;   /* 2: too large for the target type */
extern const int VAL_UNDERFLOW;  /* 3: a double underflowed to zero */
extern const int INTERNAL_ERROR; /* 1: declared for users; never set */

/* 1 if s holds a base-10 long (blanks and tabs around it allowed), stored
 * in *out; else 0.  Sets valerrno. */
int IsLong(const char *s, long *out);

/* As IsLong for an int; out of int range gives VAL_OVERFLOW. */
int IsInteger(const char *s, int *out);

/* 1 if s holds a double (strtod syntax), stored in *out; else 0.  Sets
 * valerrno. */
int IsDouble(const char *s, double *out);

/* 1 and *out = d if d is a whole number of magnitude below 2^53, else 0
 * with *out unchanged. */
int DoubleToLong(double d, long *out);

/* ------------------------------------------------------------------------
 * Fixed-width number formatting
 * ------------------------------------------------------------------------ */

/* d as text of exactly width (1-20) characters, fixed or exponential form,
 * whichever reads back closer; a pointer to a static buffer overwritten by
 * the next call, or null when no form fits (or d is not finite). */
char *cvtbest(double d, int width);

/* ------------------------------------------------------------------------
 * Sorting and index vectors
 * ------------------------------------------------------------------------ */

/* Size of the stack of pending ranges of sort (25 ranges). */
enum { NSTACK = 50 };

/* An int vector usable at indices nl to nh; ends the process with a
 * message on standard error when storage runs out. */
int *ivector(long nl, long nh);

/* Releases a vector made by ivector with the same nl. */
void free_ivector(int *p, long nl, long nh);

/* Sorts arr[1] to arr[n] ascending in place (non-recursive quicksort,
 * insertion sort for short ranges); arr[0] is never touched.  Does nothing
 * for n < 1. */
void sort(double *arr, int n);

#ifdef __cplusplus
}
#endif

#endif /* UTILITIES_H */
