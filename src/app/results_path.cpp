/*
 * results_path.cpp - the checks of the --results path (results_path.h).
 * A table written over readin.ped would take the place of the input, and
 * the next run would read the table; over utility.log it would be lost to
 * the next error line.  Files are compared by device and inode, so that
 * every name of the same file is caught; a name that does not exist yet
 * is compared by its folder and its last component.
 */
#include "results_path.h"

#include <sys/stat.h>

#include "output_file.h"

namespace dornel {

namespace {

const char *const kOwnFiles[] = {"readin.par", "readin.ped", "utility.log"};

bool same_inode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when path is the file `own` of the working folder.
bool is_own_file(const std::string &path, const char *own) {
    struct stat a, b;
    if (stat(path.c_str(), &a) == 0 && stat(own, &b) == 0) return same_inode(a, b);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base != own) return false;
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return stat(folder.c_str(), &a) == 0 && stat(".", &b) == 0 && same_inode(a, b);
}

const char *own_file_named_by(const std::string &path) {
    for (const char *own : kOwnFiles)
        if (is_own_file(path, own)) return own;
    return nullptr;
}

std::string what_it_is(const char *own) {
    return std::string(own) == "utility.log" ? "utility.log, where the run writes its errors"
                                             : std::string("the input ") + own;
}

}  // namespace

std::string run_record_path(const std::string &path) { return path + ".log"; }

bool results_path_usable(const std::string &path, std::string *problem) {
    report::Compression compression;
    std::string suffix;
    if (!report::output_compression(path, &compression, &suffix)) {
        *problem = "--results " + path + ": " + suffix +
                   " files are not written (.gz gives gzip, .zst zstd)";
        return false;
    }
    if (const char *own = own_file_named_by(path)) {
        *problem = "--results " + path + " is " + what_it_is(own) +
                   ": the table would replace it; give another name";
        return false;
    }
    const std::string record = run_record_path(path);
    if (const char *own = own_file_named_by(record)) {
        *problem = "--results " + path + ": its run record " + record + " would replace " +
                   what_it_is(own) + "; give another name";
        return false;
    }
    return true;
}

}  // namespace dornel
