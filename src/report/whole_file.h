/*
 * whole_file.h - an output file that appears whole or not at all, and gzip
 * members to write into one.
 *
 * The text goes to a temporary file beside the destination (NAME.tmp.XXXXXX,
 * with the permissions a new file gets), which is synced and renamed over
 * the destination when the writer commits; the folder is synced then, so
 * that the rename lasts.  A writer that ends without committing, or whose
 * commit fails, removes its temporary file.  A device or pipe given as the
 * destination (/dev/stdout, /dev/fd/N, a FIFO) is written directly: a
 * rename would put a file in its place.  A symbolic link to a file is
 * followed, so that the link stays.  A folder is refused.
 */
#ifndef REPORT_WHOLE_FILE_H
#define REPORT_WHOLE_FILE_H

#include <stddef.h>

#include <string>

namespace dornel {
namespace report {

class WholeFile {
  public:
    // `what` names the file in the message of a failed rename ("the results
    // table").  Nothing is opened until open().
    WholeFile(std::string path, std::string what);
    ~WholeFile();
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Opens the temporary file (or the device); false with the reason in
    // *error.
    bool open(std::string *error);
    // Appends bytes; false with the reason in *error (the file is then
    // abandoned).
    bool write(const char *data, size_t length, std::string *error);
    bool write(const std::string &text, std::string *error) {
        return write(text.data(), text.size(), error);
    }
    // Syncs, closes and renames the file into place; false with the reason
    // in *error, and no temporary file is left then.
    bool commit(std::string *error);
    // Removes the temporary file (after a failure elsewhere).
    void abandon();

  private:
    std::string path_, what_;
    std::string target_;     // the destination, a link resolved
    std::string temporary_;  // empty when writing a device, or when done
    int fd_ = -1;
    bool stream_ = false;
};

// The text as one gzip member (RFC 1952, zlib's default level).  Members
// written one after another form one gzip file, which gzip, zcat, zlib,
// Python and R read whole.  Throws std::bad_alloc when zlib has no room.
std::string gzip_member(const std::string &text);

// True when the name ends in ".gz".
bool gzip_name(const std::string &path);

}  // namespace report
}  // namespace dornel

#endif  // REPORT_WHOLE_FILE_H
