// Both programs (the fast one and the straightforward reference) run as a
// user would on input files that cannot be read and on data sets that
// cannot be held: the line on standard error, utility.log and the exit
// status.  Expected sizes are worked by hand from the counts.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using program_run::read_file;
using program_run::RunResult;
using program_run::write_file;

using InputProgramTest = program_run::ProgramFolder;

const char *const kPrograms[] = {DORNEL_PROGRAM, DORNEL_REFERENCE_PROGRAM};

TEST_F(InputProgramTest, DataSetLargerThanMemoryIsRefusedBeforeReading) {
    // No readin.ped at all: the refusal comes before the data file is
    // opened.  Sizes: the column store holds the trait as 8 bytes and each
    // genotype as one, 2147483647 x 1000008 bytes = 2.1e15 (2.1 PB); the
    // data matrix holds 2147483647 x 1000002 doubles = 1.7e16 bytes (17 PB).
    const struct {
        const char *program;
        const char *pattern;
    } cases[] = {
        {DORNEL_PROGRAM,
         "not enough memory for the data columns: 2147483647 individuals x 1000002 columns "
         "\\(2\\.1 PB\\), more than this machine's memory \\([0-9.]+ [kMGTP]B\\)\n"},
        {DORNEL_REFERENCE_PROGRAM,
         "not enough memory for the data matrix: 2147483647 x 1000002 numbers \\(17 PB\\), "
         "more than this machine's memory \\([0-9.]+ [kMGTP]B\\)\n"},
    };
    for (const auto &c : cases) {
        write_file(dir_ + "/readin.par", "2147483647 0 0 1000000\n");
        const RunResult r = run_program(c.program, "ASAN_OPTIONS=allocator_may_return_null=1");
        EXPECT_EQ(r.status, 1) << c.program;
        EXPECT_EQ(r.out, "") << c.program;
        EXPECT_TRUE(testing::internal::RE::FullMatch(r.err, c.pattern)) << r.err;
        EXPECT_EQ(read_file(dir_ + "/utility.log"), "Not enough memory in function MemAlloc \n");
        ASSERT_EQ(unlink((dir_ + "/utility.log").c_str()), 0);
    }
}

TEST_F(InputProgramTest, ReferenceTellsWhatItCouldNotHoldUnderAnAddressSpaceLimit) {
#if DORNEL_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    // 100 million individuals x 10 columns of doubles: 8e9 bytes (8.0 GB),
    // with 256 MB of address space.
    write_file(dir_ + "/readin.par", "100000000 0 0 8\n");
    write_file(dir_ + "/readin.ped", "0 1 2 0 0 0 0 0 0 0\n");
    const RunResult r = run_program(DORNEL_REFERENCE_PROGRAM, "prlimit --as=268435456");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "not enough memory for the data matrix: 100000000 x 10 numbers (8.0 GB)\n");
    EXPECT_EQ(read_file(dir_ + "/utility.log"), "Not enough memory in function MemAlloc \n");
}

TEST_F(InputProgramTest, FileWithoutReadPermissionIsToldWithTheReason) {
    // As root every file is readable: run as the unprivileged user nobody.
    std::string prefix;
    if (geteuid() == 0) {
        if (system("setpriv --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "running as root without setpriv";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);  // nobody writes utility.log
    const struct {
        const char *locked;
        const char *message;
        const char *log;
    } cases[] = {
        {"readin.par", "readin.par: cannot open file: Permission denied\n",
         "Can not open file: readin.par \n"},
        {"readin.ped", "readin.ped: cannot open file: Permission denied\n",
         "Can not open file: readin.ped \n"},
    };
    for (const char *program : kPrograms) {
        for (const auto &c : cases) {
            use_inputs("tests/cli/cases/nrv1");
            ASSERT_EQ(chmod((dir_ + "/" + c.locked).c_str(), 0), 0);
            const RunResult r = run_program(program, prefix);
            EXPECT_EQ(r.status, 1) << program << " " << c.locked;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.message) << program;
            EXPECT_EQ(read_file(dir_ + "/utility.log"), c.log) << program;
            ASSERT_EQ(unlink((dir_ + "/utility.log").c_str()), 0);
            ASSERT_EQ(chmod((dir_ + "/" + c.locked).c_str(), 0644), 0);
        }
    }
}

TEST_F(InputProgramTest, FastProgramReadsReadinParOnce) {
    // readin.par as a named pipe that is fed once: a program that opened it
    // again would wait for a second writer (ended by timeout) or read
    // nothing; one read gives the report of the same counts in a file.
    use_inputs("tests/cli/cases/nrv1");
    const RunResult expected = run();
    ASSERT_EQ(expected.status, 0) << expected.err;
    const std::string counts = read_file(dir_ + "/readin.par");
    const std::string par = dir_ + "/readin.par";
    ASSERT_EQ(unlink(par.c_str()), 0);
    ASSERT_EQ(mkfifo(par.c_str(), 0600), 0);
    std::thread writer([&] {
        // Waits (up to 30 s) for the program to open the pipe for reading.
        int fd = -1;
        for (int tries = 0; tries < 3000 && fd < 0; tries++) {
            fd = open(par.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0 && errno == ENXIO) {
                const struct timespec pause = {0, 10000000};
                nanosleep(&pause, nullptr);
            }
        }
        if (fd < 0) return;
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        EXPECT_EQ(write(fd, counts.data(), counts.size()), (ssize_t)counts.size());
        close(fd);
    });
    const RunResult r = run("timeout 30");
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected.out);
}

TEST_F(InputProgramTest, BothProgramsGiveTheSameMessagesForTheSameFaults) {
    // The readers share their code; a fault read by either program gives
    // the one message (here a folder, a bad byte and a short file).
    const char *const folders[] = {"error_ped_directory", "error_ped_binary_token",
                                   "error_ped_short", "error_par_binary"};
    for (const char *folder : folders) {
        const std::string from = std::string(DORNEL_SOURCE_DIR) + "/tests/cli/cases/" + folder;
        const std::string copy = "cp -r '" + from + "/.' '" + dir_ + "/'";
        ASSERT_EQ(system(copy.c_str()), 0);
        const RunResult fast = run_program(DORNEL_PROGRAM);
        const RunResult reference = run_program(DORNEL_REFERENCE_PROGRAM);
        EXPECT_EQ(fast.status, 1) << folder;
        EXPECT_EQ(reference.status, 1) << folder;
        EXPECT_EQ(fast.err, read_file(from + "/expected.err")) << folder;
        EXPECT_EQ(reference.err, fast.err) << folder;
        const std::string clean = "rm -rf '" + dir_ + "'/*";
        ASSERT_EQ(system(clean.c_str()), 0);
    }
}

}  // namespace
