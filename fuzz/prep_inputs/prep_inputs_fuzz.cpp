// Fuzz target of the genotype library's text readers (dornel-prep's): the phenotype table
// (read_pheno), the set list (read_set_list), the BED file (read_bed), the
// region text (read_region_text, parse_region) and the line splitter
// (split_text_lines).
//   fuzz/run.sh prep_inputs 60
// or, in a build configured by fuzz/run.sh:
//   build-fuzz/fuzz/fuzz_prep_inputs -timeout=10 fuzz/prep_inputs/corpus
//
// An input is a control line and a body.  The first byte of the control line
// picks the reader: 'p' phenotype table, 's' set list, 'b' BED file,
// 'r' region, 't' line splitter (any other byte: its value modulo 5 in that
// order).  For the phenotype table the rest of the control line is the trait
// and the covariates, separated by blanks ("trait" when none is given), and
// a word "codes=A,B" gives --missing-code A,B.  The body (everything after
// the first newline) is the file, written to a scratch file in TMPDIR, or
// the region text.
//
// A failing reader throws GenotypeError, which unwinds back here, so the
// next input runs in the same process.  Standard error (the FILE*, not the
// file descriptor, so that sanitizer reports still go out) is caught in a
// memory stream for each input, to check that the readers print nothing;
// htslib's own log is off.
//
// Checks: a reader either throws with one message line, as dornel-prep
// prints it ("dornel-prep: " and the message), holding no control character
// and naming the file (or "--region"), or returns a well-formed result; it
// never prints:
// - phenotype table: the names are the trait and the covariates; one row per
//   non-blank line after the header (lines split here independently); each
//   row's line number leads to a non-blank line holding its ID; IDs distinct,
//   non-empty, without control characters; every value finite, a missing one
//   0; without --missing-code no value is -9, and no value kept equals a
//   numeric code.
// - set list: one set per line whose first field does not start with '#';
//   every name passes set_name_problem and the rule as written here (1 to
//   255 bytes of A-Z a-z 0-9 . _ -, not starting with ., not
//   "sets.tsv") and is used once, and is the first
//   field of the line its origin names; the IDs are distinct, non-empty,
//   never ".", without ',' blank or tab.
// - BED file: one set per non-header line; names as above (CHROM_BEG_END
//   for a line of three fields); 1 <= beg <= end, with beg - 1 and end the
//   numbers of the line.
// - region: read_region_text and parse_region agree; a region read has a
//   non-empty chromosome (the text up to its last ':'), 1 <= beg <= end.
// - line splitter: no line holds '\n', '\r' or NUL, and the lines joined by
//   '\n' give the text without its byte-order mark, with "\r\n" as "\n".
// Crashes, leaks and sanitizer reports end the run as usual.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/hts.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "genotypes.h"

namespace genotypes = dornel::genotypes;

namespace {

FILE *real_stderr = nullptr;
std::string scratch;

[[noreturn]] void fault(const char *what, const std::string &detail) {
    fprintf(real_stderr ? real_stderr : stderr, "fuzz check failed: %s: %s\n", what,
            genotypes::printable(detail).c_str());
    abort();
}

void check(bool ok, const char *what, const std::string &detail = "") {
    if (!ok) fault(what, detail);
}

void remove_scratch() {
    if (!scratch.empty()) unlink(scratch.c_str());
}

void write_scratch(const std::string &body) {
    if (scratch.empty()) {
        const char *dir = getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/prep_inputs.XXXXXX";
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        const int fd = mkstemp(buf.data());
        if (fd < 0) {
            perror("prep_inputs: mkstemp");
            abort();
        }
        close(fd);
        scratch = buf.data();
        atexit(remove_scratch);
    }
    FILE *f = fopen(scratch.c_str(), "wb");
    if (!f || fwrite(body.data(), 1, body.size(), f) != body.size() || fclose(f) != 0) {
        perror("prep_inputs: scratch file");
        abort();
    }
}

bool has_control(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Lines as the readers are meant to see them: BOM dropped, split at '\n',
// a final '\r' removed (only called on text the splitter accepted).
std::vector<std::string> my_lines(const std::string &body) {
    std::vector<std::string> lines;
    std::string text = body.compare(0, 3, "\xef\xbb\xbf") == 0 ? body.substr(3) : body;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> my_fields(const std::string &line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            i++;
            continue;
        }
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') j++;
        fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

bool blank(const std::string &line) { return my_fields(line).empty(); }

// The line number N of an origin "PATH: line N", or 0.
size_t origin_line(const std::string &origin) {
    const std::string prefix = scratch + ": line ";
    if (origin.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = origin.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return (size_t)atol(digits.c_str());
}

// The set-name rule, worked out here: 1 to 255 bytes of A-Z a-z 0-9 . _ -,
// not starting with ., not "sets.tsv".
bool good_name(const std::string &name) {
    if (name.empty() || name.size() > 255 || name == "sets.tsv") return false;
    if (name[0] == '.') return false;
    for (unsigned char c : name)
        if (!isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

void check_names(const std::vector<genotypes::SetDef> &sets, const std::vector<std::string> &lines) {
    std::set<std::string> names;
    for (const genotypes::SetDef &set : sets) {
        check(genotypes::set_name_problem(set.name).empty() && good_name(set.name),
              "set name breaks the rule", set.name);
        check(names.insert(set.name).second, "set name used twice", set.name);
        check(!set.chrom.empty() && set.chrom.find_first_of(" \t") == std::string::npos,
              "chromosome empty or with a blank", set.chrom);
        const size_t n = origin_line(set.origin);
        check(n >= 1 && n <= lines.size(), "origin names no line of the file", set.origin);
    }
}

void check_pheno(const std::string &body, const std::vector<std::string> &names,
                 const genotypes::MissingCodes &codes, const genotypes::PhenoTable &t) {
    const std::vector<std::string> lines = my_lines(body);
    check(t.path == scratch, "table path");
    check(t.names == names, "column names are not the trait and covariates");
    check(t.nvalues == (int)names.size(), "nvalues");
    check(t.lines.size() == t.ids.size(), "one line number per row");
    check(t.values.size() == t.ids.size() * names.size(), "values per row");
    check(t.missing.size() == t.values.size(), "missing flags per value");
    size_t header = 0;
    while (header < lines.size() && blank(lines[header])) header++;
    check(header < lines.size(), "a table without a header was read");
    size_t rows = 0;
    for (size_t n = header + 1; n < lines.size(); n++) rows += !blank(lines[n]);
    check(t.ids.size() == rows, "rows are not the non-blank lines after the header",
          std::to_string(t.ids.size()) + " rows, " + std::to_string(rows) + " lines");
    std::vector<double> numeric;
    for (const std::string &c : codes.codes) {
        char *end = nullptr;
        const double v = strtod(c.c_str(), &end);
        if (end != c.c_str() && *end == '\0') numeric.push_back(v);
    }
    std::set<std::string> ids;
    int previous = (int)header + 1;
    for (size_t r = 0; r < t.ids.size(); r++) {
        const std::string &id = t.ids[r];
        check(!id.empty() && !has_control(id), "sample ID empty or with a control character", id);
        check(ids.insert(id).second, "duplicate sample ID kept", id);
        const int line = t.lines[r];
        check(line > previous && line <= (int)lines.size(), "row line numbers out of order");
        previous = line;
        check(lines[line - 1].find(id) != std::string::npos, "row's line does not hold its ID", id);
        for (int k = 0; k < t.nvalues; k++) {
            const double v = t.value(r, k);
            check(std::isfinite(v), "value not finite");
            if (t.is_missing(r, k)) {
                check(v == 0.0, "missing value not 0");
                continue;
            }
            check(codes.given || v != -9.0, "-9 taken as a value without --missing-code");
            for (double c : numeric) check(v != c, "a value equal to a missing code kept");
        }
    }
}

void check_set_list(const std::string &body, const std::vector<genotypes::SetDef> &sets) {
    const std::vector<std::string> lines = my_lines(body);
    size_t expected = 0;
    for (const std::string &line : lines) {
        const std::vector<std::string> f = my_fields(line);
        expected += !f.empty() && f[0][0] != '#';
    }
    check(!sets.empty() && sets.size() == expected, "sets are not the non-comment lines");
    check_names(sets, lines);
    for (const genotypes::SetDef &set : sets) {
        check(set.by_id, "set list set not by ID");
        check(my_fields(lines[origin_line(set.origin) - 1])[0] == set.name,
              "name is not the first field of its line", set.name);
        check(!set.ids.empty(), "empty set");
        std::set<std::string> distinct;
        for (const std::string &id : set.ids) {
            check(!id.empty() && id != "." && id.find_first_of(", \t") == std::string::npos,
                  "malformed variant ID", id);
            check(distinct.insert(id).second, "variant ID twice in a set", id);
        }
    }
}

void check_bed(const std::string &body, const std::vector<genotypes::SetDef> &sets) {
    const std::vector<std::string> lines = my_lines(body);
    size_t expected = 0;
    for (const std::string &line : lines) {
        const std::vector<std::string> f = my_fields(line);
        expected += !f.empty() && f[0][0] != '#' && f[0] != "track" && f[0] != "browser";
    }
    check(!sets.empty() && sets.size() == expected, "sets are not the non-header lines");
    check_names(sets, lines);
    for (const genotypes::SetDef &set : sets) {
        check(!set.by_id && set.ids.empty(), "BED set by ID");
        check(set.beg >= 1 && set.end >= set.beg, "BED region empty or before 1",
              std::to_string(set.beg) + "-" + std::to_string(set.end));
        const std::vector<std::string> f = my_fields(lines[origin_line(set.origin) - 1]);
        check(f.size() >= 3 && f[0] == set.chrom, "chromosome is not field 1", set.chrom);
        check(strtoll(f[1].c_str(), nullptr, 10) == set.beg - 1 &&
                  strtoll(f[2].c_str(), nullptr, 10) == set.end,
              "coordinates are not the line's numbers", set.origin);
        const std::string name =
            f.size() >= 4 ? f[3]
                          : f[0] + "_" + std::to_string(set.beg) + "_" + std::to_string(set.end);
        check(set.name == name, "name is not field 4 or CHROM_BEG_END", set.name);
    }
}

void check_region(const std::string &text) {
    std::string chrom, why;
    int64_t beg = 0, end = 0;
    const bool ok = genotypes::read_region_text(text, &chrom, &beg, &end, &why);
    if (ok) {
        const size_t colon = text.rfind(':');
        check(!chrom.empty() && chrom == text.substr(0, colon), "region chromosome", chrom);
        check(beg >= 1 && end >= beg, "region empty or before 1");
    } else {
        check(!why.empty(), "a refused region says nothing");
    }
    bool parsed = false;
    try {
        const genotypes::SetDef set = genotypes::parse_region(text);
        parsed = true;
        check(set.chrom == chrom && set.beg == beg && set.end == end && !set.by_id,
              "parse_region and read_region_text disagree");
    } catch (const genotypes::GenotypeError &error) {
        fprintf(stderr, "dornel-prep: %s\n", error.what());
    }
    check(parsed == ok, "parse_region and read_region_text disagree on failing", text);
}

void check_split(const std::string &body, const std::vector<std::string> &lines) {
    std::string joined;
    for (size_t i = 0; i < lines.size(); i++) {
        check(lines[i].find_first_of(std::string("\n\r\0", 3)) == std::string::npos,
              "line holds a line end or NUL", lines[i]);
        joined += lines[i] + "\n";
    }
    std::string text = body.compare(0, 3, "\xef\xbb\xbf") == 0 ? body.substr(3) : body;
    std::string expected;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) expected += text[i];
    if (!expected.empty() && expected.back() != '\n') expected += '\n';
    check(joined == expected, "lines joined are not the text");
}

// The text of the scratch file as the readers see it: a gzip- or
// bgzip-compressed body is read through BGZF, as dornel-prep reads it.
std::string file_text(const std::string &body) {
    if (body.compare(0, 2, "\x1f\x8b") != 0) return body;
    BGZF *file = bgzf_open(scratch.c_str(), "r");
    check(file != nullptr, "the scratch file cannot be reopened");
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = bgzf_read(file, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
    bgzf_close(file);
    return text;
}

// Words of the control line of a phenotype input.
void pheno_arguments(const std::string &control, std::string *trait,
                     std::vector<std::string> *covars, genotypes::MissingCodes *codes) {
    for (const std::string &word : my_fields(control)) {
        if (word.compare(0, 6, "codes=") == 0) {
            codes->given = true;
            size_t start = 6;
            while (start <= word.size()) {
                size_t comma = word.find(',', start);
                if (comma == std::string::npos) comma = word.size();
                codes->codes.push_back(word.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (trait->empty()) {
            *trait = word;
        } else {
            covars->push_back(word);
        }
    }
    if (trait->empty()) *trait = "trait";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    hts_set_log_level(HTS_LOG_OFF);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string input((const char *)data, size);
    const size_t nl = input.find('\n');
    const std::string control = input.substr(0, nl);
    const std::string body = nl == std::string::npos ? "" : input.substr(nl + 1);
    static const char kinds[] = "psbrt";
    const char *picked = strchr(kinds, control.empty() ? 0 : control[0]);
    const char kind = picked && *picked ? *picked : kinds[(unsigned char)input[0] % 5];

    if (kind == 'r') {
        real_stderr = stderr;
        char *buf = nullptr;
        size_t len = 0;
        stderr = open_memstream(&buf, &len);
        check_region(body);
        fclose(stderr);
        stderr = real_stderr;
        const std::string said(buf, len);
        free(buf);
        check(said.empty() || (said.compare(0, 22, "dornel-prep: --region ") == 0 &&
                               said.find('\n') == said.size() - 1 &&
                               !has_control(said.substr(0, said.size() - 1))),
              "region message is not one line", said);
        return 0;
    }
    if (kind != 't') write_scratch(body);

    real_stderr = stderr;
    char *buf = nullptr;
    size_t len = 0;
    stderr = open_memstream(&buf, &len);
    bool failed = false;
    std::string message;
    std::string trait;
    std::vector<std::string> covars;
    genotypes::MissingCodes codes;
    genotypes::PhenoTable table;
    std::vector<genotypes::SetDef> sets;
    std::vector<std::string> lines;
    try {
        switch (kind) {
        case 'p':
            pheno_arguments(control.empty() ? std::string() : control.substr(1), &trait, &covars, &codes);
            table = genotypes::read_pheno(scratch, trait, covars, codes);
            break;
        case 's': sets = genotypes::read_set_list(scratch); break;
        case 'b': sets = genotypes::read_bed(scratch); break;
        default: lines = genotypes::split_text_lines(body, "text"); break;
        }
    } catch (const genotypes::GenotypeError &error) {
        failed = true;
        message = std::string("dornel-prep: ") + error.what() + "\n";
    }
    fclose(stderr);
    stderr = real_stderr;
    const std::string printed(buf, len);
    free(buf);
    check(printed.empty(), "a reader printed", printed);

    if (failed) {
        const std::string &said = message;
        check(said.compare(0, 13, "dornel-prep: ") == 0 && said.find('\n') == said.size() - 1,
              "failure is not one message line", said);
        check(!has_control(said.substr(0, said.size() - 1)),
              "failure message holds a control character", said);
        check(said.find(kind == 't' ? std::string("text") : scratch) != std::string::npos,
              "failure message does not name the file", said);
        return 0;
    }
    switch (kind) {
    case 'p': {
        std::vector<std::string> names{trait};
        names.insert(names.end(), covars.begin(), covars.end());
        check_pheno(file_text(body), names, codes, table);
        break;
    }
    case 's': check_set_list(file_text(body), sets); break;
    case 'b': check_bed(file_text(body), sets); break;
    default: check_split(body, lines); break;
    }
    return 0;
}
