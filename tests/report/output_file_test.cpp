// The outputs beside the report (output_file.h): which names are written in
// which compression, the encodings read back by their libraries, a file
// replaced with its mode and owner, a pipe written as a stream, and the
// temporary file removed on a signal, at exit and, once its writer is
// gone, by the next open.
//
// Expected values: the zstd frame's magic number 0xFD2FB528, little-endian
// (RFC 8878, section 3.1.1), and gzip's 1f 8b (RFC 1952, section 2.3.1);
// the contents by the decoders of libzstd and zlib.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "output_file.h"
#include "sha256.h"
#include "temp_folder.h"

namespace {

using dornel::report::Compression;
using dornel::report::OutputFile;

using temp_folder::read_file;
using temp_folder::write_file;

// A text of some megabytes that compresses, so that the encoders write
// many pieces.
std::string long_text() {
    std::string t = "SECTION\tTERM\tP\n";
    for (int i = 0; i < 200000; i++) t += "CV_SCREEN\tCV" + std::to_string(i) + "\t0.5\n";
    return t;
}

class OutputFolder : public temp_folder::TempFolder {
  protected:
    std::vector<std::string> listing() const { return temp_folder::sorted_entries(dir_); }
};

TEST(OutputCompression, ByTheEndOfTheName) {
    const struct {
        const char *name;
        bool written;
        Compression compression;
        const char *refused_suffix;
    } cases[] = {
        {"results.tsv", true, Compression::plain, ""},
        {"results", true, Compression::plain, ""},
        {"results.tsv.gz", true, Compression::gzip, ""},
        {"RESULTS.TSV.GZ", true, Compression::gzip, ""},
        {"results.tsv.zst", true, Compression::zstd, ""},
        {"dir.gz/results.tsv", true, Compression::plain, ""},
        {"results.tsv.log", true, Compression::plain, ""},
        {"results.tsv.bz2", false, Compression::plain, ".bz2"},
        {"results.tsv.xz", false, Compression::plain, ".xz"},
        {"results.tsv.XZ", false, Compression::plain, ".XZ"},
        {"results.zip", false, Compression::plain, ".zip"},
        {"results.7z", false, Compression::plain, ".7z"},
        {"results.tsv.Z", false, Compression::plain, ".Z"},
        {"results.tsv.lz4", false, Compression::plain, ".lz4"},
        {"results.tsv.lzma", false, Compression::plain, ".lzma"},
        {"results.tgz", false, Compression::plain, ".tgz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Compression got = Compression::plain;
        std::string suffix;
        EXPECT_EQ(dornel::report::output_compression(c.name, &got, &suffix), c.written);
        if (c.written)
            EXPECT_EQ(got, c.compression);
        else
            EXPECT_EQ(suffix, c.refused_suffix);
    }
}

TEST_F(OutputFolder, RefusedNameCreatesNothing) {
    OutputFile f;
    std::string error;
    EXPECT_FALSE(f.open(dir_ + "/t.tsv.xz", &error));
    EXPECT_NE(error.find(".xz files are not written"), std::string::npos) << error;
    EXPECT_TRUE(listing().empty());
}

TEST_F(OutputFolder, ZstdAndGzipReadBackByTheirLibraries) {
    const std::string text = long_text();
    for (const char *name : {"t.tsv.zst", "t.tsv.gz", "t.tsv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ + "/" + name;
        OutputFile f;
        std::string error;
        ASSERT_TRUE(f.open(path, &error)) << error;
        ASSERT_TRUE(f.commit(text, &error)) << error;
        const std::string bytes = read_file(path);
        // What was written is what the record will describe.
        std::string hex;
        uint64_t size = 0;
        ASSERT_TRUE(dornel::file_sha256(path, &hex, &size));
        EXPECT_EQ(f.bytes_written(), size);
        EXPECT_EQ(f.sha256(), hex);
        std::string decoded;
        if (std::string(name) == "t.tsv.zst") {
            ASSERT_GE(bytes.size(), 4u);
            EXPECT_EQ(bytes.substr(0, 4), std::string("\x28\xb5\x2f\xfd", 4));
            EXPECT_LT(bytes.size(), text.size() / 4);
            const unsigned long long content = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
            // Written as a stream, the frame need not state its size.
            std::vector<char> out(text.size() + 1);
            const size_t got = ZSTD_decompress(out.data(), out.size(), bytes.data(), bytes.size());
            ASSERT_FALSE(ZSTD_isError(got)) << ZSTD_getErrorName(got) << " " << content;
            decoded.assign(out.data(), got);
        } else if (std::string(name) == "t.tsv.gz") {
            ASSERT_GE(bytes.size(), 2u);
            EXPECT_EQ((unsigned char)bytes[0], 0x1f);
            EXPECT_EQ((unsigned char)bytes[1], 0x8b);
            gzFile z = gzopen(path.c_str(), "rb");
            ASSERT_NE(z, nullptr);
            char buf[65536];
            int got;
            while ((got = gzread(z, buf, sizeof buf)) > 0) decoded.append(buf, got);
            gzclose(z);
        } else {
            decoded = bytes;
        }
        EXPECT_TRUE(decoded == text) << "decoded " << decoded.size() << " bytes of " << text.size();
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"t.tsv", "t.tsv.gz", "t.tsv.zst"}));
}

TEST_F(OutputFolder, ReplacedFileKeepsModeAndOwner) {
    const std::string path = dir_ + "/t.tsv";
    write_file(path, "old\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    OutputFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, &error)) << error;
    // Until commit the old file is there, whole.
    EXPECT_EQ(read_file(path), "old\n");
    ASSERT_TRUE(f.commit("new\n", &error)) << error;
    EXPECT_EQ(read_file(path), "new\n");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten in place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(after.st_uid, 4242u);
        EXPECT_EQ(after.st_gid, 4343u);
    }
    EXPECT_EQ(listing(), std::vector<std::string>{"t.tsv"});

    // A new file gets the permissions the umask leaves.
    const mode_t old_mask = umask(027);
    OutputFile g;
    ASSERT_TRUE(g.open(dir_ + "/new.tsv", &error)) << error;
    ASSERT_TRUE(g.commit("x\n", &error)) << error;
    umask(old_mask);
    struct stat fresh;
    ASSERT_EQ(stat((dir_ + "/new.tsv").c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0640u);
    EXPECT_EQ(fresh.st_uid, geteuid());
}

TEST_F(OutputFolder, PipeIsWrittenAsAStream) {
    const std::string fifo = dir_ + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    OutputFile f;
    std::string error;
    ASSERT_TRUE(f.open(fifo, &error)) << error;
    EXPECT_TRUE(f.is_stream());
    ASSERT_TRUE(f.commit("through the pipe\n", &error)) << error;
    reader.join();
    EXPECT_EQ(received, "through the pipe\n");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(listing(), std::vector<std::string>{"pipe"});
}

// Runs a child that opens dir/t.tsv and then ends by `how`: a signal it
// sends itself, or exit.  Returns the child's wait status.
int child_that_opens_and_ends(const std::string &dir, int signal_number) {
    const pid_t child = fork();
    if (child == 0) {
        OutputFile f;
        std::string error;
        if (!f.open(dir + "/t.tsv", &error)) _exit(90);
        if (signal_number != 0) raise(signal_number);
        exit(7);  // runs the exit hooks, not the destructor of f
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(OutputFolder, TemporaryFileGoesWithTheRunThatEnds) {
    // Those that end without a core dump, so that the test leaves none.
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGALRM}) {
        SCOPED_TRACE(s);
        const int status = child_that_opens_and_ends(dir_, s);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), s);  // the signal still ends the process
        EXPECT_TRUE(listing().empty());
    }
    const int status = child_that_opens_and_ends(dir_, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_TRUE(listing().empty());
}

TEST_F(OutputFolder, NextOpenRemovesTheTemporaryOfAKilledWriter) {
    // A writer killed outright (SIGKILL cannot be caught) leaves its
    // temporary file.
    const pid_t child = fork();
    if (child == 0) {
        OutputFile f;
        std::string error;
        if (!f.open(dir_ + "/t.tsv", &error)) _exit(90);
        raise(SIGKILL);
        _exit(91);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left = listing();
    ASSERT_EQ(left.size(), 1u);
    const std::string stale = left[0];
    // t.tsv.tmp.HOST.PID.XXXXXX, PID the child's.
    const std::string pid_field = "." + std::to_string((long)child) + ".";
    ASSERT_EQ(stale.compare(0, 10, "t.tsv.tmp."), 0) << stale;
    ASSERT_NE(stale.find(pid_field), std::string::npos) << stale;
    const std::string host = stale.substr(10, stale.find(pid_field) - 10);

    // Names that are not a dead writer's temporary of t.tsv on this host stay.
    const std::vector<std::string> kept = {
        "t.tsv.tmp.AbC123",                                  // the old form, no writer known
        "t.tsv.tmp." + host + ".1.AbC123",                  // pid 1 is alive
        "t.tsv.tmp.otherhost" + host + "." + std::to_string((long)child) + ".AbC123",
        "u.tsv.tmp." + host + "." + std::to_string((long)child) + ".AbC123",
        "t.tsv.tmp." + host + "." + std::to_string((long)child) + ".AbC1234",
    };
    for (const std::string &k : kept) write_file(dir_ + "/" + k, "");

    OutputFile f;
    std::string error;
    ASSERT_TRUE(f.open(dir_ + "/t.tsv", &error)) << error;
    ASSERT_TRUE(f.commit("new\n", &error)) << error;
    std::vector<std::string> expected = kept;
    expected.push_back("t.tsv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
}

}  // namespace
