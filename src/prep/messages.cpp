// Messages on standard error: input errors (which end the run after the
// cleanup hook has removed the run's temporary files), warnings and the
// summary lines, each prefixed with the program name.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "prep.h"

namespace prep {

namespace {
// The message functions turn their arguments into one line on standard error through print_line.
// The failing ones then enter end_run, which runs the registered hook and exits, so callers need
// no code after them. The hook is shared state and must be set before the first failure that has
// something to clean up.
void (*failure_cleanup)() = nullptr;

void print_line(const char *prefix, const char *format, va_list args) {
    fputs("dornel-prep: ", stderr);
    fputs(prefix, stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}
}  // namespace

void set_failure_cleanup(void (*hook)()) { failure_cleanup = hook; }

namespace {
[[noreturn]] void end_run(int status) {
    if (failure_cleanup) {
        // The pointer is cleared before the call, so a fail() inside the hook finds none and goes
        // straight to exit instead of entering the hook again.
        void (*hook)() = failure_cleanup;
        failure_cleanup = nullptr;
        hook();
    }
    exit(status);
}
}  // namespace

void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_line("", format, args);
    va_end(args);
    end_run(kExitInput);
}

void fail_with_status(int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_line("", format, args);
    va_end(args);
    end_run(status);
}

void warn(const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_line("warning: ", format, args);
    va_end(args);
}

void note(const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_line("", format, args);
    va_end(args);
}

}  // namespace prep
