/*
 * sorting.cpp - in-place ascending sort of doubles, and int vectors with a
 * chosen index range.
 *
 * sort: non-recursive quicksort (Hoare, Computer Journal 1962) with a
 * median-of-three pivot (Singleton, CACM Algorithm 347), straight insertion
 * for ranges of 7 elements or fewer, and an explicit stack of pending
 * ranges.  The shorter part of each partition is sorted first and the
 * longer one waits, so the stack holds at most about log2(n) ranges.  The
 * array is indexed from 1: arr[1] to arr[n] are sorted, arr[0] is never
 * read or written.
 */
#include <stdio.h>
#include <stdlib.h>

#include "utilities.h"

namespace {

const char kNoStorage[] = "allocation failure in ivector()";
const char kStackTooSmall[] = "\nNSTACK too small in sort";

void swap_values(double *arr, unsigned long i, unsigned long j) {
    const double temp = arr[i];
    arr[i] = arr[j];
    arr[j] = temp;
}

// Ends the process: the message on standard error, no newline, status 1.
[[noreturn]] void fail_ivector() {
    fwrite(kNoStorage, 1, sizeof kNoStorage - 1, stderr);
    exit(1);
}

}  // namespace

/* An int vector usable at indices nl to nh: a block of nh - nl + 2 ints
 * ((nh - nl) * 4 + 8 bytes, one spare int in front of index nl) reached
 * through a pointer shifted by 1 - nl.  Storage that cannot be had, or a
 * range whose byte count is negative or not representable, ends the process
 * with "allocation failure in ivector()" on standard error and status 1. */
int *ivector(long nl, long nh) {
    long span = 0;
    long bytes = 0;
    if (__builtin_sub_overflow(nh, nl, &span) || span < -2 ||
        __builtin_mul_overflow(span, (long)sizeof(int), &bytes) ||
        __builtin_add_overflow(bytes, 2 * (long)sizeof(int), &bytes))
        fail_ivector();
    int *block = (int *)malloc(bytes > 0 ? (size_t)bytes : 1);
    if (block == nullptr) fail_ivector();
    return block + 1 - nl;
}

/* Releases a vector made by ivector, given the same lower bound nl (nh is
 * not used). */
void free_ivector(int *p, long nl, long nh) {
    (void)nh;
    free(p + nl - 1);
}

/* Sorts arr[1] to arr[n] ascending in place; does nothing for n < 1.
 * Quicksort as described in the file banner, the pending ranges held as
 * (lower, upper) pairs in an index vector 1 to NSTACK.  Should more than
 * NSTACK / 2 ranges wait at once, "\nNSTACK too small in sort" goes to
 * standard output and the process ends with status 1. */
void sort(double *arr, int n) {
    if (n < 1) return;

    int *istack = ivector(1, NSTACK);
    int jstack = 0;
    unsigned long l = 1;
    unsigned long r = (unsigned long)n;

    for (;;) {
        if (r - l < 7) {
            // Straight insertion.  The scan may run below l: everything
            // there is no greater than the range, so it stops at l - 1.
            for (unsigned long j = l + 1; j <= r; j++) {
                const double a = arr[j];
                unsigned long i = j - 1;
                while (i >= 1 && a < arr[i]) {
                    arr[i + 1] = arr[i];
                    i--;
                }
                arr[i + 1] = a;
            }
            if (jstack == 0) break;
            r = (unsigned long)istack[jstack--];
            l = (unsigned long)istack[jstack--];
            continue;
        }

        // Median of three: arr[l + 1] <= arr[l] <= arr[r], pivot arr[l].
        const unsigned long k = (l + r) >> 1;
        swap_values(arr, k, l + 1);
        if (arr[l + 1] > arr[r]) swap_values(arr, l + 1, r);
        if (arr[l] > arr[r]) swap_values(arr, l, r);
        if (arr[l + 1] > arr[l]) swap_values(arr, l + 1, l);
        const double a = arr[l];

        // Partition; arr[l + 1] and arr[r] bound the two scans.
        unsigned long i = l + 1;
        unsigned long j = r;
        for (;;) {
            do i++;
            while (arr[i] < a);
            do j--;
            while (arr[j] > a);
            if (j < i) break;
            swap_values(arr, i, j);
        }
        arr[l] = arr[j];
        arr[j] = a;

        jstack += 2;
        if (jstack > NSTACK) {
            free_ivector(istack, 1, NSTACK);
            fputs(kStackTooSmall, stdout);
            exit(1);
        }
        // The longer part waits, the shorter one goes on.
        if (r - i + 1 >= j - l) {
            istack[jstack] = (int)r;
            istack[jstack - 1] = (int)i;
            r = j - 1;
        } else {
            istack[jstack] = (int)(j - 1);
            istack[jstack - 1] = (int)l;
            l = i;
        }
    }
    free_ivector(istack, 1, NSTACK);
}
