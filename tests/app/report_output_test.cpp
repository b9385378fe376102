// A report that cannot be written must not end as a success: the built
// program is run with standard output on a full device, on a closed
// descriptor and on a pipe whose reader has gone.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using program_run::read_file;
using program_run::RunResult;
using program_run::write_file;

class ReportOutputTest : public program_run::ProgramFolder {
protected:
    // A data set whose report is larger than a stdio buffer (4096 bytes), so
    // that writes fail while the run goes on, not only at the end: 40
    // individuals, 300 RVs, RV r carried by individual r % 37 (so that
    // three individuals carry none and the design is sound).
    void use_long_report() {
        const int nind = 40, nrv = 300;
        write_file(dir_ + "/readin.par", "40 0 0 300\n");
        std::string ped;
        for (int i = 0; i < nind; i++) {
            ped += "0 " + std::to_string(10 + (i * 7919) % 13 * 0.25);
            for (int r = 0; r < nrv; r++) ped += r % 37 == i ? " 1" : " 0";
            ped += "\n";
        }
        write_file(dir_ + "/readin.ped", ped);
    }

    // Runs the program with its standard output on the write end of a pipe
    // whose read end is already closed; SIGPIPE ignored or left as it is.
    RunResult run_into_closed_pipe(bool ignore_sigpipe) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        close(fds[0]);
        const std::string err_path = dir_ + "/stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(100);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(err, 2) < 0 || dup2(fds[1], 1) < 0) _exit(101);
            signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
            execl(DORNEL_PROGRAM, DORNEL_PROGRAM, (char *)nullptr);
            _exit(102);
        }
        close(fds[1]);
        int raw = 0;
        EXPECT_EQ(waitpid(pid, &raw, 0), pid);
        RunResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        last_signal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        r.err = read_file(err_path);
        return r;
    }

    std::string log() { return read_file(dir_ + "/utility.log"); }

    int last_signal_ = 0;
};

TEST_F(ReportOutputTest, FullDeviceEndsTheRunWithStatusOneAndTheCause) {
    const std::string line = "cannot write the report: No space left on device\n";
    struct Case {
        const char *name;
        bool long_report;  // the failure comes while the run goes on
    } const cases[] = {{"report within one buffer", false}, {"report of many buffers", true}};
    for (const Case &c : cases) {
        if (c.long_report)
            use_long_report();
        else
            use_inputs("examples");
        unlink((dir_ + "/utility.log").c_str());
        const int raw = system(("cd '" + dir_ + "' && '" DORNEL_PROGRAM "' >/dev/full 2>stderr.txt")
                                   .c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.name;
        EXPECT_EQ(WEXITSTATUS(raw), 1) << c.name;
        EXPECT_EQ(read_file(dir_ + "/stderr.txt"), line) << c.name;
        EXPECT_EQ(log(), line) << c.name;
    }
}

TEST_F(ReportOutputTest, LongReportIsWholeOnAWritableOutput) {
    // The same long report to a file: status 0, nothing on standard error,
    // no log, and more than one buffer of text (so the full-device case
    // above really fails in the middle of the run).
    use_long_report();
    const RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_GT(r.out.size(), 2 * 4096u) << r.err;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), " \n");
    EXPECT_FALSE(access((dir_ + "/utility.log").c_str(), F_OK) == 0);
}

TEST_F(ReportOutputTest, ClosedStandardOutputIsReported) {
    use_inputs("examples");
    const int raw =
        system(("cd '" + dir_ + "' && '" DORNEL_PROGRAM "' >&- 2>stderr.txt").c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = read_file(dir_ + "/stderr.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot write the report: Bad file descriptor\n");
    EXPECT_EQ(log(), "cannot write the report: Bad file descriptor\n");
}

TEST_F(ReportOutputTest, PipeWithoutReader) {
    use_inputs("examples");
    // SIGPIPE ignored (as some launchers leave it): the write fails with
    // EPIPE and the run says so.
    const RunResult ignored = run_into_closed_pipe(true);
    EXPECT_EQ(ignored.status, 1);
    EXPECT_EQ(ignored.err, "cannot write the report: Broken pipe\n");
    EXPECT_EQ(log(), "cannot write the report: Broken pipe\n");
    // SIGPIPE as usual: the signal ends the run, as for any filter whose
    // reader stops early.
    unlink((dir_ + "/utility.log").c_str());
    const RunResult usual = run_into_closed_pipe(false);
    EXPECT_EQ(usual.status, -1);
    EXPECT_EQ(last_signal_, SIGPIPE);
    EXPECT_EQ(usual.err, "");
}

}  // namespace
