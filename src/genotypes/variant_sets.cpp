// The variant sets of a run: one region given on the command line, the sets
// of a set list (SETNAME CHROM POS ID1,ID2,...), or the regions of a regions
// file: as bcftools reads one, a file named .bed or .bed.gz is BED (chrom,
// 0-based start, end exclusive, name), any other holds 1-based inclusive
// "CHROM POS" or "CHROM BEG END" lines, with an optional name after END.
// Set names become folder names and follow the set-name rule
// (set_names.cpp); a name may be used once.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <unordered_map>

#include "internal.h"

namespace dornel {
namespace genotypes {

namespace {

// Reads a decimal integer that fills the whole text.
bool parse_int64(const std::string &text, int64_t *value) {
    // The empty text is refused here, because the digit loop passes it and strtoll would then give
    // 0.
    if (text.empty()) return false;
    // With digits alone let through, the signs and leading blanks that strtoll accepts are
    // refused, so the value is never negative: "-5", "+5" and "1e6" all fail.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // strtoll sets errno only on failure, so a leftover ERANGE from an earlier call would make a
    // good number look too large.
    errno = 0;
    const long long v = strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    *value = v;
    return true;
}

// Serves all three file readers. The test for no fields must come first, since a blank line has no
// fields[0] to look at.
bool skipped_line(const std::vector<std::string> &fields) {
    return fields.empty() || fields[0][0] == '#';
}

// The name of a region without a name column: CHROM_BEG_END, 1-based.
std::string coordinate_name(const SetDef &set) {
    // Uses beg and end as stored, so callers must fill them in first. A BED line "chr1 99 200" is
    // stored as 100 to 200 and named chr1_100_200.
    return set.chrom + "_" + std::to_string(set.beg) + "_" + std::to_string(set.end);
}

// Reports the second use of a name and quotes the origin of the first. The map keeps pointers into
// the vector, so it runs on the finished list, which must not grow or move meanwhile.
void check_unique_names(const std::vector<SetDef> &sets) {
    std::unordered_map<std::string, const SetDef *> seen;
    for (const SetDef &set : sets) {
        const auto inserted = seen.emplace(set.name, &set);
        if (!inserted.second)
            throw_error({}, "%s: set name \"%s\" is already used (%s)", set.origin.c_str(),
                        printable(set.name).c_str(), inserted.first->second->origin.c_str());
    }
}

}  // namespace

namespace {
// A position with ',' allowed between groups of three digits (1,000,000):
// the first group one to three digits, every later group three.
bool parse_position(const std::string &text, int64_t *value) {
    // Collects the digits without their commas. What is not a digit or a comma is copied too, and
    // parse_int64 refuses it at the end.
    std::string digits;
    size_t group = 0, groups = 0;
    // The loop runs one step past the last character so that the end of the text closes the last
    // group just as a comma does.
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == ',') {
            // A wrong group length counts only once a comma is involved. "1000000" reaches the end
            // as one group of seven and passes; "1,00" ends with a second group of two and fails;
            // "1000,000" fails at its comma, with a first group of four. An empty text gets
            // through here and is refused by parse_int64.
            if (group == 0 || (groups == 0 ? group > 3 : group != 3)) {
                if (groups > 0 || i < text.size()) return false;
            }
            groups++;
            group = 0;
            continue;
        }
        digits.push_back(text[i]);
        group++;
    }
    return parse_int64(digits, value);
}
}  // namespace

// Splits CHR, CHR:POS or CHR:START-END into a 1-based inclusive range. On failure it returns false
// with a phrase in why that the caller builds into its message; chrom and beg may already have
// been written by then, so they are to be used only after true.
bool read_region_text(const std::string &text, std::string *chrom, int64_t *beg, int64_t *end,
                      std::string *why) {
    // The last colon divides name from range, so a chromosome name may itself hold colons when a
    // range follows: "a:b:5-9" is chromosome "a:b", 5 to 9.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {  // a whole chromosome
        if (text.empty()) {
            *why = "is empty";
            return false;
        }
        *chrom = text;
        *beg = 1;
        *end = kRegionEnd;
        return true;
    }
    if (colon == 0) {
        *why = "names no chromosome";
        return false;
    }
    *chrom = text.substr(0, colon);
    const std::string range = text.substr(colon + 1);
    const size_t dash = range.find('-');
    if (dash == std::string::npos) {  // one position
        if (!parse_position(range, beg)) {
            *why = "is malformed";
            return false;
        }
        *end = *beg;
    } else {
        if (!parse_position(range.substr(0, dash), beg)) {
            *why = "is malformed";
            return false;
        }
        // An empty END leaves the region open: "chr2:100-" runs from 100 to kRegionEnd. An empty
        // START has no such meaning and has already failed in parse_position.
        const std::string last = range.substr(dash + 1);
        if (last.empty())
            *end = kRegionEnd;
        else if (!parse_position(last, end)) {
            *why = "is malformed";
            return false;
        }
    }
    // parse_position accepts 0, so "chr2:0" is stopped here, as is a reversed range such as
    // "chr2:200-100".
    if (*beg < 1 || *end < *beg) {
        *why = "START must be at least 1 and END at least START";
        return false;
    }
    return true;
}

// Fills only the origin, chromosome and range; the set's name is left for the caller to give.
SetDef parse_region(const std::string &text) {
    SetDef set;
    set.origin = "--region " + printable(text);
    std::string why;
    if (!read_region_text(text, &set.chrom, &set.beg, &set.end, &why)) {
        // This phrase is a full sentence, while the others complete "--region X ..." and get the
        // list of accepted forms. The comparison is by text, so the wording here and in
        // read_region_text must change together.
        if (why == "START must be at least 1 and END at least START")
            throw_error({}, "--region \"%s\": %s", printable(text).c_str(), why.c_str());
        throw_error({},
                    "--region \"%s\" %s; expected CHR, CHR:POS or CHR:START-END, for example "
                    "chr2:100-2000 or chr2:1,000,000-1,250,000",
                    printable(text).c_str(), why.c_str());
    }
    return set;
}

// Each line that is not skipped becomes one set, in file order. The first bad line ends the
// reading, and names are compared only after every line has parsed.
std::vector<SetDef> read_set_list(const std::string &path) {
    const std::vector<std::string> lines = read_lines(path, "set list");
    std::vector<SetDef> sets;
    for (size_t n = 0; n < lines.size(); n++) {
        const std::vector<std::string> fields = split_blanks(lines[n]);
        if (skipped_line(fields)) continue;
        SetDef set;
        // n counts skipped lines too, so the number reported is the line's place among all those
        // read.
        set.origin = path + ": line " + std::to_string(n + 1);
        set.file = path;
        const Place here{path, "line " + std::to_string(n + 1)};
        set.by_id = true;
        // Three fields are enough to pass here; a line without an ID column is reported further
        // down as an empty set.
        if (fields.size() < 3)
            throw_error(here, "%s: expected SETNAME CHROM POS ID1,ID2,... but found %zu fields",
                        set.origin.c_str(), fields.size());
        set.name = fields[0];
        check_set_name(set.name, set.origin);
        set.chrom = fields[1];
        // POS is checked to be a whole number but not stored: the sets of a list are matched by
        // chromosome and ID.
        int64_t pos = 0;
        if (!parse_int64(fields[2], &pos))
            throw_error(here, "%s: POS \"%s\" is not a whole number", set.origin.c_str(),
                        printable(fields[2]).c_str());
        std::set<std::string> distinct;
        // Every field from the fourth on is read as part of the list, so blanks after commas do no
        // harm: "rs1, rs2" gives the same two IDs as "rs1,rs2".
        for (size_t f = 3; f < fields.size(); f++) {
            size_t start = 0;
            const std::string &list = fields[f];
            // The bound is inclusive so that the piece after the last comma is handled; start then
            // becomes size + 1 and the loop ends.
            while (start <= list.size()) {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                const std::string id = list.substr(start, comma - start);
                if (id == ".")
                    throw_error(here, "%s: \".\" is not a variant ID", set.origin.c_str());
                // Empty pieces, as in "rs1,,rs2" or after a trailing comma, are dropped. A
                // repeated ID is kept once, at its first place, so it is not listed twice among
                // the absent IDs.
                if (!id.empty() && distinct.insert(id).second) set.ids.push_back(id);
                start = comma + 1;
            }
        }
        if (set.ids.empty())
            throw_error(here, "%s: set \"%s\" is empty: it lists no variant ID", set.origin.c_str(),
                        printable(set.name).c_str());
        sets.push_back(set);
    }
    if (sets.empty()) throw_error({path}, "%s: the set list holds no set", path.c_str());
    check_unique_names(sets);
    return sets;
}

// Turns BED lines into the same 1-based inclusive form as the other readers, so later code need
// not know which kind of file a set came from.
std::vector<SetDef> read_bed(const std::string &path) {
    const std::vector<std::string> lines = read_lines(path, "BED file");
    std::vector<SetDef> sets;
    for (size_t n = 0; n < lines.size(); n++) {
        const std::vector<std::string> fields = split_blanks(lines[n]);
        // Headers: blank, '#...', "track ..." and "browser ..." lines; every
        // other line is a region and must parse.
        if (skipped_line(fields) || fields[0] == "track" || fields[0] == "browser") continue;
        SetDef set;
        set.origin = path + ": line " + std::to_string(n + 1);
        set.file = path;
        const Place here{path, "line " + std::to_string(n + 1)};
        int64_t start = 0, end = 0;
        if (fields.size() < 3)
            throw_error(here,
                        "%s: expected chrom, start, end (whole numbers) and name, but found %zu "
                        "field%s",
                        set.origin.c_str(), fields.size(), fields.size() == 1 ? "" : "s");
        if (!parse_int64(fields[1], &start) || !parse_int64(fields[2], &end))
            throw_error(
                here,
                "%s: start \"%s\" and end \"%s\" must be whole numbers (a header line starts "
                "with #, track or browser)",
                set.origin.c_str(), printable(fields[1]).c_str(), printable(fields[2]).c_str());
        // With an exclusive end, start 5 and end 5 cover no base. As end is greater than start
        // from here on, adding 1 to start cannot overflow.
        if (end <= start)
            throw_error(here, "%s: end %lld is not after start %lld", set.origin.c_str(),
                        (long long)end, (long long)start);
        set.chrom = fields[0];
        // Only the start shifts: BED 99 to 200 covers bases 100 to 200, because an exclusive
        // 0-based end is the same number as an inclusive 1-based one. A start of 0 gives 1, so no
        // separate lower limit is needed.
        set.beg = start + 1;  // BED starts are 0-based, ends exclusive
        set.end = end;
        // Without a name column the region is named by its coordinates, 1-based.
        set.name = fields.size() >= 4 ? fields[3] : coordinate_name(set);
        // Names built from coordinates are checked as well, since they contain the chromosome name
        // from the file.
        check_set_name(set.name, set.origin);
        sets.push_back(set);
    }
    if (sets.empty()) throw_error({path}, "%s: the BED file holds no region", path.c_str());
    check_unique_names(sets);
    return sets;
}

namespace {
// The length test comes first because the subtraction is unsigned and would wrap for a text
// shorter than the suffix.
bool ends_with(const std::string &text, const char *suffix) {
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}
}  // namespace

std::vector<SetDef> read_regions(const std::string &path) {
    // The file name alone decides, and case matters. The choice shifts starts by one: "chr1 100
    // 200" begins at 101 as BED and at 100 otherwise.
    if (ends_with(path, ".bed") || ends_with(path, ".bed.gz")) return read_bed(path);
    const std::vector<std::string> lines = read_lines(path, "regions file");
    std::vector<SetDef> sets;
    for (size_t n = 0; n < lines.size(); n++) {
        const std::vector<std::string> fields = split_blanks(lines[n]);
        if (skipped_line(fields)) continue;
        SetDef set;
        set.origin = path + ": line " + std::to_string(n + 1);
        set.file = path;
        const Place here{path, "line " + std::to_string(n + 1)};
        if (fields.size() < 2)
            throw_error(here,
                        "%s: expected CHROM POS or CHROM BEG END (1-based, inclusive; a file "
                        "named .bed is BED), but found 1 field",
                        set.origin.c_str());
        // A third column is always taken as END, so a name can be given only in the fourth; "chr1
        // 100 geneA" fails as a bad END.
        const bool range = fields.size() >= 3;
        if (!parse_int64(fields[1], &set.beg) || (range && !parse_int64(fields[2], &set.end)))
            throw_error(here,
                        "%s: %s must be whole numbers (a line starting with # is a comment; "
                        "a file named .bed is BED)",
                        set.origin.c_str(),
                        range ? ("BEG \"" + printable(fields[1]) + "\" and END \"" +
                                 printable(fields[2]) + "\"")
                                    .c_str()
                              : ("POS \"" + printable(fields[1]) + "\"").c_str());
        // A line with POS alone is a region of one base, with both ends inclusive.
        if (!range) set.end = set.beg;
        // parse_int64 lets no negative number through, so the value caught here is 0.
        if (set.beg < 1)
            throw_error(here,
                        "%s: position %lld; positions start at 1 (a file named .bed is "
                        "BED, from 0)",
                        set.origin.c_str(), (long long)set.beg);
        if (set.end < set.beg)
            throw_error(here, "%s: END %lld is before BEG %lld", set.origin.c_str(),
                        (long long)set.end, (long long)set.beg);
        set.chrom = fields[0];
        set.name = fields.size() >= 4 ? fields[3] : coordinate_name(set);
        check_set_name(set.name, set.origin);
        sets.push_back(set);
    }
    if (sets.empty()) throw_error({path}, "%s: the regions file holds no region", path.c_str());
    check_unique_names(sets);
    return sets;
}

// Writes a region in the forms that --region takes: "chr2" for a whole chromosome, "chr2:100-" for
// an open end, else both ends, so a single position reads "chr2:5-5". The whole-chromosome test
// must come before the open-end one, which would match it too and give "chr2:1-".
std::string region_text(const SetDef &set) {
    if (set.beg == 1 && set.end == kRegionEnd) return set.chrom;
    if (set.end == kRegionEnd) return set.chrom + ":" + std::to_string(set.beg) + "-";
    return set.chrom + ":" + std::to_string(set.beg) + "-" + std::to_string(set.end);
}

}  // namespace genotypes
}  // namespace dornel
