// The results table's file as the program writes it: a path that is an
// input of the run is refused before any work; the suffixes it writes and
// those it refuses; a regular file replaced wherever it is (/dev/shm too)
// and a stream written as one; a table that cannot be written stops the
// run before the analysis; the run record beside the table; and a long
// permutation run ended by a signal, which finds its report complete on
// its file, leaves no temporary file, and ran on at most one thread per
// CPU however many OMP_NUM_THREADS asked for.
//
// Expected values: the example's inputs' SHA-256 from sha256sum; zstd's
// magic number 28 b5 2f fd (RFC 8878, section 3.1.1).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace {

using program_run::read_file;
using program_run::RunResult;
using program_run::write_file;

int affinity_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

// The KEY -> VALUE lines of a run record.
std::map<std::string, std::string> record_of(const std::string &text) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

class ResultsOutput : public program_run::ProgramFolder {
  protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        use_inputs("examples");
        report_ = read_file(std::string(DORNEL_SOURCE_DIR) + "/examples/expected.out");
    }

    std::vector<std::string> listing(const std::string &sub = "") const {
        return temp_folder::sorted_entries(dir_ + sub);
    }

    // Starts the program in the folder with stdout and stderr to files, as
    // from a terminal (SIGINT and SIGHUP at their default), and with
    // OMP_NUM_THREADS as given.
    pid_t start(const std::vector<std::string> &args, const std::string &threads) {
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(120);
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
            for (int s : {SIGINT, SIGHUP, SIGTERM}) signal(s, SIG_DFL);
            setenv("OMP_NUM_THREADS", threads.c_str(), 1);
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>(DORNEL_PROGRAM));
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(DORNEL_PROGRAM, argv.data());
            _exit(122);
        }
        return child;
    }

    // Waits until the whole report is on stdout.txt while the child still
    // runs; false when it ends first or 60 s pass.  *most_threads gets the
    // most threads seen in the process while it ran.
    bool wait_for_report(pid_t child, int *most_threads) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        *most_threads = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            int status;
            if (waitpid(child, &status, WNOHANG) == child) return false;
            *most_threads = std::max(*most_threads, threads_of(child));
            if (read_file(dir_ + "/stdout.txt").size() >= report_.size()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static int threads_of(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string((long)pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0) return atoi(line.c_str() + 8);
        return 0;
    }

    // A permutation run that goes on until it is ended: the example's F is
    // never reached, and 2^40 permutations take days.
    const std::vector<std::string> endless_ = {"--results", "results.tsv", "--permutations",
                                               "1099511627776", "--perm-stop", "1099511627776"};
    std::string report_;
};

TEST_F(ResultsOutput, InputOfTheRunIsRefusedBeforeAnyWork) {
    ASSERT_EQ(symlink("readin.ped", (dir_ + "/link.tsv").c_str()), 0);
    ASSERT_EQ(link((dir_ + "/readin.par").c_str(), (dir_ + "/hard.tsv").c_str()), 0);
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
    const struct {
        std::string path, message;
    } cases[] = {
        {"readin.ped", "--results readin.ped is the input readin.ped: the table would replace it"},
        {"./readin.ped", "is the input readin.ped"},
        {"sub/../readin.ped", "is the input readin.ped"},
        {dir_ + "/readin.par", "is the input readin.par"},
        {"readin.par", "is the input readin.par"},
        {"link.tsv", "--results link.tsv is the input readin.ped"},
        {"hard.tsv", "--results hard.tsv is the input readin.par"},
        {"utility.log", "is utility.log, where the run writes its errors"},
        {"./utility", "its run record ./utility.log would replace utility.log"},
    };
    const std::string ped = read_file(dir_ + "/readin.ped");
    const std::string par = read_file(dir_ + "/readin.par");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const RunResult r = run("", "--results '" + c.path + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir_ + "/readin.ped"), ped);
        EXPECT_EQ(read_file(dir_ + "/readin.par"), par);
    }
    // An existing utility.log is refused as well, and stays as it was.
    write_file(dir_ + "/utility.log", "earlier\n");
    EXPECT_EQ(run("", "--results utility.log").status, 2);
    EXPECT_EQ(read_file(dir_ + "/utility.log"), "earlier\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"hard.tsv", "link.tsv", "readin.par",
                                                   "readin.ped", "stderr.txt", "stdout.txt", "sub",
                                                   "utility.log"}));
    // The next run still reads its input.
    EXPECT_EQ(run().out, report_);
}

TEST_F(ResultsOutput, SuffixDecidesTheCompression) {
    for (const char *name : {"t.tsv.bz2", "t.tsv.xz", "t.zip", "t.tsv.XZ", "t.tsv.lz4"}) {
        SCOPED_TRACE(name);
        const RunResult r = run("", std::string("--results ") + name);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("files are not written (.gz gives gzip, .zst zstd)"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"readin.par", "readin.ped", "stderr.txt",
                                                   "stdout.txt"}));

    ASSERT_EQ(run("", "--results plain.tsv").status, 0);
    const RunResult packed = run("", "--results packed.tsv.zst");
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.out, report_);
    const std::string bytes = read_file(dir_ + "/packed.tsv.zst");
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x28\xb5\x2f\xfd", 4));
    const std::string plain = read_file(dir_ + "/plain.tsv");
    std::vector<char> out(plain.size() + 64);
    const size_t got = ZSTD_decompress(out.data(), out.size(), bytes.data(), bytes.size());
    ASSERT_FALSE(ZSTD_isError(got)) << ZSTD_getErrorName(got);
    EXPECT_EQ(std::string(out.data(), got), plain);
}

// A regular file is replaced whole wherever it is, /dev/shm included (two
// runs: one header), and keeps its mode and owner; standard output's own
// file, named /dev/stdout, is written after the report.
TEST_F(ResultsOutput, RegularFileReplacedStreamAppended) {
    struct stat shm;
    if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0) {
        const std::string path = "/dev/shm/dornel-results-" + std::to_string((long)getpid()) + ".tsv";
        for (int i = 0; i < 2; i++) ASSERT_EQ(run("", "--results " + path).status, 0);
        const std::string text = read_file(path);
        EXPECT_EQ(text.rfind("SECTION\t", 0), 0u);
        EXPECT_EQ(text.find("SECTION\t", 1), std::string::npos) << "a second header";
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(access((path + ".log").c_str(), F_OK), 0);  // a file, so a record beside it
        unlink(path.c_str());
        unlink((path + ".log").c_str());
    }

    ASSERT_EQ(run("", "--results t.tsv").status, 0);
    const std::string path = dir_ + "/t.tsv";
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
    }
    write_file(path, "old\n");
    ASSERT_EQ(run("", "--results t.tsv").status, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_gid, 4343u);
    }
    EXPECT_EQ(read_file(path).rfind("SECTION\t", 0), 0u);

    const RunResult both = run("", "--results /dev/stdout");
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out.substr(0, report_.size()), report_);
    EXPECT_EQ(both.out.substr(report_.size()), read_file(path));
    // No run record for a stream, and nothing else beside the run's files.
    EXPECT_EQ(listing(), (std::vector<std::string>{"readin.par", "readin.ped", "stderr.txt",
                                                   "stdout.txt", "t.tsv", "t.tsv.log"}));
}

TEST_F(ResultsOutput, TableThatCannotBeWrittenStopsTheRunBeforeItsWork) {
    const RunResult missing = run("", "--results no/such/t.tsv --permutations 2000");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");  // not even the report: nothing was computed
    EXPECT_EQ(missing.err,
              "DORNELsnp_RV: cannot create a temporary file for no/such/t.tsv: No such file or "
              "directory\n");

    // The run record's place is a folder: refused before the work too, and
    // the table's temporary file is gone with the run.
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ + "/sub/t.tsv.log").c_str(), 0700), 0);
    const RunResult record = run("", "--results sub/t.tsv --permutations 2000");
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.out, "");
    EXPECT_EQ(record.err, "DORNELsnp_RV: cannot write sub/t.tsv.log: Is a directory\n");
    EXPECT_EQ(listing("/sub"), std::vector<std::string>{"t.tsv.log"});
}

TEST_F(ResultsOutput, RunRecordBesideTheTable) {
    const RunResult r = run("OMP_NUM_THREADS=1000", "--results out.tsv --permutations 50 --seed 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string text = read_file(dir_ + "/out.tsv.log");
    EXPECT_EQ(text.rfind("KEY\tVALUE\n", 0), 0u);
    auto rec = record_of(text);
    EXPECT_EQ(rec["program"], "DORNELsnp_RV");
    EXPECT_EQ(run("", "--version").out, "DORNELsnp_RV " + rec["version"] + "\n");
    EXPECT_EQ(rec["command"], "DORNELsnp_RV --results out.tsv --permutations 50 --seed 3");
    char cwd[4096];
    ASSERT_NE(realpath(dir_.c_str(), cwd), nullptr);
    EXPECT_EQ(rec["directory"], cwd);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        rec["started"], "20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z"))
        << rec["started"];
    EXPECT_LE(rec["started"], rec["finished"]);  // ISO 8601 sorts as time does
    EXPECT_EQ(rec["threads"], std::to_string(affinity_cpus()));
    // sha256sum of examples/readin.par and examples/readin.ped.
    EXPECT_EQ(rec["readin.par.bytes"], "10");
    EXPECT_EQ(rec["readin.par.sha256"],
              "89a5b9beb0ae11a19cbc4c5bd942d51778ca4c98b0f7f30b2fc81d5bfb265aa7");
    EXPECT_EQ(rec["readin.ped.bytes"], "3592");
    EXPECT_EQ(rec["readin.ped.sha256"],
              "102de5eb53dd713b3e9a84b5bb4c9b8351be360f6d5b4fd9c1019cb19829e2e7");
    EXPECT_EQ(rec["table"], "out.tsv");
    EXPECT_EQ(rec["table.bytes"], std::to_string(read_file(dir_ + "/out.tsv").size()));
    FILE *p = popen(("sha256sum '" + dir_ + "/out.tsv'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char sum[65] = {0};
    ASSERT_EQ(fread(sum, 1, 64, p), 64u);
    pclose(p);
    EXPECT_EQ(rec["table.sha256"], sum);

    // Two threads asked for, two used (where there are two CPUs).
    ASSERT_EQ(run("OMP_NUM_THREADS=2", "--results out.tsv").status, 0);
    EXPECT_EQ(record_of(read_file(dir_ + "/out.tsv.log"))["threads"],
              std::to_string(std::min(2, affinity_cpus())));
}

// A long permutation run: its report is on its file before the
// permutations, its temporary files go with it when a signal ends it, and
// OMP_NUM_THREADS=1000 gives at most one thread per CPU.
TEST_F(ResultsOutput, EndedBySignalDuringThePermutations) {
    const int cpus = affinity_cpus();
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(s);
        const pid_t child = start(endless_, "1000");
        int most_threads = 0;
        const bool reported = wait_for_report(child, &most_threads);
        if (!reported) kill(child, SIGKILL);
        ASSERT_TRUE(reported) << "the report did not reach its file before the permutations";
        // Some more time in the permutations, counting threads.
        for (int i = 0; i < 40; i++) {
            most_threads = std::max(most_threads, threads_of(child));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The main thread and a pool of at most cpus - 1, with room for a
        // thread of a sanitizer's run-time; threads started per block
        // would be some hundreds.
        EXPECT_LE(most_threads, cpus + 2);
        EXPECT_GE(most_threads, 1);
        // The temporary files of the table and the record, named after the run.
        const std::string pid = "." + std::to_string((long)child) + ".";
        int temporaries = 0;
        for (const std::string &n : listing())
            if (n.find(".tmp.") != std::string::npos && n.find(pid) != std::string::npos)
                temporaries++;
        EXPECT_EQ(temporaries, 2);

        ASSERT_EQ(kill(child, s), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), s);
        EXPECT_EQ(read_file(dir_ + "/stdout.txt"), report_);
        EXPECT_EQ(listing(), (std::vector<std::string>{"readin.par", "readin.ped", "stderr.txt",
                                                       "stdout.txt"}));
    }
}

// kill -9 cannot be caught: the next run removes what the killed one left.
TEST_F(ResultsOutput, NextRunRemovesWhatAKilledRunLeft) {
    const pid_t child = start(endless_, "2");
    int most_threads = 0;
    const bool reported = wait_for_report(child, &most_threads);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(reported);
    EXPECT_EQ(listing().size(), 6u);  // inputs, stdout, stderr and two temporary files
    ASSERT_EQ(run("", "--results results.tsv").status, 0);
    EXPECT_EQ(listing(), (std::vector<std::string>{"readin.par", "readin.ped", "results.tsv",
                                                   "results.tsv.log", "stderr.txt",
                                                   "stdout.txt"}));
}

}  // namespace
