/*
 * storage_test.cpp - tests of the matrix storage and the fatal-error reporter.
 *
 * Layouts of row-pointer matrices, vectors and three-level arrays (checked
 * through the pointers and the usable size of each block); the silent
 * no-op cases of MemAlloc and MemFree; the log lines, standard output and
 * exit status of ErrHandle and of the allocators' out-of-memory path.
 * Everything that may write utility.log runs inside a fresh temporary
 * directory, fatal paths in a child process (death test or fork), and the
 * log is read back after the child has ended.
 */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "utilities.h"

#if DORNEL_SANITIZED
// The sanitizer's allocator aborts on an impossible request unless told to
// return null like the C library does; the out-of-memory path needs the null.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// Runs each test in a fresh temporary directory, removed afterwards.  Death
// tests use the fork-only style so that the child inherits that directory.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        old_dir_ = std::filesystem::current_path();
        char name[] = "/tmp/storage_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    static bool log_exists() { return std::filesystem::exists("utility.log"); }
    static std::string read_log() {
        std::ifstream in("utility.log", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write_log(const std::string &text) {
        std::ofstream out("utility.log", std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    std::filesystem::path old_dir_;
    std::filesystem::path dir_;
};

// Outcome of a forked child: how it ended and what it wrote.
struct ChildOutcome {
    bool exited = false;  // ended through exit/_exit (not by a signal)
    int exit_code = -1;
    std::string out;
    std::string err;
};

constexpr int kBodyReturned = 99;  // exit code when the body returns normally

std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)got);
    close(fd);
    return text;
}

// Runs body in a forked child with standard output and standard error sent
// to pipes; the child ends with kBodyReturned if body returns.
ChildOutcome run_in_child(const std::function<void()> &body) {
    fflush(stdout);
    fflush(stderr);
    int out_pipe[2], err_pipe[2];
    ChildOutcome outcome;
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return outcome;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        body();
        fflush(stdout);
        _exit(kBodyReturned);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    outcome.out = drain(out_pipe[0]);  // outputs are short: no pipe can fill up
    outcome.err = drain(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exited = WIFEXITED(status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Checks the layout of a rows x cols row-pointer matrix of T: one row
// array of rows pointers, one data block of rows x cols elements, row i at
// i x cols elements past the block start, elements row after row.
template <typename T>
void check_matrix_layout(int rows, int cols, int type) {
    SCOPED_TRACE(::testing::Message() << rows << " x " << cols << ", type " << type);
    T **m = nullptr;
    MemAlloc(rows, cols, &m, type);
    ASSERT_NE(m, nullptr);
    T *block = m[0];
    ASSERT_NE(block, nullptr);
    EXPECT_GE(malloc_usable_size(m), (size_t)rows * sizeof(T *));
    EXPECT_GE(malloc_usable_size(block), (size_t)rows * cols * sizeof(T));
    for (int i = 0; i < rows; i++) EXPECT_EQ(m[i], block + (size_t)i * cols) << "row " << i;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) m[i][j] = (T)(i * cols + j + 1);
    for (int k = 0; k < rows * cols; k++) EXPECT_EQ(block[k], (T)(k + 1)) << "element " << k;
    T **const held = m;
    MemFree(rows, &m, type);
    EXPECT_EQ(m, held);  // the caller's variable keeps its value
}

// ---------------------------------------------------------------------------
// Layouts
// ---------------------------------------------------------------------------

TEST(StorageLayout, MatricesAreRowPointersIntoOneContiguousBlock) {
    check_matrix_layout<int>(1, 1, MEM_INT_MATRIX);  // the driver's cvCount
    check_matrix_layout<double>(3, 4, MEM_DOUBLE_MATRIX);  // row 2 is 8 elements into the block
    check_matrix_layout<double>(1, 7, MEM_DOUBLE_MATRIX);
    check_matrix_layout<double>(6, 1, MEM_DOUBLE_MATRIX);  // a column vector
    check_matrix_layout<int>(4, 3, MEM_INT_MATRIX);
    check_matrix_layout<int>(5, 1, MEM_INT_MATRIX);  // the driver's cvSelect
    check_matrix_layout<char>(2, 5, MEM_CHAR_MATRIX);
    check_matrix_layout<char>(7, 3, MEM_CHAR_MATRIX);
}

TEST(StorageLayout, VectorsAreOneBlockOfRowsTimesCols) {
    struct Case {
        int rows, cols, type;
        size_t elem;
    };
    const Case cases[] = {
        {1, 5, MEM_DOUBLE_VECTOR, sizeof(double)},
        {3, 4, MEM_DOUBLE_VECTOR, sizeof(double)},
        {2, 7, MEM_INT_VECTOR, sizeof(int)},
        {4, 9, MEM_CHAR_VECTOR, sizeof(char)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols << ", type " << c.type);
        void *v = nullptr;
        MemAlloc(c.rows, c.cols, &v, c.type);
        ASSERT_NE(v, nullptr);
        const size_t bytes = (size_t)c.rows * c.cols * c.elem;
        EXPECT_GE(malloc_usable_size(v), bytes);
        memset(v, 0x5a, bytes);  // every byte is writable
        free(v);
    }
}

TEST(StorageLayout, ThreeLevelArrayPointsIntoOneDataBlock) {
    struct Case {
        int d1, d2, d3;
    };
    const Case cases[] = {{2, 3, 4}, {3, 1, 5}, {1, 4, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.d1 << " x " << c.d2 << " x " << c.d3);
        double ***t = nullptr;
        Mem3Alloc(c.d1, c.d2, c.d3, &t);
        ASSERT_NE(t, nullptr);
        double **pointers = t[0];
        double *data = t[0][0];
        EXPECT_GE(malloc_usable_size(t), (size_t)c.d1 * sizeof(double **));
        EXPECT_GE(malloc_usable_size(pointers), (size_t)c.d1 * c.d2 * sizeof(double *));
        EXPECT_GE(malloc_usable_size(data), (size_t)c.d1 * c.d2 * c.d3 * sizeof(double));
        for (int i = 0; i < c.d1; i++) {
            EXPECT_EQ(t[i], pointers + i * c.d2) << "top entry " << i;
            for (int j = 0; j < c.d2; j++)
                EXPECT_EQ(t[i][j], data + (i * c.d2 + j) * c.d3) << "pointer " << i << "," << j;
        }
        for (int i = 0; i < c.d1; i++)
            for (int j = 0; j < c.d2; j++)
                for (int k = 0; k < c.d3; k++) t[i][j][k] = (i * c.d2 + j) * c.d3 + k;
        for (int e = 0; e < c.d1 * c.d2 * c.d3; e++) EXPECT_EQ(data[e], e) << "element " << e;
        Mem3Free(t);
    }
    // The named case: pointer entry 5 (i = 1, j = 2) is 20 elements into the
    // data, and top entry 1 is pointer entry 3.
    double ***t = nullptr;
    Mem3Alloc(2, 3, 4, &t);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0][5], t[0][0] + 20);
    EXPECT_EQ(t[1][2], t[0][0] + 20);
    EXPECT_EQ(t[1], &t[0][3]);
    Mem3Free(t);
}

// ---------------------------------------------------------------------------
// Silent no-op cases
// ---------------------------------------------------------------------------

using StorageNoOp = InTempDir;

TEST_F(StorageNoOp, ZeroDimensionOrUnknownCodeCreatesNothing) {
    struct Case {
        int rows, cols, type;
    };
    const Case cases[] = {
        {0, 4, MEM_DOUBLE_MATRIX},
        {4, 0, MEM_DOUBLE_MATRIX},
        {0, 0, MEM_CHAR_MATRIX},
        {0, 3, MEM_INT_MATRIX},
        {3, 0, MEM_INT_MATRIX},
        {2, 0, MEM_DOUBLE_VECTOR},
        {0, 3, MEM_INT_VECTOR},
        {3, 0, MEM_CHAR_VECTOR},
        {0, -3, MEM_DOUBLE_MATRIX},  // exact zero is tested first, before any sign
        {-3, 0, MEM_INT_VECTOR},
        {3, 4, 0},
        {3, 4, 7},
        {3, 4, -1},
        {-1, 4, 7},  // an unknown code returns before the dimensions are judged
    };
    // Each call runs in a child, so a call that reports an error instead of
    // returning shows as a failed case rather than ending the test program.
    constexpr int kVariableChanged = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols << ", type " << c.type);
        const ChildOutcome child = run_in_child([&] {
            int sentinel = 0;
            void *var = &sentinel;
            MemAlloc(c.rows, c.cols, &var, c.type);
            if (var != (void *)&sentinel) _exit(kVariableChanged);
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.exit_code, kBodyReturned);
        EXPECT_EQ(child.out + child.err, "");
        EXPECT_FALSE(log_exists());
    }
}

TEST_F(StorageNoOp, MemFreeOfANonMatrixCodeReleasesNothing) {
    // Had MemFree released the vector, the writes and the free below would
    // touch released storage (a double release aborts the process).
    const int codes[] = {MEM_DOUBLE_VECTOR, MEM_INT_VECTOR, MEM_CHAR_VECTOR, 0, 7};
    for (int code : codes) {
        SCOPED_TRACE(::testing::Message() << "code " << code);
        double *v = nullptr;
        MemAlloc(1, 4, &v, MEM_DOUBLE_VECTOR);
        ASSERT_NE(v, nullptr);
        double *const held = v;
        MemFree(1, &v, code);
        EXPECT_EQ(v, held);
        for (int i = 0; i < 4; i++) v[i] = i;
        EXPECT_EQ(v[3], 3.0);
        free(v);
    }
    EXPECT_FALSE(log_exists());
}

// ---------------------------------------------------------------------------
// ErrHandle
// ---------------------------------------------------------------------------

using ErrHandleTest = InTempDir;

TEST_F(ErrHandleTest, FatalCodesWriteTheirLineAndExitWithOne) {
    struct Case {
        short code;
        const char *name;
        short count;
        const char *line;
    };
    const Case cases[] = {
        {ERR_NO_MEMORY, "MemAlloc", 0, "Not enough memory in function MemAlloc \n"},
        {ERR_OPEN_FILE, "readin.par", 0, "Can not open file: readin.par \n"},
        {ERR_DIVIDE_BY_ZERO, "ratio", 0, "Divided by zero in function ratio \n"},
        {ERR_ARGUMENT_COUNT, "main", 2, "2 Arguments are needed to run this program \n"},
        {ERR_ARGUMENT_COUNT, "main", -12, "-12 Arguments are needed to run this program \n"},
        {ERR_LOG_DOMAIN, "LLH", 0, "Invalid log value in function LLH \n"},
        {ERR_SQRT_DOMAIN, "finalreg", 7, "Invalid sqrt value in function finalreg \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code);
        std::filesystem::remove("utility.log");
        EXPECT_EXIT(ErrHandle(c.code, c.name, c.count), ::testing::ExitedWithCode(1), "^$");
        EXPECT_EQ(read_log(), c.line);
    }
}

TEST_F(ErrHandleTest, OtherCodesLeaveAnEmptyLogAndReturn) {
    struct Case {
        short code;
        bool log_before;  // a log with an earlier line exists beforehand
    };
    const Case cases[] = {{6, true}, {6, false}, {-1, true}, {-1, false}, {32767, true}, {-32768, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << (c.log_before ? ", log before" : ""));
        std::filesystem::remove("utility.log");
        if (c.log_before) write_log("Not enough memory in function MemAlloc \n");
        const ChildOutcome child = run_in_child([&] { ErrHandle(c.code, "somewhere", 3); });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.exit_code, kBodyReturned);  // ErrHandle returned to its caller
        EXPECT_EQ(child.out, "");
        EXPECT_EQ(child.err, "");
        ASSERT_TRUE(log_exists());
        EXPECT_EQ(read_log(), "");
    }
}

TEST_F(ErrHandleTest, ALaterFatalErrorReplacesTheEarlierLine) {
    // The second line is the shorter one, so a log that was appended to or
    // overwritten without being emptied would show it.
    EXPECT_EXIT(ErrHandle(ERR_ARGUMENT_COUNT, "main", 2), ::testing::ExitedWithCode(1), "^$");
    ASSERT_EQ(read_log(), "2 Arguments are needed to run this program \n");
    EXPECT_EXIT(ErrHandle(ERR_NO_MEMORY, "f", 0), ::testing::ExitedWithCode(1), "^$");
    EXPECT_EQ(read_log(), "Not enough memory in function f \n");
}

TEST_F(ErrHandleTest, StandardOutputCarriesOnlyTheUnwritableLogMessage) {
    struct Case {
        bool log_is_directory;  // utility.log cannot be opened for writing
        short code;
        const char *out;
        const char *log;  // expected log when it is a file
    };
    const Case cases[] = {
        {false, ERR_NO_MEMORY, "", "Not enough memory in function MemAlloc \n"},
        {false, ERR_SQRT_DOMAIN, "", "Invalid sqrt value in function MemAlloc \n"},
        {true, ERR_NO_MEMORY, "error, open file utility.log", nullptr},
        {true, ERR_ARGUMENT_COUNT, "error, open file utility.log", nullptr},
        {true, 6, "error, open file utility.log", nullptr},  // the open comes first, whatever the code
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << (c.log_is_directory ? ", log is a directory" : ""));
        std::filesystem::remove_all("utility.log");
        if (c.log_is_directory) ASSERT_EQ(mkdir("utility.log", 0755), 0);
        const ChildOutcome child = run_in_child([&] { ErrHandle(c.code, "MemAlloc", 2); });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.exit_code, 1);
        EXPECT_EQ(child.out, c.out);
        EXPECT_EQ(child.err, "");
        if (c.log != nullptr) EXPECT_EQ(read_log(), c.log);
    }
}

// ---------------------------------------------------------------------------
// Out of memory, negative dimensions and very large blocks
// ---------------------------------------------------------------------------

using StorageFatal = InTempDir;

TEST_F(StorageFatal, RequestsThatCannotBeMetEndTheProcessNamingTheAllocator) {
    struct Case {
        const char *what;
        std::function<void()> request;
        const char *line;
    };
    void *var = nullptr;
    const char *mem = "Not enough memory in function MemAlloc \n";
    const char *mem3 = "Not enough memory in function Mem3Alloc \n";
    const Case cases[] = {
        // 4e18 doubles: 3.2e19 bytes, beyond any representable size.
        {"double matrix 2e9 x 2e9", [&] { MemAlloc(2000000000, 2000000000, &var, MEM_DOUBLE_MATRIX); }, mem},
        // 8e15 bytes: a representable size that no allocator can provide.
        {"int matrix 1e6 x 2e9", [&] { MemAlloc(1000000, 2000000000, &var, MEM_INT_MATRIX); }, mem},
        {"char vector 2e9 x 2e9", [&] { MemAlloc(2000000000, 2000000000, &var, MEM_CHAR_VECTOR); }, mem},
        {"int vector 2e9 x 2e9", [&] { MemAlloc(2000000000, 2000000000, &var, MEM_INT_VECTOR); }, mem},
        // Negative dimensions are refused as storage that cannot be had.
        {"double matrix -1 x 3", [&] { MemAlloc(-1, 3, &var, MEM_DOUBLE_MATRIX); }, mem},
        {"int matrix 3 x -1", [&] { MemAlloc(3, -1, &var, MEM_INT_MATRIX); }, mem},
        {"char matrix -5 x 2", [&] { MemAlloc(-5, 2, &var, MEM_CHAR_MATRIX); }, mem},
        {"double vector -2 x -2", [&] { MemAlloc(-2, -2, &var, MEM_DOUBLE_VECTOR); }, mem},
        {"three-level 2e9 cubed", [&] { Mem3Alloc(2000000000, 2000000000, 2000000000, &var); }, mem3},
        {"three-level 1e6 x 1e6 x 1e3", [&] { Mem3Alloc(1000000, 1000000, 1000, &var); }, mem3},
        {"three-level -1 x 2 x 2", [&] { Mem3Alloc(-1, 2, 2, &var); }, mem3},
    };
    // Nothing on standard error, except that the sanitizer's allocator warns
    // there when it returns null.
    const char *const quiet_stderr = DORNEL_SANITIZED ? "" : "^$";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("utility.log");
        EXPECT_EXIT(c.request(), ::testing::ExitedWithCode(1), quiet_stderr);
        EXPECT_EQ(read_log(), c.line);
    }
}

// Creates, writes and releases blocks of more elements than a 32-bit count
// can hold; true when every element written reads back in place.
bool use_huge_blocks() {
    // 2 x 1.1e9 = 2.2e9 chars as a matrix.
    char **m = nullptr;
    MemAlloc(2, 1100000000, &m, MEM_CHAR_MATRIX);
    if (m == nullptr || m[1] != m[0] + 1100000000) return false;
    if (malloc_usable_size(m[0]) < (size_t)2200000000u) return false;
    m[0][0] = 'a';
    m[1][1099999999] = 'z';
    const bool matrix_ok = m[0][0] == 'a' && m[0][(size_t)2199999999u] == 'z';
    MemFree(2, &m, MEM_CHAR_MATRIX);

    // 3 x 1e9 = 3e9 chars as a vector.
    char *v = nullptr;
    MemAlloc(3, 1000000000, &v, MEM_CHAR_VECTOR);
    if (v == nullptr || malloc_usable_size(v) < (size_t)3000000000u) return false;
    v[(size_t)2999999999u] = 'q';
    const bool vector_ok = v[(size_t)2999999999u] == 'q';
    free(v);
    return matrix_ok && vector_ok;
}

TEST_F(StorageFatal, BlocksBeyondTwoToThe31ElementsWork) {
#if DORNEL_SANITIZED
    GTEST_SKIP() << "needs 5.2 GB of address space in plain blocks; too large under the sanitizer";
#else
    // In a child: a wrong count either ends it through ErrHandle (status 1,
    // log line) or gives a short block whose last element faults.
    EXPECT_EXIT(exit(use_huge_blocks() ? 0 : 2), ::testing::ExitedWithCode(0), "^$");
    EXPECT_FALSE(log_exists());
#endif
}

}  // namespace
