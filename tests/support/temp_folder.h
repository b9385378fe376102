// A fresh temporary folder for each test, removed after it, and the file
// helpers the tests share: a whole file read or written, the names in a
// folder.
#ifndef TESTS_SUPPORT_TEMP_FOLDER_H
#define TESTS_SUPPORT_TEMP_FOLDER_H

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace temp_folder {

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Names in a folder, without . and ..; empty when the folder does not exist.
inline std::vector<std::string> folder_entries(const std::string &path) {
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (!dir) return names;
    while (struct dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// The same, sorted.
inline std::vector<std::string> sorted_entries(const std::string &path) {
    std::vector<std::string> names = folder_entries(path);
    std::sort(names.begin(), names.end());
    return names;
}

// Fixture owning a temporary working folder dir_, removed after the test.
class TempFolder : public testing::Test {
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

    std::string dir_;
};

}  // namespace temp_folder

#endif  // TESTS_SUPPORT_TEMP_FOLDER_H
