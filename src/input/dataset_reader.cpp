/*
 * dataset_reader.cpp - readin.ped straight into the column store of the fast
 * engine.
 *
 * The numbers are converted by the shared parallel scan (block_scan.h) and
 * written into their columns as they are read: covariates and the trait as
 * doubles, each genotype column as bytes until its first value that is not
 * a whole number 0 to 255 (or is -0.0).  Such a value is set aside by the
 * thread that meets it; after the block, the column turns into doubles (its
 * earlier bytes converted back, exactly) and takes the value.  The store is
 * sized before any number is read; a data set whose store would not fit in
 * the machine's physical memory is refused then, and again when a column
 * turning into doubles would take the store past it.  A regular file too
 * short to hold the numbers the counts ask for (each number takes at least
 * two bytes, a digit and a blank, but the last) is only checked and counted,
 * without a store, so that huge counts over a small file fail at once with
 * little memory, with the same message as a full read would give.  Every
 * fault is thrown as an InputError, and the store is left empty after one.
 */
#include "dataset_reader.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>
#include <vector>

#include "block_scan.h"
#include "input.h"
#include "memory_size.h"
#include "thread_rule.h"

namespace dornel {

namespace {

// Threads for reading: the threads of the run (thread_rule.h), but never
// more than the CPUs of the affinity mask: the reading threads meet often,
// and a thread without a CPU of its own holds up the others.  The values
// read never depend on it.
int read_threads() {
    const int cpus = affinity_cpus();
    const int threads = analysis_threads();
    return threads < cpus ? threads : cpus;
}

// A genotype value that is not a byte, met by one thread in one block.
struct Pending {
    int row, col;
    double value;
};

// The column store as the sink of the scan.  Column 0 of the file is read
// and checked but not kept.
class StoreSink {
public:
    // *bytes: the size of the store, kept up to date as columns turn into
    // doubles; a column that would take it past limit is refused
    // (std::bad_alloc) before its storage is asked for.
    StoreSink(Dataset &d, int threads, double *bytes, double limit)
        : d_(d), pending_(threads), bytes_held_(bytes), limit_(limit) {
        const int cols = d.ncov + d.ncv + d.nrv + 2;
        bytes_.assign(cols, nullptr);
        doubles_.assign(cols, nullptr);
    }

    // Worker w of n sizes every n-th column, the trait counting as column
    // ncov (after the covariates) and the genotypes after it.
    void allocate(int w, int n) {
        const size_t rows = (size_t)d_.nind;
        for (int c = w; c < d_.ncov + 1 + d_.ncv + d_.nrv; c += n) {
            if (c < d_.ncov)
                d_.covariates[c].resize(rows);
            else if (c == d_.ncov)
                d_.trait.resize(rows);
            else
                genotype(c - d_.ncov - 1).counts.resize(rows);
        }
    }

    void begin_block() {
        for (int c = 0; c < d_.ncov; c++) doubles_[c + 1] = d_.covariates[c].mutable_data();
        doubles_[d_.ncov + 1] = d_.trait.mutable_data();
        for (int v = 0; v < d_.ncv + d_.nrv; v++) {
            GenotypeColumn &g = genotype(v);
            const int col = d_.ncov + 2 + v;
            bytes_[col] = g.compact ? g.counts.data() : nullptr;
            doubles_[col] = g.compact ? nullptr : g.values.data();
        }
    }

    uint8_t *const *byte_columns() const { return bytes_.data(); }

    bool put_value(int, int row, int col, double value) {
        if (double *x = doubles_[col]) x[row] = value;
        return true;
    }

    bool put_aside(int worker, int row, int col, double value) {
        try {
            pending_[worker].push_back({row, col, value});
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    // Turns each column with a set-aside value into doubles and stores the
    // values; may throw std::bad_alloc.
    void end_block() {
        for (std::vector<Pending> &list : pending_) {
            for (const Pending &p : list) {
                GenotypeColumn &g = genotype(p.col - d_.ncov - 2);
                if (g.compact) {
                    *bytes_held_ += (double)d_.nind * (sizeof(double) - 1);
                    if (limit_ > 0.0 && *bytes_held_ > limit_) throw std::bad_alloc();
                    g.values.assign(g.counts.begin(), g.counts.end());
                    std::vector<uint8_t>().swap(g.counts);
                    g.compact = false;
                }
                g.values[p.row] = p.value;
            }
            list.clear();
        }
    }

private:
    GenotypeColumn &genotype(int v) { return v < d_.ncv ? d_.cvs[v] : d_.rvs[v - d_.ncv]; }

    Dataset &d_;
    std::vector<std::vector<Pending>> pending_;
    double *bytes_held_;
    double limit_;
    std::vector<uint8_t *> bytes_;
    std::vector<double *> doubles_;
};

// The out-of-memory line for a store of the given size, with the limit it
// passes (when it does).
void memory_line(char *line, size_t size, int nind, int ncol, double bytes, double limit) {
    const int n = snprintf(line, size,
                           "not enough memory for the data columns: %d individuals x %d columns "
                           "(%s)",
                           nind, ncol, input_text::shown_bytes(bytes).c_str());
    if (limit > 0.0 && bytes > limit && n > 0 && (size_t)n < size)
        snprintf(line + n, size - n, ", more than this machine's memory (%s)",
                 input_text::shown_bytes(limit).c_str());
}

}  // namespace

void read_dataset_with(int nind, int ncov, int ncv, int nrv, Dataset *out,
                       const input_text::ScanOptions &options) {
    const int ncol = ncov + ncv + nrv + 2;
    const double limit =
        options.memory_limit > 0.0 ? options.memory_limit : input_text::physical_memory();
    // The store when every genotype column stays compact: what the data
    // set needs at least.  It grows when a genotype column turns into
    // doubles, and is refused whenever it would pass the machine's memory,
    // so that the kernel never has to end the run for want of memory.
    double bytes = (double)nind * ((double)(ncov + 1) * sizeof(double) + (double)ncv + nrv);
    char line[256];
    if (limit > 0.0 && bytes > limit) {
        memory_line(line, sizeof line, nind, ncol, bytes, limit);
        throw InputError(InputError::Kind::kNoMemory, line);
    }

    Dataset &d = *out;
    d = Dataset();
    try {
        input_text::InputFile file("readin.ped");
        // nind x ncol numbers take at least 2 x nind x ncol - 1 bytes.
        const int64_t numbers = (int64_t)nind * ncol;
        if (file.seekable() && numbers > 0 && file.size() < 2 * numbers - 1) {
            input_text::count_numbers(file, nind, ncol, options);
        }
        d.nind = nind;
        d.ncov = ncov;
        d.ncv = ncv;
        d.nrv = nrv;
        // The columns themselves are sized by the reading threads.
        d.covariates.resize(ncov);
        d.cvs.resize(ncv);
        d.rvs.resize(nrv);
        StoreSink sink(d, options.threads > 0 ? options.threads : 1, &bytes, limit);
        input_text::scan_numbers(file, nind, ncol, options, sink);
    } catch (const std::bad_alloc &) {
        d = Dataset();  // nothing of the data set is left behind
        memory_line(line, sizeof line, nind, ncol, bytes, limit);  // bytes: what was asked
        throw InputError(InputError::Kind::kNoMemory, line);
    } catch (const InputError &) {
        d = Dataset();
        throw;
    }
}

void read_dataset(int nind, int ncov, int ncv, int nrv, Dataset *out) {
    input_text::ScanOptions options;
    options.threads = read_threads();
    read_dataset_with(nind, ncov, ncv, nrv, out, options);
}

}  // namespace dornel
