// Text input shared by the readers of the phenotype table, the set list and
// the BED file: whole lines, and fields separated by blanks.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "prep.h"

namespace prep {

// Cuts a line into its non-blank runs, and loads a whole file into memory as lines without their
// terminators; neither function keeps state between calls.
std::vector<std::string> split_blanks(const std::string &line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        // Blanks at the end of the line lead here; without the break an empty last field would be
        // added, so " a  b " gives just "a" and "b".
        if (i == line.size()) break;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') j++;
        fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

std::vector<std::string> read_lines(const std::string &path, const char *what) {
    FILE *file = fopen(path.c_str(), "r");
    if (!file) fail("cannot open the %s %s: %s", what, path.c_str(), strerror(errno));
    std::vector<std::string> lines;
    std::string line;
    int c;
    // True while bytes have been read since the last newline: "a\nb" gives two lines, "a\n" one,
    // an empty file none.
    bool pending = false;
    while ((c = getc(file)) != EOF) {
        pending = true;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            pending = false;
        } else {
            line.push_back((char)c);
        }
    }
    if (pending) lines.push_back(line);
    // getc returns EOF for a read error too, and the stream can't be asked after fclose.
    const bool error = ferror(file) != 0;
    fclose(file);
    if (error) fail("%s: read error", path.c_str());
    for (std::string &l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

}  // namespace prep
