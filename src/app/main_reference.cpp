/*
 * main_reference.cpp - the straightforward run, kept as the reference that
 * the fast engine is held against (built as DORNELsnp_RV_reference).
 *
 * Reads the four counts of readin.par and the data of readin.ped from the
 * working directory, runs the common-variant screening and then the
 * rare-variant analysis, which print their reports on standard output, and
 * releases what it created.  Command-line arguments are ignored.
 */
#include "input.h"
#include "output_closing.h"
#include "reference.h"
#include "stage_times.h"
#include "utilities.h"

int main() {
    const int nind = parreadin(4, 0);
    const int ncov = parreadin(4, 1);
    const int ncv = parreadin(4, 2);
    const int nrv = parreadin(4, 3);
    checkcounts(nind, ncov, ncv, nrv);
    const int ncol = ncov + ncv + nrv + 2;

    checkmatrixroom(nind, ncol);
    double **data = nullptr;
    int **cvCount = nullptr;
    int **cvSelect = nullptr;
    MemAlloc(nind, ncol, &data, MEM_DOUBLE_MATRIX);
    MemAlloc(1, 1, &cvCount, MEM_INT_MATRIX);
    MemAlloc(ncv, 1, &cvSelect, MEM_INT_MATRIX);

    pedreadin(nind, ncol, data);
    stage_mark("read", 0.0);
    CVs(nind, ncol, ncov, ncv, nrv, data, cvCount, cvSelect);
    stage_mark("cv", 0.0);
    RRVs(nind, ncol, ncov, ncv, nrv, data, cvCount, cvSelect);
    stage_mark("final", 0.0);

    if (data != nullptr) MemFree(nind, &data, MEM_DOUBLE_MATRIX);
    MemFree(1, &cvCount, MEM_INT_MATRIX);
    if (cvSelect != nullptr) MemFree(ncv, &cvSelect, MEM_INT_MATRIX);
    return finish_report();
}
