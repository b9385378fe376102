// The run record beside the results table: its lines, the times in UTC,
// the command line quoted so that a shell reads it back, and the inputs'
// sizes and checksums.
//
// Expected values: 1700000000 s after the epoch is 2023-11-14T22:13:20Z
// (date -u -d @1700000000); the SHA-256 of "abc" is FIPS 180-2's example;
// the quoting is checked by handing the line to /bin/sh.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "run_record.h"

namespace {

using dornel::report::RecordedFile;
using dornel::report::RunRecord;

RunRecord sample() {
    RunRecord r;
    r.program = "DORNELsnp_RV";
    r.version = "1.2.3";
    r.arguments = {"--results", "out.tsv"};
    r.directory = "/data/run 1";
    r.started = 1700000000;
    r.finished = 1700000065;
    r.seconds = 65.25;
    r.threads = 8;
    RecordedFile par;
    par.name = "readin.par";
    par.read = true;
    par.bytes = 3;
    par.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    RecordedFile ped;
    ped.name = "readin.ped";
    ped.error = "No such file or directory";
    r.inputs = {par, ped};
    r.table.name = "out.tsv";
    r.table.read = true;
    r.table.bytes = 10;
    r.table.sha256 = std::string(64, '0');
    return r;
}

TEST(RunRecord, LinesOfTheRecord) {
    EXPECT_EQ(dornel::report::run_record_text(sample()),
              "KEY\tVALUE\n"
              "program\tDORNELsnp_RV\n"
              "version\t1.2.3\n"
              "command\tDORNELsnp_RV --results out.tsv\n"
              "directory\t/data/run 1\n"
              "started\t2023-11-14T22:13:20Z\n"
              "finished\t2023-11-14T22:14:25Z\n"
              "seconds\t65.250\n"
              "threads\t8\n"
              "readin.par.bytes\t3\n"
              "readin.par.sha256\tba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
              "readin.ped.bytes\tNA\n"
              "readin.ped.sha256\tNA (No such file or directory)\n"
              "table\tout.tsv\n"
              "table.bytes\t10\n"
              "table.sha256\t0000000000000000000000000000000000000000000000000000000000000000\n");
}

TEST(RunRecord, EveryLineKeepsTwoFields) {
    RunRecord r = sample();
    r.directory = "/data/a\tb\nc";
    r.arguments = {"--results", "tab\there.tsv"};
    const std::string text = dornel::report::run_record_text(r);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
    }
    EXPECT_NE(text.find("directory\t/data/a\\tb\\nc\n"), std::string::npos) << text;
}

// The command line of the record, run by the shell with printf in place of
// the program, gives back each argument as it was.
TEST(RunRecord, CommandLineReadsBackInTheShell) {
    const std::vector<std::string> arguments = {
        "--results", "my results.tsv", "it's", "$HOME", "a\"b", "tab\there", "new\nline",
        "back\\slash", "", "--seed=7", "*"};
    RunRecord r = sample();
    r.program = "printf";
    r.arguments = {"[%s]\\n"};
    r.arguments.insert(r.arguments.end(), arguments.begin(), arguments.end());
    const std::string text = dornel::report::run_record_text(r);
    const size_t at = text.find("command\t") + 8;
    const std::string command = text.substr(at, text.find('\n', at) - at);
    // $'...' is read by bash and by POSIX.1-2024 sh; run it under bash.
    char script[] = "/tmp/dornel-record-XXXXXX";
    const int fd = mkstemp(script);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(script) << command << "\n";
    const std::string run = std::string("cd /tmp && bash ") + script;
    FILE *p = popen(run.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    EXPECT_EQ(pclose(p), 0);
    unlink(script);
    std::string expected;
    for (const std::string &a : arguments) expected += "[" + a + "]\n";
    EXPECT_EQ(out, expected) << command;
}

TEST(RunRecord, DescribedFile) {
    char name[] = "/tmp/dornel-described-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    const RecordedFile f = dornel::report::describe_file(name);
    EXPECT_TRUE(f.read);
    EXPECT_EQ(f.bytes, 3u);
    EXPECT_EQ(f.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    unlink(name);
    const RecordedFile gone = dornel::report::describe_file(name);
    EXPECT_FALSE(gone.read);
    EXPECT_EQ(gone.error, "No such file or directory");
}

}  // namespace
