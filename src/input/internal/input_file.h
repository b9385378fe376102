/*
 * input_file.h - an input file read in blocks (internal to src/input).
 *
 * Files are read with read()/pread() in blocks, never mapped whole, so the
 * text never counts toward the memory of the run beyond one block per
 * thread.  A UTF-8 byte-order mark at the very start of a file is skipped
 * by blanking it out.
 */
#ifndef INPUT_INPUT_FILE_H
#define INPUT_INPUT_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace input_text {

// An input file opened for reading in blocks.  A file that does not open
// throws a dornel::InputError of kind kCannotOpen, "NAME: cannot open file:
// REASON"; a read that fails (a folder, an I/O error) throws one of kind
// kBadInput, "NAME: cannot read file: REASON".
class InputFile {
public:
    explicit InputFile(const char *name);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const char *name() const { return name_; }
    // True for a regular file, which threads may read at offsets.
    bool seekable() const { return seekable_; }
    int64_t size() const { return size_; }  // bytes, for a regular file
    // Reads up to size bytes; fewer only at the end of the file.  Throws
    // the read error on failure.
    size_t read_block(char *to, size_t size);
    // The same at a file offset, for threads: returns -1 with *error set
    // instead of throwing.
    ssize_t read_at(char *to, size_t size, int64_t offset, int *error) const;
    // Throws the read error for the errno value error.
    [[noreturn]] void raise_read(int error) const;

private:
    const char *name_;
    int fd_ = -1;
    bool seekable_ = false;
    int64_t size_ = 0;
};

// Blanks out a UTF-8 byte-order mark at the start of a file's first block.
void blank_byte_order_mark(char *block, size_t size);

}  // namespace input_text

#endif  // INPUT_INPUT_FILE_H
