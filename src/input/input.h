/*
 * input.h - the readers of readin.par and readin.ped.
 *
 * parreadin and pedreadin keep their documented C-style interface and fill
 * the row-pointer data matrix; read_dataset fills the column store of the
 * fast engine from the same text with the same accepted forms and messages.
 */
#ifndef INPUT_INPUT_H
#define INPUT_INPUT_H

#include "dataset.h"

/* ---- Input files ------------------------------------------------------ */

/* Reads the four counts of readin.par (nind, ncov, ncv, nrv) and returns
 * the one at index (0 to 3).  count is the number of values the file holds
 * (4).  A leading UTF-8 byte-order mark is skipped.  A file that does not
 * open or cannot be read, fewer than four counts, or a count that is not a
 * decimal integer in int range ends the run with a message. */
int parreadin(int count, int index);

/* Checks that the counts can give every model of the run a fit: none
 * negative, ncov + ncv + nrv + 2 columns within int range, and at least
 * ncov + ncv + 4 individuals.  Otherwise ends the run with a message. */
void checkcounts(int nind, int ncov, int ncv, int nrv);

/* Ends the run with a message on standard error and the out-of-memory
 * line in utility.log when the rows x cols data matrix of doubles cannot be
 * held: when it is larger than the machine's physical memory (refused before
 * anything is read), or when the storage cannot be had. */
void checkmatrixroom(int rows, int cols);

/* Fills the rows x cols data matrix from readin.ped (numbers in row-major
 * order, line breaks without meaning, surplus ignored, a leading UTF-8
 * byte-order mark skipped), then sets column 0 to 1.0.  A file that does
 * not open or cannot be read, too few numbers, a token that is not a number
 * or a value that is not finite ends the run with a message. */
void pedreadin(int rows, int cols, double **data);

/* Reports an input error: the line on standard error and in utility.log,
 * then exit status 1. */
[[noreturn]] void inputerror(const char *message);

namespace dornel {

// Reads readin.ped for the given counts (already checked) into *data, with
// the same accepted forms and the same messages as pedreadin.
void read_dataset(int nind, int ncov, int ncv, int nrv, Dataset *data);

}  // namespace dornel

#endif /* INPUT_INPUT_H */
