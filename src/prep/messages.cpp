// Messages on standard error: input errors (which end the run after the
// cleanup hook has removed the run's temporary files), warnings and the
// summary lines, each prefixed with the program name.
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "prep.h"

namespace prep {

namespace {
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
volatile sig_atomic_t caught_signal = 0;
void note_signal(int signal_number) { caught_signal = signal_number; }
}  // namespace

void catch_interrupts() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

void check_interrupted() {
    if (caught_signal)
        fail("interrupted by signal %d; no output was kept", (int)caught_signal);
}

void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_line("", format, args);
    va_end(args);
    if (failure_cleanup) {
        void (*hook)() = failure_cleanup;
        failure_cleanup = nullptr;
        hook();
    }
    exit(kExitInput);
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

std::string printable(const std::string &text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += (char)c;
        }
    }
    return shown;
}

namespace {
bool has_control(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}
}  // namespace

void check_set_name(const std::string &name, const std::string &where) {
    const char *why = nullptr;
    if (name.empty())
        why = "is empty";
    else if (name[0] == '.')
        why = "starts with '.'";
    else if (name.find('/') != std::string::npos)
        why = "holds '/'";
    else if (has_control(name))
        why = "holds a control character";
    else if (name == "sets.tsv")
        why = "is the name of the table of sets";
    if (why)
        fail("%s: set name \"%s\" %s; a set name becomes a folder name of its own",
             where.c_str(), printable(name).c_str(), why);
}

void check_sample_id(const std::string &id, const std::string &where) {
    if (id.empty()) fail("%s: empty sample ID", where.c_str());
    if (has_control(id))
        fail("%s: sample ID \"%s\" holds a control character", where.c_str(),
             printable(id).c_str());
}

}  // namespace prep
