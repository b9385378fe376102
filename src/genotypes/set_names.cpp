// The set-name rule. A set name becomes a folder name of its own, is passed
// on by the workflow as a file name and a command-line word, and appears in
// tab-separated tables, so it is kept to a small portable alphabet:
//   1 to 255 bytes of A-Z a-z 0-9 '.' '_' '-', not starting with '.', and not
//   "sets.tsv".
// Nothing else (no space of any kind, no non-ASCII byte, no ':' or '/').
// A leading '.' is refused because "." and ".." are not folders of their own
// and a dot-name is hidden. A leading '-' is allowed: a set named "-rf" is
// analysed like any other, so every command that is given a set name, or a
// path that starts with one, marks the end of its options first ("--",
// "--name=VALUE", or a path with a folder before the name).
// Where names come from:
//   set list  field 1 of each line; lines that are blank or whose first field
//             starts with '#' are comments; fields are split at runs of
//             blanks and tabs.
//   BED file  field 4 (split the same way); a line with three fields gets the
//             name CHROM_BEG_END (1-based, inclusive: BED "chr2 99 200" is
//             chr2_100_200). Blank lines and lines whose first field starts
//             with '#' or is "track" or "browser" are headers; every other
//             line is a region and must parse.
#include <stdio.h>

#include <string>

#include "internal.h"

namespace dornel {
namespace genotypes {

namespace {
bool name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
}
}  // namespace

std::string set_name_problem(const std::string &name) {
    if (name.empty()) return "is empty";
    if (name.size() > kMaxSetNameBytes)
        return "is " + std::to_string(name.size()) + " bytes long, over " +
               std::to_string(kMaxSetNameBytes);
    for (unsigned char c : name)
        if (!name_char(c)) {
            char shown[48];
            if (c > 0x20 && c < 0x7f)
                snprintf(shown, sizeof shown, "holds '%c'", c);
            else if (c == ' ')
                snprintf(shown, sizeof shown, "holds a space");
            else
                snprintf(shown, sizeof shown, "holds the byte 0x%02x", c);
            return shown;
        }
    if (name[0] == '.') return "starts with '.'";
    if (name == "sets.tsv") return "is the name of the table of sets";
    return "";
}

void check_set_name(const std::string &name, const std::string &where) {
    const std::string why = set_name_problem(name);
    if (!why.empty())
        throw_error(
            {},
            "%s: set name \"%s\" %s; a set name is a folder name: 1 to %zu of the characters "
            "A-Z a-z 0-9 . _ -, not starting with .",
            where.c_str(), printable(name).c_str(), why.c_str(), kMaxSetNameBytes);
}

}  // namespace genotypes
}  // namespace dornel
