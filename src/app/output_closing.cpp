/*
 * output_closing.cpp - the last step of a run: the report must have reached
 * standard output.
 *
 * Standard output is fully buffered when it is a file or a pipe, so most of
 * the report is written only when the buffer fills and when the process
 * ends; a failed write (a full disk, a closed socket, an input/output error)
 * would otherwise go unnoticed and the run would end with status 0.  The
 * check flushes and closes standard output itself and looks at the stream's
 * error indicator, which a failed write earlier in the run leaves set.
 * A reader that closes a pipe early still ends the run by SIGPIPE, as usual.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "output_closing.h"

namespace {

// The one line that says why the report is incomplete, on standard error
// and in utility.log (where that can be written).
void report_lost(const char *cause) {
    fprintf(stderr, "cannot write the report: %s\n", cause);
    FILE *log = fopen("utility.log", "w");
    if (log != nullptr) {
        fprintf(log, "cannot write the report: %s\n", cause);
        fclose(log);
    }
}

// The system's text for an error number; a failure that set none is named
// generically rather than as "Success".
const char *cause_text(int error) {
    return error != 0 ? strerror(error) : "a write to standard output failed";
}

}  // namespace

int finish_report() {
    const bool failed_before = ferror(stdout) != 0;
    errno = 0;
    if (fflush(stdout) != 0) {
        const int cause = errno;
        fclose(stdout);
        report_lost(cause_text(cause));
        return 1;
    }
    errno = 0;
    if (fclose(stdout) != 0) {
        report_lost(cause_text(errno));
        return 1;
    }
    if (failed_before) {
        // The failed write happened while the run went on and the final
        // flush succeeded: its cause is no longer known.
        report_lost("an earlier write to standard output failed");
        return 1;
    }
    return 0;
}
