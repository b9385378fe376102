// genotype_read_bench.cpp - CPU time per genotype of the genotype library's
// reading of a BCF (or a PLINK 1 fileset), against htslib's own decoding of
// the same file.
//
//   bench_genotype_read FILE PHENO NVARIANTS SET_SIZE [REPEATS]
//
// FILE is a BCF/VCF written by bench_gen_vcf (records at 1000 + 100 i on
// chromosome 1), or the PREFIX of a PLINK 1 fileset made from one; PHENO its
// phenotype table (trait, age, sex). The sets are the regions of SET_SIZE
// consecutive records, read in one pass (the file has no index) with
// read_sets. Printed, each the least CPU time of REPEATS runs (default 3) of
// this one thread, divided by records x samples:
//   htslib decode  bcf_read and bcf_unpack(BCF_UN_ALL) of every record (BCF only)
//   htslib GT      the same with bcf_get_genotypes into an int32 array (BCF only)
//   read           read_sets: every set's records with their ALT counts
//   read+classify  read_sets and classify_set of each set: classes and columns
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <functional>
#include <string>
#include <vector>

#include "genotypes.h"

namespace g = dornel::genotypes;

namespace {

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

bool ends_with(const std::string &text, const char *suffix) {
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The least CPU time of `repeats` calls.
double best_of(int repeats, const std::function<void()> &run) {
    double best = 1e300;
    for (int r = 0; r < repeats; r++) {
        const double t0 = cpu_seconds();
        run();
        const double t = cpu_seconds() - t0;
        if (t < best) best = t;
    }
    return best;
}

// Records and genotypes decoded by htslib alone; with_gt adds
// bcf_get_genotypes. Returns the number of records.
long long htslib_pass(const std::string &path, bool with_gt) {
    htsFile *fp = hts_open(path.c_str(), "r");
    bcf_hdr_t *hdr = fp ? bcf_hdr_read(fp) : nullptr;
    if (!hdr) {
        fprintf(stderr, "bench_genotype_read: cannot read %s\n", path.c_str());
        exit(1);
    }
    bcf1_t *rec = bcf_init();
    int32_t *gt = nullptr;
    int ngt = 0;
    long long records = 0, sum = 0;
    while (bcf_read(fp, hdr, rec) == 0) {
        bcf_unpack(rec, BCF_UN_ALL);
        if (with_gt) {
            const int n = bcf_get_genotypes(hdr, rec, &gt, &ngt);
            if (n > 0) sum += gt[n - 1];
        }
        records++;
    }
    if (sum == 42) fputc(' ', stderr);  // keeps the loop
    free(gt);
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    hts_close(fp);
    return records;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: bench_genotype_read FILE PHENO NVARIANTS SET_SIZE [REPEATS]\n");
        return 2;
    }
    const std::string file = argv[1], pheno = argv[2];
    const long long nvariants = atoll(argv[3]);
    const long long set_size = atoll(argv[4]);
    const int repeats = argc > 5 ? atoi(argv[5]) : 3;
    const bool plink =
        !(ends_with(file, ".bcf") || ends_with(file, ".vcf") || ends_with(file, ".vcf.gz"));
    try {
        g::Settings settings;
        std::vector<g::SetDef> sets;
        for (long long first = 0; first < nvariants; first += set_size) {
            g::SetDef set;
            set.chrom = "1";
            set.beg = 1000 + 100 * first;
            set.end = set.beg + 100 * set_size - 1;
            set.name = "S" + std::to_string(sets.size() + 1);
            set.origin = set.name;
            sets.push_back(set);
        }
        const g::PhenoTable table = g::read_pheno(pheno, "trait", {"age", "sex"});
        long long genotypes = 0;
        size_t nsamples = 0;
        auto run = [&](bool classify) {
            const auto source = plink ? g::open_bfile(file, settings) : g::open_vcf(file, settings);
            const g::SampleMatch samples =
                g::match_samples(source->sample_ids(), source->path(), table);
            nsamples = samples.candidates.size();
            std::vector<char> absent;
            g::ScanCounts counts;
            long long records = 0;
            source->read_sets(
                sets, samples.candidates, g::SetMode::Bed,
                [&](size_t, g::SetRecords set) {
                    records += (long long)set.records.size();
                    if (classify)
                        g::classify_set(std::move(set), samples.candidates.size(), 2, settings);
                },
                &absent, &counts);
            genotypes = records * (long long)samples.candidates.size();
        };
        printf("%s: %lld records, sets of %lld, %s\n", file.c_str(), nvariants, set_size,
               plink ? "PLINK 1 fileset" : "VCF/BCF");
        if (!plink) {
            long long records = 0;
            const double decode = best_of(repeats, [&] { records = htslib_pass(file, false); });
            const double gt = best_of(repeats, [&] { records = htslib_pass(file, true); });
            run(false);  // the sample count
            const double per = 1e9 / ((double)records * (double)nsamples);
            printf("  htslib decode   %8.2f ns/genotype\n", decode * per);
            printf("  htslib GT       %8.2f ns/genotype\n", gt * per);
        }
        const double read = best_of(repeats, [&] { run(false); });
        const double full = best_of(repeats, [&] { run(true); });
        printf("  read            %8.2f ns/genotype  (%lld genotypes of %zu samples)\n",
               1e9 * read / (double)genotypes, genotypes, nsamples);
        printf("  read+classify   %8.2f ns/genotype\n", 1e9 * full / (double)genotypes);
    } catch (const g::GenotypeError &error) {
        fprintf(stderr, "bench_genotype_read: %s\n", error.what());
        return 1;
    }
    return 0;
}
