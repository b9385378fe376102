// What the files of the genotype library share and its users do not see:
// the one way an input fault leaves the library.
#ifndef SRC_GENOTYPES_INTERNAL_H
#define SRC_GENOTYPES_INTERNAL_H

#include <string>
#include <utility>

#include "genotypes.h"

namespace dornel {
namespace genotypes {

// Where a fault lies: the file, the record or row ("line 17", "chr2:12345")
// and the column from 1 (0: none). Any of them may be left empty.
struct Place {
    Place() = default;
    Place(std::string file_name, std::string record_text = "", int column_number = 0)
        : file(std::move(file_name)), record(std::move(record_text)), column(column_number) {}
    std::string file, record;
    int column = 0;
};

// Throws GenotypeError with the message formatted as printf does.
[[noreturn]] void throw_error(const Place &place, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace genotypes
}  // namespace dornel

#endif  // SRC_GENOTYPES_INTERNAL_H
