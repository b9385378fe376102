/*
 * output_file.h - a file the run writes beside its report (the results
 * table, its run record): prepared before the work that fills it, written
 * whole or not at all, compressed as its name asks.
 */
#ifndef REPORT_OUTPUT_FILE_H
#define REPORT_OUTPUT_FILE_H

#include <stdint.h>

#include <string>

namespace dornel {
namespace report {

enum class Compression { plain, gzip, zstd };

// The compression an output's name asks for: gzip for a name ending in
// ".gz", zstd for ".zst" (either case), plain text for any other name.
// A name ending in the suffix of a format that is not written (".bz2",
// ".xz", ".lzma", ".lz", ".lz4", ".zip", ".7z", ".Z", ".br", ".tgz", ...)
// returns false with that suffix, dot included, in *suffix.
bool output_compression(const std::string &path, Compression *compression, std::string *suffix);

// An output file.  open() gets the destination ready before the run's
// work, so that an output that cannot be written stops the run early;
// commit() writes the text at the end.
//
// A destination that is a regular file, or does not exist yet, is written
// under a temporary name in its folder, NAME.tmp.HOST.PID.XXXXXX, synced
// and renamed over NAME, which keeps the mode, owner and group of the file
// it replaces (as far as the process may set them).  The temporary file is
// removed when the run fails, ends by exit, or is ended by SIGTERM, SIGINT,
// SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU or SIGXFSZ; the temporary
// files that an earlier run on this host left beside NAME when it was
// killed (its process gone) are removed by open().
// A symbolic link is followed, so that the link stays.  A destination that
// is a device, a pipe or a socket, or the very file standard output or
// standard error writes to (/dev/stdout), is written directly, appended to.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file of an output not committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Prepares path.  Returns false with the reason in *error (a folder, a
    // folder that does not exist or cannot be written, a name whose
    // compression is not written, ...), having created nothing.
    bool open(const std::string &path, std::string *error);

    // Writes text, compressed as the name asks, and puts it in place.
    // Returns false with the reason in *error; the temporary file is gone
    // then and a file that was at path is as it was.
    bool commit(const std::string &text, std::string *error);

    bool is_open() const { return fd_ >= 0; }
    // True for a destination written directly (a device, a pipe, ...).
    bool is_stream() const { return stream_; }
    const std::string &path() const { return path_; }
    // After commit: the bytes written (compressed) and their SHA-256.
    uint64_t bytes_written() const { return bytes_; }
    const std::string &sha256() const { return sha256_; }

  private:
    void discard();

    std::string path_, target_, temporary_;
    Compression compression_ = Compression::plain;
    int fd_ = -1;
    int slot_ = -1;  // the signal handler's entry for the temporary file
    bool stream_ = false;
    uint64_t bytes_ = 0;
    std::string sha256_;
};

}  // namespace report
}  // namespace dornel

#endif  // REPORT_OUTPUT_FILE_H
