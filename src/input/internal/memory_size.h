/*
 * memory_size.h - sizes of storage as the out-of-memory messages show them,
 * and the machine's memory they are held against (internal to src/input).
 */
#ifndef INPUT_MEMORY_SIZE_H
#define INPUT_MEMORY_SIZE_H

#include <string>

namespace input_text {

// Bytes as a message shows them: "206 GB", "8.0 GB", "512 MB".
std::string shown_bytes(double bytes);

// Bytes of the machine's physical memory (0 when it cannot be told).
double physical_memory();

}  // namespace input_text

#endif  // INPUT_MEMORY_SIZE_H
