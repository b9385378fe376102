/*
 * run_record.h - the run record written beside the results table
 * (TABLE.log): what ran, on what, when, so that a table can be traced to
 * the program and the inputs that made it.
 */
#ifndef REPORT_RUN_RECORD_H
#define REPORT_RUN_RECORD_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace dornel {
namespace report {

struct RecordedFile {
    std::string name;
    bool read = false;   // false: it could not be read (error says why)
    uint64_t bytes = 0;
    std::string sha256;  // 64 hexadecimal digits
    std::string error;
};

struct RunRecord {
    std::string program, version;
    std::vector<std::string> arguments;  // argv[1] ...
    std::string directory;               // the working folder
    time_t started = 0, finished = 0;
    double seconds = 0.0;                // elapsed, on the monotonic clock
    int threads = 0;
    std::vector<RecordedFile> inputs;
    RecordedFile table;
};

// Size and SHA-256 of the file name (read = false with the system's reason
// when it cannot be read).
RecordedFile describe_file(const std::string &name);

// The record as text: a header line KEY<TAB>VALUE, then one line per item,
//   program version command directory started finished seconds threads,
//   then NAME.bytes and NAME.sha256 for each input, table, table.bytes and
//   table.sha256.
// Times are UTC in ISO 8601 (2026-05-01T12:00:00Z); the command line is
// quoted as a POSIX shell reads it back, with $'...' for control characters.
std::string run_record_text(const RunRecord &record);

}  // namespace report
}  // namespace dornel

#endif  // REPORT_RUN_RECORD_H
