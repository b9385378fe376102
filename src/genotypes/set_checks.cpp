// The sets against the genotype file, one rule for every reader.
// The chromosomes: a region on a chromosome the file lacks stops the run; a
// set of a set list or a BED file on such a chromosome is marked absent (and
// gets its status), unless no set's chromosome occurs at all. A chromosome
// named with "chr" where the file names it without (or the other way round)
// stops the run with the name the file uses.
// The IDs of a set list: a listed ID that names records at two positions
// stops the run, and so does a set list none of whose IDs is in the file
// (IDs written another way, such as chr1:100:A:G for 1:100:A:G, or a file
// without IDs), with the command that sets the file's IDs.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal.h"

namespace dornel {
namespace genotypes {

namespace {

std::string other_naming(const std::string &chrom) {
    if (chrom.size() > 3 && chrom.compare(0, 3, "chr") == 0) return chrom.substr(3);
    return "chr" + chrom;
}

std::string some_names(const std::set<std::string> &names) {
    if (names.empty()) return "it names no chromosome";
    std::string text = "it has ";
    int shown = 0;
    for (const std::string &name : names) {
        if (shown == 8) {
            text += ", ... (" + std::to_string(names.size()) + " in all)";
            break;
        }
        text += (shown++ ? ", " : "") + printable(name);
    }
    return text;
}

}  // namespace

void check_set_chromosomes(const std::vector<SetDef> &sets, const std::set<std::string> &known,
                           SetMode mode, const std::string &file, std::vector<char> *absent) {
    std::map<std::string, const SetDef *> chroms;
    for (const SetDef &set : sets) chroms.emplace(set.chrom, &set);
    for (const auto &entry : chroms) {
        const std::string &chrom = entry.first;
        if (known.count(chrom)) continue;
        const std::string other = other_naming(chrom);
        if (known.count(other))
            throw_error({}, "%s: chromosome \"%s\" does not occur in %s; did you mean \"%s\"?",
                        entry.second->origin.c_str(), printable(chrom).c_str(), file.c_str(),
                        printable(other).c_str());
        if (mode == SetMode::Region)
            throw_error({}, "%s: chromosome \"%s\" does not occur in %s (%s)",
                        entry.second->origin.c_str(), printable(chrom).c_str(), file.c_str(),
                        some_names(known).c_str());
        for (size_t k = 0; k < sets.size(); k++)
            if (sets[k].chrom == chrom) (*absent)[k] = 1;
    }
    if (std::all_of(absent->begin(), absent->end(), [](char a) { return a != 0; }))
        throw_error({file}, "none of the chromosomes of the sets occurs in %s (%s)", file.c_str(),
                    some_names(known).c_str());
}

void throw_id_at_two_positions(const SetDef &set, const std::string &id, const std::string &file,
                               const std::string &chrom, int64_t first, int64_t second) {
    throw_error({},
                "%s: ID \"%s\" of set \"%s\" names two records of %s, at %s:%lld and %s:%lld; "
                "give the records distinct IDs (bcftools annotate --set-id)",
                set.origin.c_str(), printable(id).c_str(), printable(set.name).c_str(),
                file.c_str(), printable(chrom).c_str(), (long long)first, printable(chrom).c_str(),
                (long long)second);
}

void throw_no_listed_id(const std::vector<SetDef> &sets, const std::string &file,
                        const std::string &file_id, const char *set_ids_command) {
    const SetDef &first = sets.front();
    if (file_id.empty())
        throw_error({first.file},
                    "%s: none of the IDs of the set list is in %s, whose records have no IDs "
                    "(every ID is \".\"); set IDs with `%s`",
                    first.file.c_str(), file.c_str(), set_ids_command);
    throw_error({first.file},
                "%s: none of the IDs of the set list is in %s (the list has \"%s\" for set "
                "\"%s\"; the file has IDs like \"%s\"); set IDs with `%s`, or list the file's "
                "IDs",
                first.file.c_str(), file.c_str(), printable(first.ids.front()).c_str(),
                printable(first.name).c_str(), printable(file_id).c_str(), set_ids_command);
}

}  // namespace genotypes
}  // namespace dornel
