/*
 * storage.cpp - matrix storage and the fatal-error reporter.
 *
 * Row-pointer matrices: one contiguous data block of rows x cols elements
 * plus an array of row pointers into it (two requests per matrix whatever
 * its size).  Vectors: one block, released by the user with free().
 * Three-level arrays: data block, pointer array and top array.
 * ErrHandle writes one line to utility.log and ends the process.
 * Element counts are formed in 64-bit arithmetic so that blocks beyond
 * 2^31 elements work; a size that cannot be represented is treated as
 * storage that cannot be had.
 */
#include <stdint.h>
#include <stdlib.h>

#include "utilities.h"

namespace {

// Byte size of count elements of elem_size bytes, or 0 with *ok false when
// it does not fit in size_t.
size_t block_bytes(int64_t count, size_t elem_size, bool *ok) {
    *ok = count >= 0 && (uint64_t)count <= SIZE_MAX / elem_size;
    return *ok ? (size_t)count * elem_size : 0;
}

// Requests bytes of storage; storage that cannot be had (or a size that
// cannot be represented) ends the process naming the allocator.
void *request_block(int64_t count, size_t elem_size, const char *who) {
    bool ok = false;
    size_t bytes = block_bytes(count, elem_size, &ok);
    void *block = ok ? malloc(bytes) : nullptr;
    if (block == nullptr && !(ok && bytes == 0)) ErrHandle(ERR_NO_MEMORY, who, 0);
    return block;
}

template <typename T>
void make_matrix(int rows, int cols, void *target, bool rows_first) {
    const int64_t count = (int64_t)rows * (int64_t)cols;
    T **row_array = nullptr;
    T *data = nullptr;
    if (rows_first) {
        // The caller's variable receives the row array before the data block
        // is requested.
        row_array = (T **)request_block(rows, sizeof(T *), "MemAlloc");
        *(T ***)target = row_array;
        data = (T *)request_block(count, sizeof(T), "MemAlloc");
    } else {
        data = (T *)request_block(count, sizeof(T), "MemAlloc");
        row_array = (T **)request_block(rows, sizeof(T *), "MemAlloc");
    }
    for (int i = 0; i < rows; i++) row_array[i] = data + (int64_t)i * cols;
    *(T ***)target = row_array;
}

const char *const kErrorLines[] = {
    "Not enough memory in function %s \n",
    "Can not open file: %s \n",
    "Divided by zero in function %s \n",
    "%d Arguments are needed to run this program \n",
    "Invalid log value in function %s \n",
    "Invalid sqrt value in function %s \n",
};

}  // namespace

void MemAlloc(int rows, int cols, void *target, int type) {
    if (rows == 0 || cols == 0) return;
    if (type < MEM_CHAR_MATRIX || type > MEM_CHAR_VECTOR) return;
    if (rows < 0 || cols < 0) ErrHandle(ERR_NO_MEMORY, "MemAlloc", 0);

    const int64_t count = (int64_t)rows * (int64_t)cols;
    switch (type) {
    case MEM_CHAR_MATRIX:
        make_matrix<char>(rows, cols, target, true);
        break;
    case MEM_INT_MATRIX:
        make_matrix<int>(rows, cols, target, true);
        break;
    case MEM_DOUBLE_MATRIX:
        make_matrix<double>(rows, cols, target, false);
        break;
    case MEM_DOUBLE_VECTOR:
        *(double **)target = (double *)request_block(count, sizeof(double), "MemAlloc");
        break;
    case MEM_INT_VECTOR:
        *(int **)target = (int *)request_block(count, sizeof(int), "MemAlloc");
        break;
    case MEM_CHAR_VECTOR:
        *(char **)target = (char *)request_block(count, sizeof(char), "MemAlloc");
        break;
    }
}

void MemFree(int rows, void *target, int type) {
    (void)rows;
    switch (type) {
    case MEM_CHAR_MATRIX: {
        char **m = *(char ***)target;
        free(m[0]);
        free(m);
        break;
    }
    case MEM_INT_MATRIX: {
        int **m = *(int ***)target;
        free(m[0]);
        free(m);
        break;
    }
    case MEM_DOUBLE_MATRIX: {
        double **m = *(double ***)target;
        free(m[0]);
        free(m);
        break;
    }
    default:
        break;
    }
}

void Mem3Alloc(int d1, int d2, int d3, void *target) {
    if (d1 < 0 || d2 < 0 || d3 < 0) ErrHandle(ERR_NO_MEMORY, "Mem3Alloc", 0);
    const int64_t plane = (int64_t)d1 * (int64_t)d2;
    // d1 x d2 x d3 fits in 64 bits only when it is below 2^63; larger sizes
    // cannot be had anyway.
    const bool fits = d3 == 0 || plane <= INT64_MAX / d3;
    const int64_t count = fits ? plane * d3 : -1;

    double *data = (double *)request_block(count, sizeof(double), "Mem3Alloc");
    double **rows = (double **)request_block(plane, sizeof(double *), "Mem3Alloc");
    double ***top = (double ***)request_block(d1, sizeof(double **), "Mem3Alloc");
    for (int i = 0; i < d1; i++) {
        top[i] = rows + (int64_t)i * d2;
        for (int j = 0; j < d2; j++) {
            const int64_t r = (int64_t)i * d2 + j;
            rows[r] = data + r * d3;
        }
    }
    *(double ****)target = top;
}

void Mem3Free(double ***a) {
    free(a[0][0]);
    free(a[0]);
    free(a);
}

void ErrHandle(short code, const char *name, short count) {
    FILE *log = fopen("utility.log", "w");
    if (log == nullptr) {
        printf("error, open file utility.log");
        exit(1);
    }
    if (code >= ERR_NO_MEMORY && code <= ERR_SQRT_DOMAIN) {
        if (code == ERR_ARGUMENT_COUNT)
            fprintf(log, kErrorLines[code], (int)count);
        else
            fprintf(log, kErrorLines[code], name);
        fclose(log);  // exit() would flush it too, but leave its storage behind
        exit(1);
    }
    fclose(log);
}
