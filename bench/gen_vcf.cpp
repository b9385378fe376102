// Generates a VCF with NSAMPLES samples and NVARIANTS biallelic records on
// chromosome 1 (positions 1000, 1100, ...) and the matching phenotype table,
// for the dornel-prep speed benchmark (bench/prep_speed.sh).
//   bench_gen_vcf NSAMPLES NVARIANTS PHENO_FILE > FILE.vcf
// ALT frequencies are drawn skewed towards rare variants (p = 0.5 u^3), and
// one genotype in 500 is missing. Fixed seed: the same files every time.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

unsigned long long state = 0x9E3779B97F4A7C15ull;

double uniform() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (double)(state >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bench_gen_vcf NSAMPLES NVARIANTS PHENO_FILE > FILE.vcf\n");
        return 2;
    }
    const int nsamples = atoi(argv[1]);
    const int nvariants = atoi(argv[2]);
    FILE *pheno = fopen(argv[3], "w");
    if (nsamples <= 0 || nvariants <= 0 || !pheno) {
        fprintf(stderr, "bench_gen_vcf: bad arguments\n");
        return 1;
    }
    fprintf(pheno, "IID\ttrait\tage\tsex\n");
    for (int s = 0; s < nsamples; s++)
        fprintf(pheno, "S%06d\t%.4f\t%d\t%d\n", s + 1, 20.0 + 5.0 * uniform(),
                20 + (int)(50 * uniform()), 1 + (uniform() < 0.5));
    fclose(pheno);

    static char out_buf[1 << 20];
    setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
    printf("##fileformat=VCFv4.2\n##contig=<ID=1,length=248956422>\n"
           "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT");
    for (int s = 0; s < nsamples; s++) printf("\tS%06d", s + 1);
    putchar('\n');
    const char bases[] = "ACGT";
    std::string line;
    for (int v = 0; v < nvariants; v++) {
        const double u = uniform();
        const double p = 0.5 * u * u * u;
        const int ref = (int)(4 * uniform()) & 3;
        const int alt = (ref + 1 + (int)(3 * uniform()) % 3) & 3;
        char head[128];
        snprintf(head, sizeof head, "1\t%d\tv%d\t%c\t%c\t.\tPASS\t.\tGT", 1000 + 100 * v, v + 1,
                 bases[ref], bases[alt]);
        line = head;
        for (int s = 0; s < nsamples; s++) {
            if (uniform() < 0.002) {
                line += "\t./.";
                continue;
            }
            line += '\t';
            line += uniform() < p ? '1' : '0';
            line += '/';
            line += uniform() < p ? '1' : '0';
        }
        line += '\n';
        fwrite(line.data(), 1, line.size(), stdout);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
