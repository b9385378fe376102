/*
 * input.h - the readers of readin.par and readin.ped.
 *
 * The readers of namespace dornel throw an InputError for every fault of
 * the input and for data that cannot be held; report_input_error ends the
 * run with it as the program reports input errors.  parreadin, checkcounts,
 * checkmatrixroom and pedreadin keep their documented C-style interface:
 * they end the run themselves.  pedreadin and read_matrix fill the
 * row-pointer data matrix; read_dataset fills the column store of the fast
 * engine from the same text with the same accepted forms and messages.
 */
#ifndef INPUT_INPUT_H
#define INPUT_INPUT_H

#include <exception>

#include "dataset.h"

namespace dornel {

/* ---- The input error -------------------------------------------------- */

// An input error: what is wrong with readin.par or readin.ped, or storage
// that the data cannot have.  It holds everything in the object itself and
// asks for no storage, so that it can be made when storage has run out and
// copied out of a handler before the run ends (a run that ends inside the
// handler would leave the thrown object allocated).
class InputError : public std::exception {
public:
    // How the run reports it (report_input_error).
    enum class Kind {
        kBadInput,    // the message on standard error and in utility.log
        kCannotOpen,  // the message on standard error; utility.log gets the
                      // fatal-error reporter's open-failure line
        kNoMemory,    // the message on standard error; utility.log gets the
                      // allocator's out-of-memory line
    };

    InputError() noexcept;  // an empty error, to copy one into
    // The message, and where it applies the file, the row and column (from
    // 1) and the offending text as the message shows it.  Each is cut to
    // the room below.
    InputError(Kind kind, const char *message, const char *file = "", long long row = 0,
               long long column = 0, const char *text = "") noexcept;
    // The same with the message formatted as printf does.
    static InputError formatted(Kind kind, const char *file, long long row, long long column,
                                const char *text, const char *format, ...) noexcept
        __attribute__((format(printf, 6, 7)));

    // The message: the complete line the run prints, without its newline.
    const char *what() const noexcept override { return message_; }
    const char *message() const noexcept { return message_; }
    Kind kind() const noexcept { return kind_; }
    // "readin.par" or "readin.ped"; "" for storage that cannot be had.
    const char *file() const noexcept { return file_; }
    // Where the fault lies, counted from 1; 0 where it does not apply.  A
    // number of readin.ped has its row and column (for a file that ends too
    // soon, those of the first number missing); a count of readin.par has
    // no row, and its place among the four counts as its column.
    long long row() const noexcept { return row_; }
    long long column() const noexcept { return column_; }
    // The offending token as the message shows it (a count that fails the
    // checks in decimal); "" where there is none.
    const char *text() const noexcept { return text_; }

    static constexpr int kMessageRoom = 512;

private:
    Kind kind_;
    long long row_, column_;
    char file_[64];
    char text_[192];  // a shown token is at most 40 x 4 + 3 bytes
    char message_[kMessageRoom];
};

// Ends the run for the error: its message on standard error, then the
// utility.log line of its kind (the message itself for bad input), exit
// status 1.  Call it outside the handler that caught the error.
[[noreturn]] void report_input_error(const InputError &error);

// Runs read(); when it throws an InputError, ends the run with it
// (report_input_error) once the handler has released the thrown object, so
// that the run leaves no storage behind.
template <class Read>
void run_reporting_input_errors(Read &&read) {
    InputError error;
    try {
        read();
        return;
    } catch (const InputError &thrown) {
        error = thrown;
    }
    report_input_error(error);
}

/* ---- The readers that throw ------------------------------------------- */

// The four counts of readin.par.
struct Counts {
    int nind = 0, ncov = 0, ncv = 0, nrv = 0;
};

// Reads the first four white-space-separated tokens of readin.par as
// decimal integers (nind, ncov, ncv, nrv); anything after them is ignored,
// and a leading UTF-8 byte-order mark is skipped.  Throws for a file that
// does not open or cannot be read, fewer than four counts, or a count that
// is not a decimal integer in int range.
Counts read_counts();

// Throws unless the counts can give every model of the run a fit: none
// negative, ncov + ncv + nrv + 2 columns within int range, and at least
// ncov + ncv + 4 individuals.
void check_counts(int nind, int ncov, int ncv, int nrv);

// Throws (kind kNoMemory) when the rows x cols data matrix of doubles
// cannot be held: when it is larger than the machine's physical memory
// (refused before anything is read), or when the storage cannot be had.
void check_matrix_room(int rows, int cols);

// Fills the rows x cols data matrix from readin.ped (numbers in row-major
// order, line breaks without meaning, surplus ignored, a leading UTF-8
// byte-order mark skipped), then sets column 0 to 1.0.  Throws for a file
// that does not open or cannot be read, too few numbers, a token that is
// not a number, a value that is not finite, or no room for a block.
void read_matrix(int rows, int cols, double **data);

// Reads readin.ped for the given counts (already checked) into *data, with
// the same accepted forms and the same errors as read_matrix, and kNoMemory
// when the store cannot be held.  After an error *data is empty.
void read_dataset(int nind, int ncov, int ncv, int nrv, Dataset *data);

}  // namespace dornel

/* ---- Input files, ending the run on an error -------------------------- */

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

#endif /* INPUT_INPUT_H */
