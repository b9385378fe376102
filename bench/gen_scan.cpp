// Generates a gene scan of the shapes of the workflow's scan example, at any
// size, for bench/scan_bench.sh: NSETS genes over two chromosomes, each with
// 2-4 common variants (MAF 0.1-0.4), 6-14 rare ones (MAF 0.0015-0.004) and
// one of MAF 0.025 between the thresholds; one gene in five has 1 %
// missing genotypes.  The trait is null: 10 + 0.5 age + 0.8 sex + N(0, 1).
//   bench_gen_scan NSAMPLES NSETS DIR > FILE.vcf
// writes DIR/pheno.tsv (IID age sex trait), DIR/sets.txt (NAME CHROM POS
// IDS), DIR/genes.bed and the VCF on standard output (convert it with
// bcftools view -Ob).  Fixed seed: the same files every time.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

unsigned long long state = 0x9E3779B97F4A7C15ull;

unsigned long long next_bits() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

double uniform() { return (double)(next_bits() >> 11) * (1.0 / 9007199254740992.0); }

double normal() {
    const double u = uniform(), v = uniform();
    return sqrt(-2.0 * log(u > 0.0 ? u : 1e-300)) * cos(6.283185307179586 * v);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bench_gen_scan NSAMPLES NSETS DIR > FILE.vcf\n");
        return 2;
    }
    const int n = atoi(argv[1]);
    const int nsets = atoi(argv[2]);
    const std::string dir = argv[3];
    FILE *pheno = fopen((dir + "/pheno.tsv").c_str(), "w");
    FILE *sets = fopen((dir + "/sets.txt").c_str(), "w");
    FILE *bed = fopen((dir + "/genes.bed").c_str(), "w");
    if (n <= 0 || nsets <= 0 || !pheno || !sets || !bed) {
        fprintf(stderr, "bench_gen_scan: bad arguments\n");
        return 1;
    }
    fprintf(pheno, "IID\tage\tsex\ttrait\n");
    for (int s = 0; s < n; s++) {
        const double age = normal();
        const int sex = uniform() < 0.5;
        fprintf(pheno, "S%07d\t%.3f\t%d\t%.4f\n", s + 1, age, sex,
                10.0 + 0.5 * age + 0.8 * sex + normal());
    }
    fclose(pheno);

    static char out_buf[1 << 22];
    setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
    printf("##fileformat=VCFv4.2\n##contig=<ID=1,length=248956422>\n"
           "##contig=<ID=2,length=242193529>\n"
           "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT");
    for (int s = 0; s < n; s++) printf("\tS%07d", s + 1);
    putchar('\n');

    const char bases[] = "ACGT";
    const char *const text[4] = {"\t0/0", "\t0/1", "\t1/1", "\t./."};
    std::string line;
    std::vector<unsigned char> g(n);
    for (int k = 0; k < nsets; k++) {
        const int chrom = k < (nsets + 1) / 2 ? 1 : 2;
        const int within = chrom == 1 ? k : k - (nsets + 1) / 2;
        long long pos = 1000000LL + 100000LL * within;
        const int ncv = 2 + (int)(3 * uniform()), nrv = 6 + (int)(9 * uniform());
        // The variants of the gene in an order drawn at random.
        std::vector<int> kinds(ncv, 0);
        kinds.insert(kinds.end(), nrv, 1);
        kinds.push_back(2);
        for (size_t i = kinds.size() - 1; i > 0; i--)
            std::swap(kinds[i], kinds[(size_t)(uniform() * (double)(i + 1))]);
        const double missing = k % 5 == 1 ? 0.01 : 0.0;
        std::string ids;
        long long first = 0, last = 0;
        for (int kind : kinds) {
            pos += 200 + (long long)(2800 * uniform());
            const int ref = (int)(4 * uniform()) & 3;
            const int alt = (ref + 1 + (int)(3 * uniform())) & 3;
            const double maf = kind == 0   ? 0.1 + 0.3 * uniform()
                               : kind == 1 ? 0.0015 + 0.0025 * uniform()
                                           : 0.025;
            const double p0 = (1 - maf) * (1 - maf), p1 = p0 + 2 * maf * (1 - maf);
            bool carried = false;
            for (int s = 0; s < n; s++) {
                const double u = uniform();
                g[s] = missing > 0.0 && uniform() < missing ? 3 : u < p0 ? 0 : u < p1 ? 1 : 2;
                carried |= g[s] == 1 || g[s] == 2;
            }
            if (!carried) g[(size_t)(uniform() * n)] = 1;  // every variant has a carrier
            char head[160];
            snprintf(head, sizeof head, "%d\t%lld\t%d:%lld:%c:%c\t%c\t%c\t.\tPASS\t.\tGT", chrom,
                     pos, chrom, pos, bases[ref], bases[alt], bases[ref], bases[alt]);
            line = head;
            for (int s = 0; s < n; s++) line += text[g[s]];
            line += '\n';
            fwrite(line.data(), 1, line.size(), stdout);
            if (!ids.empty()) ids += ',';
            char id[64];
            snprintf(id, sizeof id, "%d:%lld:%c:%c", chrom, pos, bases[ref], bases[alt]);
            ids += id;
            if (first == 0) first = pos;
            last = pos;
        }
        fprintf(sets, "GENE%05d %d %lld %s\n", k + 1, chrom, first, ids.c_str());
        fprintf(bed, "%d\t%lld\t%lld\tGENE%05d\n", chrom, first - 1, last, k + 1);
    }
    fclose(sets);
    fclose(bed);
    return 0;
}
