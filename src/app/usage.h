/*
 * usage.h - the information options of DORNELsnp_RV: --help, -h and
 * --version.
 */
#ifndef APP_USAGE_H
#define APP_USAGE_H

namespace dornel {

// Looks through the command-line arguments for --help (or -h) and
// --version; the first one found is answered on standard output (the help
// text, or the program name and version).  Returns the exit status of that
// answer: 0, or 1 when standard output could not be written (with a line on
// standard error).  Returns -1, printing nothing, when no argument asks for
// information: every other argument is ignored and the run goes on.
int answer_information_option(int argc, char **argv, const char *version);

}  // namespace dornel

#endif  // APP_USAGE_H
