// The phenotype table: a header line, then one line per sample, fields
// separated by tabs (when the header holds a tab; empty fields are then
// possible) or else by runs of blanks. Column 1 is the sample ID, or column 2
// when the header starts "FID IID" (a leading '#' on the header is dropped,
// as in PLINK 2 files). NA, '.' and an empty field are missing, and so is a
// --missing-code: a field equal to a code, or a number equal to a numeric
// code ("-9.0" for code -9). Any other value of the trait and covariate
// columns must read completely as a finite double. Without --missing-code a
// value of -9 stops the run: it is the customary missing code of PLINK
// phenotype files, and taking it as a measurement would be silently wrong.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>

#include "internal.h"

namespace dornel {
namespace genotypes {

namespace {

// Loads the whole table into memory and turns it into parallel per-row arrays. read_pheno first
// settles the field separator and the wanted column positions from the header, then applies both
// to every data row, so the header has to be resolved before any row is split. Each row is checked
// for its field count and its ID before its values are stored. The first fault found throws, so a
// caller never receives a partly filled table.
std::string trim_blanks(const std::string &text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) b++;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) e--;
    return text.substr(b, e - b);
}

std::vector<std::string> split_fields(const std::string &line, bool tabs) {
    if (!tabs) return split_blanks(line);
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        // On the last field tab is npos, and substr cuts the oversized count at the end of the
        // line. Two tabs in a row give an empty field, so "a\t\tb" has three.
        fields.push_back(trim_blanks(line.substr(start, tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

bool is_blank(const std::string &line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

PhenoTable read_pheno(const std::string &path, const std::string &trait,
                      const std::vector<std::string> &covars, const MissingCodes &codes,
                      const std::string &label) {
    // The numeric codes, compared by value.
    std::vector<double> numeric_codes;
    for (const std::string &code : codes.codes) {
        char *end = nullptr;
        const double value = strtod(code.c_str(), &end);
        // A code enters this list only if all of it reads as a finite number. A code such as "NA"
        // stays out and is matched as text alone.
        if (end != code.c_str() && *end == '\0' && isfinite(value)) numeric_codes.push_back(value);
    }
    const std::vector<std::string> lines = read_lines(path, "phenotype table");
    PhenoTable table;
    table.path = path;
    table.names.push_back(trait);
    table.names.insert(table.names.end(), covars.begin(), covars.end());
    table.nvalues = (int)table.names.size();

    // n remains an index into all lines, blank ones included, so n + 1 is the line number in the
    // file.
    size_t n = 0;
    while (n < lines.size() && is_blank(lines[n])) n++;
    if (n == lines.size())
        throw_error({path}, "%s: the phenotype table is empty; a header line is expected",
                    path.c_str());
    const std::string &line = lines[n];
    // The header alone decides this for every row: under a header without tabs, a row holding tabs
    // is split at runs of blanks and cannot have empty fields.
    const bool tabs = line.find('\t') != std::string::npos;
    std::vector<std::string> header = split_fields(line, tabs);
    if (!header.empty() && !header[0].empty() && header[0][0] == '#') header[0].erase(0, 1);
    const bool fid_iid = header.size() >= 2 && header[0] == "FID" && header[1] == "IID";
    const size_t id_column = fid_iid ? 1 : 0;

    std::vector<std::string> wanted = table.names;
    // The label goes last so that it passes the same checks as the trait and covariates and can
    // then be taken off the end again.
    if (!label.empty()) wanted.push_back(label);
    std::vector<size_t> columns;
    for (const std::string &name : wanted) {
        size_t found = header.size(), count = 0;
        for (size_t c = 0; c < header.size(); c++)
            if (header[c] == name) {
                // The first match is kept, but counting goes on so that a repeated name is refused
                // rather than silently resolved.
                if (count++ == 0) found = c;
            }
        if (count == 0) {
            std::string there;
            for (size_t c = 0; c < header.size(); c++)
                there += (c ? ", " : "") + printable(header[c]);
            // A comma-separated table reads as one column per line.
            const bool csv = header.size() == 1 && header[0].find(',') != std::string::npos;
            throw_error({path, "line " + std::to_string(n + 1)},
                        "%s: no column \"%s\" in the header; the columns are: %s%s", path.c_str(),
                        printable(name).c_str(), there.c_str(),
                        csv ? " (the header is one column holding commas: the fields of the "
                              "table are separated by tabs or blanks, not commas; convert it "
                              "with: tr ',' '\\t')"
                            : "");
        }
        if (count > 1)
            throw_error({path}, "%s: column \"%s\" appears %zu times in the header", path.c_str(),
                        printable(name).c_str(), count);
        if (found == id_column)
            throw_error(
                {path},
                "%s: column \"%s\" holds the sample IDs; it cannot be the trait or a covariate",
                path.c_str(), printable(name).c_str());
        columns.push_back(found);
    }
    // Removing the label's position leaves columns[k] in step with table.names[k] and with
    // nvalues, which do not include the label. label_column counts from 1, so the row loop
    // subtracts 1 before indexing.
    if (!label.empty()) {
        table.label_name = label;
        table.label_column = (int)columns.back() + 1;
        columns.pop_back();
    }

    std::unordered_map<std::string, int> seen;
    for (n++; n < lines.size(); n++) {
        if (is_blank(lines[n])) continue;
        const int line_number = (int)n + 1;
        const std::vector<std::string> fields = split_fields(lines[n], tabs);
        // Past this check every stored column position is a valid index into fields, so the
        // lookups below need no bounds test.
        if (fields.size() != header.size())
            throw_error({path, "line " + std::to_string(line_number)},
                        "%s: line %d: %zu columns, but the header has %zu", path.c_str(),
                        line_number, fields.size(), header.size());
        const std::string &id = fields[id_column];
        const std::string where = path + ": line " + std::to_string(line_number);
        check_sample_id(id, where);
        // emplace leaves an existing entry alone, so on a duplicate inserted.first still holds the
        // line where the ID was first seen.
        const auto inserted = seen.emplace(id, line_number);
        if (!inserted.second)
            throw_error({path, "line " + std::to_string(line_number)},
                        "%s: line %d: duplicate sample ID \"%s\" (first on line %d)", path.c_str(),
                        line_number, printable(id).c_str(), inserted.first->second);
        table.ids.push_back(id);
        table.lines.push_back(line_number);
        if (!label.empty()) {
            const std::string &token = fields[(size_t)table.label_column - 1];
            // Labels are compared with the codes as text only: with code -9, the label "-9.0" is
            // kept, whereas in a trait column it would be missing.
            bool is_code = token.empty() || token == "NA" || token == ".";
            for (const std::string &code : codes.codes) is_code = is_code || token == code;
            // An empty string is stored for a missing label so that labels stays parallel to ids.
            table.labels.push_back(is_code ? std::string() : token);
        }
        // Every pass adds exactly one entry to both values and missing, or throws. value(row, k)
        // relies on this: with nvalues 3, row 2 starts at entry 6.
        for (size_t k = 0; k < columns.size(); k++) {
            const std::string &token = fields[columns[k]];
            bool is_code = token.empty() || token == "NA" || token == ".";
            for (const std::string &code : codes.codes) is_code = is_code || token == code;
            if (is_code) {
                // The 0.0 only holds the position; the flag in missing is what tells it from a
                // measured zero.
                table.values.push_back(0.0);
                table.missing.push_back(1);
                continue;
            }
            errno = 0;
            char *end = nullptr;
            const double value = strtod(token.c_str(), &end);
            // The whole field must be used up and the result finite: "12abc" stops at the 'a', and
            // "1e999" overflows to infinity, so neither counts as a number.
            const bool number = end != token.c_str() && *end == '\0' && isfinite(value);
            bool numeric_code = false;
            // Both sides come from strtod, so exact equality is enough to match different
            // spellings of one number, such as "-9.0" and "-9".
            for (double code : numeric_codes) numeric_code = numeric_code || (number && value == code);
            if (numeric_code) {
                table.values.push_back(0.0);
                table.missing.push_back(1);
                continue;
            }
            // The comparison is by value, so "-9.00" is refused too. Once codes.given is set, a -9
            // that matches no code is stored as an ordinary measurement.
            if (number && value == -9.0 && !codes.given)
                throw_error(
                    {path, "line " + std::to_string(line_number), (int)columns[k] + 1},
                    "%s: line %d, column %zu (%s): the value -9 is the usual code for a missing "
                    "value; say --missing-code -9 if it is one, or give --missing-code with "
                    "the codes of this table (for example --missing-code NA) if -9 is a value",
                    path.c_str(), line_number, columns[k] + 1, printable(table.names[k]).c_str());
            if (!number)
                throw_error({path, "line " + std::to_string(line_number), (int)columns[k] + 1},
                            "%s: line %d, column %zu (%s): \"%s\" is not a number", path.c_str(),
                            line_number, columns[k] + 1, printable(table.names[k]).c_str(),
                            printable(token).c_str());
            table.values.push_back(value);
            table.missing.push_back(0);
        }
    }
    // A table with a header and no data lines also arrives here, and is returned with zero rows.
    return table;
}

}  // namespace genotypes
}  // namespace dornel
