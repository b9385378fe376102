/*
 * results_path.h - the checks of the --results path made before any work,
 * and the name of the run record beside the table.
 */
#ifndef APP_RESULTS_PATH_H
#define APP_RESULTS_PATH_H

#include <string>

namespace dornel {

// True when path may take the results table.  False, with the sentence
// that says why in *problem, when its name ends in a compression the table
// is not written in (.bz2, .xz, .zip, ...), or when it or its run record
// (run_record_path) is one of the files the run reads or writes on its
// own: readin.par, readin.ped or utility.log of the working folder, by any
// name (./readin.ped, a symbolic or hard link: the same device and inode).
bool results_path_usable(const std::string &path, std::string *problem);

// The run record of a table written to path: path + ".log".
std::string run_record_path(const std::string &path);

}  // namespace dornel

#endif  // APP_RESULTS_PATH_H
