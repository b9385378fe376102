// Running the built program as a user would, in a fresh temporary folder:
// shared by the tests that look at its whole output.
#ifndef TESTS_SUPPORT_PROGRAM_RUN_H
#define TESTS_SUPPORT_PROGRAM_RUN_H

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace program_run {

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
    int status = -1;  // exit status, -1 when the program did not exit
    std::string out, err;
};

// Fixture owning a temporary working folder, removed after the test.
class ProgramFolder : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dornel-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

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

    std::string dir_;
};

}  // namespace program_run

#endif  // TESTS_SUPPORT_PROGRAM_RUN_H
