// Text input shared by the readers of the phenotype table, the set list and
// the BED file: whole lines, and fields separated by blanks. The files are
// read through htslib's BGZF layer, so that a plain, gzip- or bgzip-
// compressed file reads alike, or, when they start with a zstd frame, through
// libzstd (plink2 writes .zst tables). A UTF-8 byte-order mark at the start is
// dropped; line ends are "\n" or "\r\n". A lone carriage return (old Mac
// line ends) and a NUL byte (a binary file) are refused with the line.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <htslib/bgzf.h>
#include <zstd.h>

#include <memory>

#include <string>
#include <vector>

#include "internal.h"

namespace dornel {
namespace genotypes {

std::vector<std::string> split_blanks(const std::string &line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        if (i == line.size()) break;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') j++;
        fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

std::vector<std::string> split_text_lines(const std::string &text, const std::string &path) {
    std::vector<std::string> lines;
    size_t start = 0;
    if (text.compare(0, 3, "\xef\xbb\xbf") == 0) start = 3;
    size_t line_start = start;
    for (size_t i = start; i < text.size(); i++) {
        const char c = text[i];
        if (c == '\0')
            throw_error({path},
                        "%s: line %zu holds a NUL byte; a text file is expected (is it binary?)",
                        path.c_str(), lines.size() + 1);
        if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            throw_error(
                {path},
                "%s: line %zu ends with a carriage return alone (old Mac line ends); convert "
                "the line ends with: tr '\\r' '\\n'",
                path.c_str(), lines.size() + 1);
        if (c == '\n') {
            size_t end = i;
            if (end > line_start && text[end - 1] == '\r') end--;
            lines.push_back(text.substr(line_start, end - line_start));
            line_start = i + 1;
        }
    }
    if (line_start < text.size()) lines.push_back(text.substr(line_start));
    return lines;
}

namespace {

// The text of a zstd-compressed file (one frame or several, one after the
// other), read from `file` whose first bytes were `start`.
std::string read_zstd(FILE *file, const std::string &start, const std::string &path) {
    std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream *)> stream(ZSTD_createDStream(),
                                                                     ZSTD_freeDStream);
    if (!stream) throw_error({path}, "%s: cannot start the zstd decompression", path.c_str());
    std::string text;
    std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
    std::string pending = start;
    size_t last = 0;  // 0 when the last frame is complete
    bool any = false;
    while (true) {
        size_t got = pending.size();
        if (got > 0) {
            memcpy(in.data(), pending.data(), got);
            pending.clear();
        } else {
            got = fread(in.data(), 1, in.size(), file);
            if (got == 0) break;
        }
        any = true;
        ZSTD_inBuffer input = {in.data(), got, 0};
        while (input.pos < input.size) {
            ZSTD_outBuffer output = {out.data(), out.size(), 0};
            last = ZSTD_decompressStream(stream.get(), &output, &input);
            if (ZSTD_isError(last))
                throw_error({path}, "%s: read error (the compressed data are damaged: %s)",
                            path.c_str(), ZSTD_getErrorName(last));
            text.append(out.data(), output.pos);
        }
    }
    if (ferror(file) || !any || last != 0)
        throw_error({path}, "%s: read error (the compressed data are damaged or cut short)",
                    path.c_str());
    return text;
}

}  // namespace

std::vector<std::string> read_lines(const std::string &path, const char *what) {
    // fopen first, for the system's message on a missing or unreadable file.
    FILE *probe = fopen(path.c_str(), "r");
    if (!probe) throw_error({}, "cannot open the %s %s: %s", what, path.c_str(), strerror(errno));
    // A zstd frame starts with the bytes 28 b5 2f fd; anything else is read
    // through BGZF (plain, gzip or bgzip).
    char magic[4];
    const size_t got = fread(magic, 1, sizeof magic, probe);
    if (got == 4 && memcmp(magic, "\x28\xb5\x2f\xfd", 4) == 0) {
        std::unique_ptr<FILE, int (*)(FILE *)> file(probe, fclose);
        return split_text_lines(read_zstd(probe, std::string(magic, 4), path), path);
    }
    fclose(probe);
    BGZF *file = bgzf_open(path.c_str(), "r");
    if (!file) throw_error({}, "cannot open the %s %s: %s", what, path.c_str(), strerror(errno));
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = bgzf_read(file, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
    const bool compressed = file->is_compressed != 0;
    const int closed = bgzf_close(file);
    if (n < 0 || closed != 0)
        throw_error({path}, "%s: read error%s", path.c_str(),
                    compressed ? " (the compressed data are damaged or cut short)" : "");
    return split_text_lines(text, path);
}

}  // namespace genotypes
}  // namespace dornel
