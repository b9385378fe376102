/*
 * memory_size.cpp - sizes of storage in decimal units for the messages,
 * and the machine's physical memory from sysconf.
 */
#include "memory_size.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

namespace input_text {

std::string shown_bytes(double bytes) {
    static const char *const kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    while (bytes >= 1000.0 && unit < 6) {
        bytes /= 1000.0;
        unit++;
    }
    char text[64];
    snprintf(text, sizeof text, unit > 0 && bytes < 10.0 ? "%.1f %s" : "%.0f %s", bytes,
             kUnits[unit]);
    return text;
}

double physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? (double)pages * (double)page : 0.0;
}

}  // namespace input_text
