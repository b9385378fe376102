// Interrupts: SIGINT, SIGTERM and SIGHUP are noted instead of ending the
// process at once, so that the run stops at the next record or set through
// the failure path (the cleanup hook removes what this run made) and exits
// with 128 + the signal number, the status a shell gives a process the
// signal ended. A second signal of the same kind ends the process at once
// with the default action (for a run stuck on a slow read).
#include <signal.h>
#include <string.h>

#include "prep.h"

namespace prep {

namespace {
volatile sig_atomic_t caught_signal = 0;

void note_signal(int signal_number) {
    if (caught_signal == signal_number) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    caught_signal = signal_number;
}
}  // namespace

void catch_interrupts() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int interrupt_signal() { return (int)caught_signal; }

void check_interrupted() {
    const int signal_number = (int)caught_signal;
    if (signal_number)
        fail_with_status(128 + signal_number, "interrupted by signal %d (%s); no output was kept",
                         signal_number, strsignal(signal_number));
}

}  // namespace prep
