// The output folder of dornel-prep as users' machines present it: --out a
// symbolic link (followed: the link stays, its folder is replaced and
// locked), a link that leads nowhere, a mount point or a folder in a
// folder this user cannot write (refused before the VCF is read, with
// what to do); a run stopped by SIGTERM at every step (no temporary left,
// the old output kept until the swap); staging folders that killed runs
// left beside another output (removed by the next run unless that output
// is in use); the mode, owner and group of a replaced folder (kept, also
// when root replaces a user's folder).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep_run.h"

namespace {

using prep_run::PrepFolder;
using prep_run::PrepResult;

const std::string kInputs = "--vcf cohort.vcf --pheno pheno.txt --trait bmi --regions genes.bed";
// The uid and gid that root gives the folders of "another user".
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

class OutFolder : public PrepFolder {
protected:
    void SetUp() override {
        PrepFolder::SetUp();
        write_e2e_cohort();
        write("genes.bed", "chr7\t1000\t3000\tG1\nchr7\t3000\t9000\tG2\n");
    }
    void make_folder(const std::string &name, mode_t mode = 0755) {
        ASSERT_EQ(mkdir(path(name).c_str(), mode), 0) << name;
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0) << name;
    }
    // The staging folders in the test folder, sorted (lock files left out).
    std::string leftovers() {
        std::vector<std::string> found;
        for (const std::string &e : prep_run::folder_entries(dir_))
            if (e.find(".dornel-prep.") != std::string::npos &&
                e.compare(e.size() - 5, 5, ".lock") != 0)
                found.push_back(e);
        std::sort(found.begin(), found.end());
        std::string names;
        for (const std::string &e : found) names += e + " ";
        return names;
    }
    // The test folder with every link in its path resolved, as a followed
    // --out link shows it.
    std::string real_dir() const {
        char *resolved = realpath(dir_.c_str(), nullptr);
        const std::string text = resolved ? resolved : dir_;
        free(resolved);
        return text;
    }
    struct stat stat_of(const std::string &name) {
        struct stat st = {};
        EXPECT_EQ(lstat(path(name).c_str(), &st), 0) << name;
        return st;
    }
};

bool is_root() { return geteuid() == 0; }

TEST_F(OutFolder, LinkIsFollowedAndTakesTheLockOfItsFolder) {
    ASSERT_EQ(prep(kInputs + " --covar age --out real").status, 0);
    write("real/notes.txt", "the user's notes\n");
    ASSERT_EQ(symlink("real", path("lnk").c_str()), 0);
    const PrepResult r = prep(kInputs + " --covar age,sex --force --out lnk/");
    ASSERT_EQ(r.status, 0) << r.err;
    // The link is still the link, and its folder holds the new output.
    EXPECT_TRUE(S_ISLNK(stat_of("lnk").st_mode));
    EXPECT_NE(read("real/sets.tsv").find("G1\t"), std::string::npos);
    int nind = 0, ncov = 0;
    std::istringstream(read("real/G1/readin.par")) >> nind >> ncov;
    EXPECT_EQ(ncov, 2) << "the new output has two covariates";
    EXPECT_EQ(read("real/notes.txt"), "the user's notes\n");
    EXPECT_EQ(leftovers(), "");
    EXPECT_FALSE(prep_run::exists(path(".lnk.dornel-prep.lock")));
    // A run through the link and a run on the folder take one lock.
    const int fd = open(path(".real.dornel-prep.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const PrepResult held = prep(kInputs + " --force --out lnk");
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.last_err_line(), "dornel-prep: the output folder " + real_dir() +
                                        "/real is in use by another dornel-prep run (it holds "
                                        "the lock " + real_dir() + "/.real.dornel-prep.lock); "
                                        "wait for it to end or give another --out");
    close(fd);
    // A link in the middle of the path needs nothing more: the folder it
    // leads to holds the lock file.
    ASSERT_EQ(symlink(".", path("here").c_str()), 0);
    EXPECT_EQ(prep(kInputs + " --force --out here/real").status, 0);
    EXPECT_EQ(leftovers(), "");
}

TEST_F(OutFolder, RefusedBeforeTheVcfIsRead) {
    // Each --out is refused with its message before any input is read: the
    // VCF named does not exist.
    write("a-file", "text\n");
    ASSERT_EQ(symlink("no-such-folder", path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("a-file", path("to-file").c_str()), 0);
    const struct {
        const char *out, *message;
    } cases[] = {
        {"dangling",
         "the output folder dangling is a symbolic link that leads nowhere (No such file or "
         "directory); make the folder it names, or give --out a folder"},
        {"a-file", "the output folder a-file exists and is not a folder"},
        {"to-file", "the output folder @/a-file exists and is not a folder"},
        {"a-file/sets", "cannot create the output folder a-file/sets: a-file is not a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        const PrepResult r = prep("--vcf missing.vcf --pheno pheno.txt --trait bmi --region "
                                  "chr7 --out " + std::string(c.out));
        EXPECT_EQ(r.status, 1);
        std::string message = c.message;
        if (message.find('@') != std::string::npos)
            message.replace(message.find('@'), 1, real_dir());
        EXPECT_EQ(r.err, "dornel-prep: " + message + "\n");
        EXPECT_FALSE(prep_run::exists(path("no-such-folder")));
        EXPECT_EQ(leftovers(), "");
    }
}

TEST_F(OutFolder, MountPointIsRefusedBeforeTheVcfIsRead) {
    if (!is_root() || system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mounting a file system in a private mount namespace needs root and "
                        "unshare -m";
    make_folder("mnt");
    // The mount exists only in the namespace of the command.
    const std::string mount = "unshare -m sh -c 'mount -t tmpfs tmpfs mnt && exec \"$0\" \"$@\"'";
    PrepResult r = prep_with(mount, "--vcf missing.vcf --pheno pheno.txt --trait bmi --region "
                                    "chr7 --out mnt/");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dornel-prep: the output folder mnt is a mount point, which cannot be "
                     "replaced (dornel-prep writes the new output beside it and swaps the two); "
                     "give a folder inside it: --out mnt/NAME\n");
    // The folder inside it, as the message says, works.
    r = prep_with("unshare -m sh -c 'mount -t tmpfs tmpfs mnt && \"$0\" \"$@\" && test -s "
                  "mnt/prep/G1/readin.ped'",
                  kInputs + " --out mnt/prep");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(leftovers(), "");
}

TEST_F(OutFolder, FolderThatCannotBeWrittenIsRefusedBeforeTheVcfIsRead) {
    // An unprivileged user: root runs dornel-prep as nobody.
    std::string as_user;
    if (is_root()) {
        if (system("setpriv --help >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "running as another user needs setpriv (util-linux)";
        as_user = "setpriv --reuid=" + std::to_string(kOtherUser) +
                  " --regid=" + std::to_string(kOtherGroup) + " --clear-groups";
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    }
    make_folder("locked", 0777);
    make_folder("locked/out", 0777);
    ASSERT_EQ(chmod(path("locked").c_str(), 0555), 0);
    const struct {
        const char *out, *message;
    } cases[] = {
        {"locked/out",
         "the output folder locked/out is in locked, which cannot be written (Permission "
         "denied): dornel-prep writes the new output beside the output folder, so the folder "
         "that holds it must be writable; give a folder inside it: --out locked/out/NAME"},
        {"locked/new",
         "cannot create the output folder locked/new: locked cannot be written (Permission "
         "denied); give --out a folder in a writable folder"},
        {"locked/new/deeper",
         "cannot create the output folder locked/new/deeper: locked cannot be written "
         "(Permission denied); give --out a folder in a writable folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        const PrepResult r = prep_with(as_user, "--vcf missing.vcf --pheno pheno.txt --trait "
                                                "bmi --region chr7 --out " + std::string(c.out));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "dornel-prep: " + std::string(c.message) + "\n");
    }
    // The folder inside, as the first message says, works.
    ASSERT_EQ(chmod(path("cohort.vcf").c_str(), 0644), 0);
    const PrepResult r = prep_with(as_user, kInputs + " --out locked/out/prep");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(prep_run::exists(path("locked/out/prep/G2/readin.ped")));
    ASSERT_EQ(chmod(path("locked").c_str(), 0755), 0);
}

TEST_F(OutFolder, SignalAtEveryStepLeavesNoTemporary) {
    // SIGTERM sent just before each system call that writes: up to the swap
    // the run ends with 128 + 15 and the old output; at the swap and after
    // it, the run completes with the new output. No staging folder is left.
    const std::string args = kInputs + " --out sets --force";
    ASSERT_EQ(prep(args + " --covar age,sex").status, 0);
    const std::string new_output = snapshot("sets");
    ASSERT_EQ(prep(args + " --covar age").status, 0);
    const std::string old_output = snapshot("sets");
    ASSERT_NE(old_output, new_output);
    int first_complete = 0;
    for (int k = 1; k < 500; k++) {
        SCOPED_TRACE("DORNEL_PREP_TERM_AT=" + std::to_string(k));
        ASSERT_EQ(prep(args + " --covar age").status, 0);
        setenv("DORNEL_PREP_TERM_AT", std::to_string(k).c_str(), 1);
        const PrepResult r = prep(args + " --covar age,sex");
        unsetenv("DORNEL_PREP_TERM_AT");
        EXPECT_EQ(leftovers(), "");
        if (r.status == 0) {
            EXPECT_EQ(snapshot("sets"), new_output);
            if (first_complete == 0) first_complete = k;
            // The swap is among the last steps: a few past it are enough.
            if (k >= first_complete + 3) break;
            continue;
        }
        EXPECT_EQ(first_complete, 0) << "a run that completed at an earlier step";
        EXPECT_EQ(r.status, 128 + 15);
        EXPECT_EQ(r.last_err_line(),
                  "dornel-prep: interrupted by signal 15 (Terminated); no output was kept");
        EXPECT_EQ(snapshot("sets"), old_output);
    }
    // The first step at which the run completes is the swap itself: made to
    // fail there, the run says it cannot move the staging folder into place.
    ASSERT_GT(first_complete, 1);
    ASSERT_EQ(prep(args + " --covar age").status, 0);
    setenv("DORNEL_PREP_FAIL_AT", std::to_string(first_complete).c_str(), 1);
    const PrepResult at_swap = prep(args + " --covar age,sex");
    unsetenv("DORNEL_PREP_FAIL_AT");
    EXPECT_EQ(at_swap.status, 1);
    EXPECT_NE(at_swap.last_err_line().find("dornel-prep: cannot move ./.sets.dornel-prep."),
              std::string::npos)
        << at_swap.err;
    EXPECT_NE(at_swap.last_err_line().find(" to sets: "), std::string::npos) << at_swap.err;
}

TEST_F(OutFolder, StagingFolderOfAKilledRunIsRemovedByTheNextRunBesideIt) {
    // A run killed just before its swap leaves its staging folder; a run
    // into another folder beside it removes it, unless a run on that output
    // holds its lock.
    setenv("DORNEL_PREP_KILL_AT", "rename:1", 1);
    const PrepResult killed = prep(kInputs + " --out sets");
    unsetenv("DORNEL_PREP_KILL_AT");
    ASSERT_EQ(killed.status, 128 + 9);
    const std::string left = leftovers();
    ASSERT_EQ(left.compare(0, 18, ".sets.dornel-prep."), 0) << left;
    make_folder(".other.dornel-prep.keep");
    write(".other.dornel-prep.keep/readme", "not a staging folder\n");

    const int fd = open(path(".sets.dornel-prep.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_EQ(prep(kInputs + " --out other").status, 0);
    EXPECT_EQ(leftovers(), ".other.dornel-prep.keep " + left) << "sets is in use";
    close(fd);
    ASSERT_EQ(prep(kInputs + " --out third").status, 0);
    EXPECT_EQ(leftovers(), ".other.dornel-prep.keep ");
    EXPECT_EQ(read(".other.dornel-prep.keep/readme"), "not a staging folder\n");
}

TEST_F(OutFolder, ReplacedFoldersKeepTheirMode) {
    // As an unprivileged user (root runs dornel-prep as nobody, in a folder
    // of nobody's), for whom a folder without write permission is one.
    std::string as_user;
    if (is_root() && system("setpriv --help >/dev/null 2>&1") == 0)
        as_user = "setpriv --reuid=" + std::to_string(kOtherUser) +
                  " --regid=" + std::to_string(kOtherGroup) + " --clear-groups";
    ASSERT_EQ(prep(kInputs + " --out sets").status, 0);
    make_folder("sets/notes", 0700);
    make_folder("sets/G1/plots", 0750);
    write("sets/G1/plots/qq.txt", "a plot\n");
    make_folder("sets/frozen", 0755);
    write("sets/frozen/final.txt", "kept as it is\n");
    if (!as_user.empty()) {
        ASSERT_EQ(system(("chown -R " + std::to_string(kOtherUser) + ":" +
                          std::to_string(kOtherGroup) + " '" + dir_ + "'")
                             .c_str()),
                  0);
    }
    ASSERT_EQ(chmod(path("sets/frozen").c_str(), 0555), 0);
    ASSERT_EQ(chmod(path("sets").c_str(), 0750), 0);
    ASSERT_EQ(chmod(path("sets/G2").c_str(), 0711), 0);
    const PrepResult r = prep_with(as_user, kInputs + " --covar age --force --out sets");
    ASSERT_EQ(r.status, 0) << r.err;
    const struct {
        const char *folder;
        mode_t mode;
    } cases[] = {{"sets", 0750}, {"sets/G2", 0711}, {"sets/notes", 0700},
                 {"sets/G1/plots", 0750}, {"sets/frozen", 0555}};
    for (const auto &c : cases)
        EXPECT_EQ(stat_of(c.folder).st_mode & 07777, c.mode) << c.folder;
    EXPECT_EQ(read("sets/G1/plots/qq.txt"), "a plot\n");
    EXPECT_EQ(read("sets/frozen/final.txt"), "kept as it is\n");
    EXPECT_EQ(leftovers(), "");
    ASSERT_EQ(chmod(path("sets/frozen").c_str(), 0755), 0);
}

TEST_F(OutFolder, RootReplacingAUsersFolderKeepsItTheUsers) {
    if (!is_root()) GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(prep(kInputs + " --out sets").status, 0);
    make_folder("sets/notes", 0755);
    write("sets/notes/todo.txt", "the user's notes\n");
    // The user's output: every folder and file theirs.
    ASSERT_EQ(system(("chown -R " + std::to_string(kOtherUser) + ":" +
                      std::to_string(kOtherGroup) + " '" + path("sets") + "'")
                         .c_str()),
              0);
    // A third set, new in this run.
    write("genes.bed", "chr7\t1000\t3000\tG1\nchr7\t3000\t9000\tG2\nchr7\t1000\t9000\tG3\n");
    const PrepResult r = prep(kInputs + " --covar age --force --out sets");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    for (const char *name : {"sets", "sets/sets.tsv", "sets/notes", "sets/notes/todo.txt",
                             "sets/G1", "sets/G1/readin.ped", "sets/G2/variants.tsv", "sets/G3",
                             "sets/G3/readin.par", "sets/G3/inputs.sha256"}) {
        const struct stat st = stat_of(name);
        EXPECT_EQ(st.st_uid, kOtherUser) << name;
        EXPECT_EQ(st.st_gid, kOtherGroup) << name;
    }
}

TEST_F(OutFolder, UserReplacingRootsFolderSharesItsLockAndIsWarned) {
    if (!is_root() || system("setpriv --help >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "a folder of another user and a run as that user need root and setpriv";
    // Root's output and lock file (mode 0644) in a folder everyone can write.
    ASSERT_EQ(prep(kInputs + " --out sets").status, 0);
    ASSERT_EQ(system(("chmod -R a+rwX '" + dir_ + "'").c_str()), 0);
    ASSERT_EQ(chmod(path(".sets.dornel-prep.lock").c_str(), 0644), 0);
    const PrepResult r =
        prep_with("setpriv --reuid=" + std::to_string(kOtherUser) + " --regid=" +
                      std::to_string(kOtherGroup) + " --clear-groups",
                  kInputs + " --covar age --force --out sets");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("dornel-prep: warning: sets belonged to user 0, group 0; the new output "
                         "belongs to user " + std::to_string(kOtherUser) + ", group " +
                         std::to_string(kOtherGroup) +
                         " (only root can give a folder to another user, and a user only to a "
                         "group of theirs)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(stat_of("sets").st_uid, kOtherUser);
    EXPECT_EQ(leftovers(), "");
}

}  // namespace
