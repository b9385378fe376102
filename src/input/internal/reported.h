/*
 * reported.h - the C-style readers' way of ending the run on an input
 * error (internal to src/input).
 */
#ifndef INPUT_REPORTED_H
#define INPUT_REPORTED_H

#include "input.h"

namespace input_text {

// Runs read(); when it throws a dornel::InputError, ends the run with it
// (report_input_error) once the handler has released the thrown object, so
// that the run leaves no storage behind.
template <class Read>
void reported(Read &&read) {
    dornel::InputError error;
    try {
        read();
        return;
    } catch (const dornel::InputError &thrown) {
        error = thrown;
    }
    dornel::report_input_error(error);
}

}  // namespace input_text

#endif  // INPUT_REPORTED_H
