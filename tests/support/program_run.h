// Running the built program as a user would, in a fresh temporary folder:
// shared by the tests that look at its whole output.
#ifndef TESTS_SUPPORT_PROGRAM_RUN_H
#define TESTS_SUPPORT_PROGRAM_RUN_H

#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace program_run {

using temp_folder::read_file;
using temp_folder::write_file;

struct RunResult {
    int status = -1;  // exit status, -1 when the program did not exit
    std::string out, err;
};

// Fixture owning a temporary working folder (temp_folder.h), where it runs
// the programs.
class ProgramFolder : public temp_folder::TempFolder {
protected:
    // Copies readin.par and readin.ped from a folder of the source tree.
    void use_inputs(const std::string &source_folder) {
        const std::string from = std::string(DORNEL_SOURCE_DIR) + "/" + source_folder;
        write_file(dir_ + "/readin.par", read_file(from + "/readin.par"));
        write_file(dir_ + "/readin.ped", read_file(from + "/readin.ped"));
    }

    // Runs the program in the folder, after a command prefix (environment,
    // limits) and with arguments.
    RunResult run(const std::string &prefix = "", const std::string &args = "") {
        return run_program(DORNEL_PROGRAM, prefix, args);
    }

    // The same for another built program (the reference program, say).
    RunResult run_program(const std::string &program, const std::string &prefix = "",
                          const std::string &args = "") {
        const std::string command = "cd '" + dir_ + "' && " + prefix + " '" + program + "' " +
                                    args + " >stdout.txt 2>stderr.txt";
        RunResult result;
        const int raw = system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = read_file(dir_ + "/stdout.txt");
        result.err = read_file(dir_ + "/stderr.txt");
        return result;
    }
};

}  // namespace program_run

#endif  // TESTS_SUPPORT_PROGRAM_RUN_H
