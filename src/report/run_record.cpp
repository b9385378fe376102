/*
 * run_record.cpp - the run record beside the results table (run_record.h).
 * Two tab-separated columns with a header, so that R's read.delim and a
 * script's split read it as the table is read; one value per line.
 */
#include "run_record.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "sha256.h"

namespace dornel {
namespace report {

namespace {

std::string utc(time_t t) {
    struct tm parts;
    char buf[32];
    if (gmtime_r(&t, &parts) == nullptr || strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return "NA";
    return buf;
}

// One word of a command line as a POSIX shell reads it back.
std::string shell_word(const std::string &word) {
    static const char plain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./:,@%^";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
    bool control = false;
    for (unsigned char c : word)
        if (c < 0x20 || c == 0x7f) control = true;
    std::string out;
    if (!control) {
        out = "'";
        for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    out = "$'";
    for (unsigned char c : word) {
        char buf[8];
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += (char)c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "'";
}

// One line; a tab or line break inside a value (a folder's name) is
// written as \t or \n, so that every line keeps its two fields.
void line(std::string *out, const std::string &key, const std::string &value) {
    *out += key;
    *out += '\t';
    for (char c : value) {
        if (c == '\t')
            *out += "\\t";
        else if (c == '\n')
            *out += "\\n";
        else
            *out += c;
    }
    *out += '\n';
}

void file_lines(std::string *out, const std::string &key, const RecordedFile &f) {
    if (f.read) {
        line(out, key + ".bytes", std::to_string(f.bytes));
        line(out, key + ".sha256", f.sha256);
    } else {
        line(out, key + ".bytes", "NA");
        line(out, key + ".sha256", "NA (" + f.error + ")");
    }
}

}  // namespace

RecordedFile describe_file(const std::string &name) {
    RecordedFile f;
    f.name = name;
    f.read = file_sha256(name, &f.sha256, &f.bytes);
    if (!f.read) f.error = strerror(errno);
    return f;
}

std::string run_record_text(const RunRecord &r) {
    std::string out;
    line(&out, "KEY", "VALUE");
    line(&out, "program", r.program);
    line(&out, "version", r.version);
    std::string command = shell_word(r.program);
    for (const std::string &a : r.arguments) command += " " + shell_word(a);
    line(&out, "command", command);
    line(&out, "directory", r.directory);
    line(&out, "started", utc(r.started));
    line(&out, "finished", utc(r.finished));
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    line(&out, "seconds", seconds);
    line(&out, "threads", std::to_string(r.threads));
    for (const RecordedFile &f : r.inputs) file_lines(&out, f.name, f);
    line(&out, "table", r.table.name);
    file_lines(&out, "table", r.table);
    return out;
}

}  // namespace report
}  // namespace dornel
