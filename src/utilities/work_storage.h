/*
 * work_storage.h - scoped owners for work matrices and vectors (internal).
 *
 * Each guard creates its storage with MemAlloc and releases it when it goes
 * out of scope (MemFree for matrices, free for vectors), so that every work
 * matrix of a routine is released on every path.  A zero dimension creates
 * nothing, exactly as MemAlloc does, and then nothing is released.
 * Shared by the library sources and the analysis program; not installed.
 */
#ifndef UTILITIES_WORK_STORAGE_H
#define UTILITIES_WORK_STORAGE_H

#include <stdlib.h>

#include "utilities.h"

namespace utl {

// Row-pointer matrix of T (double, int or char), created by MemAlloc.
template <typename T, int Type>
class WorkMatrix {
public:
    WorkMatrix(int rows, int cols) : rows_(rows) { MemAlloc(rows, cols, &rows_ptr_, Type); }
    ~WorkMatrix() {
        if (rows_ptr_ != nullptr) MemFree(rows_, &rows_ptr_, Type);
    }
    WorkMatrix(const WorkMatrix &) = delete;
    WorkMatrix &operator=(const WorkMatrix &) = delete;

    T **get() const { return rows_ptr_; }
    operator T **() const { return rows_ptr_; }

private:
    int rows_;
    T **rows_ptr_ = nullptr;
};

// Contiguous vector of T, created by MemAlloc and released with free.
template <typename T, int Type>
class WorkVector {
public:
    explicit WorkVector(int n) { MemAlloc(1, n, &data_, Type); }
    ~WorkVector() { free(data_); }
    WorkVector(const WorkVector &) = delete;
    WorkVector &operator=(const WorkVector &) = delete;

    T *get() const { return data_; }
    operator T *() const { return data_; }

private:
    T *data_ = nullptr;
};

using DoubleMatrix = WorkMatrix<double, MEM_DOUBLE_MATRIX>;
using IntMatrix = WorkMatrix<int, MEM_INT_MATRIX>;
using DoubleVector = WorkVector<double, MEM_DOUBLE_VECTOR>;
using IntVector = WorkVector<int, MEM_INT_VECTOR>;

}  // namespace utl

#endif  // UTILITIES_WORK_STORAGE_H
