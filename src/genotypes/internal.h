// What the files of the genotype library share and its users do not see:
// the one way an input fault leaves the library.
#ifndef SRC_GENOTYPES_INTERNAL_H
#define SRC_GENOTYPES_INTERNAL_H

#include <stdint.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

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

// The chromosomes of the sets against the file's `known` ones
// (set_checks.cpp): throws for a region on a chromosome the file lacks,
// for a name the file spells with or without "chr", and when no set's
// chromosome occurs; otherwise marks (*absent)[k] for the sets on the others.
void check_set_chromosomes(const std::vector<SetDef> &sets, const std::set<std::string> &known,
                           SetMode mode, const std::string &file, std::vector<char> *absent);

// Throws for a set list none of whose IDs is in the file: file_id is an ID
// the file has ("" when every record's ID is "."), set_ids_command the
// command that sets the file's IDs.
[[noreturn]] void throw_no_listed_id(const std::vector<SetDef> &sets, const std::string &file,
                                     const std::string &file_id, const char *set_ids_command);

// Throws for a listed ID that names records at two positions of the file.
[[noreturn]] void throw_id_at_two_positions(const SetDef &set, const std::string &id,
                                            const std::string &file, const std::string &chrom,
                                            int64_t first, int64_t second);

}  // namespace genotypes
}  // namespace dornel

#endif  // SRC_GENOTYPES_INTERNAL_H
