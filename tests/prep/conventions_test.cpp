// Inputs as users bring them: compressed and damaged files, stale indexes,
// byte-order marks, missing-value codes, haploid calls, dosages, region
// texts, three-column BED files, symbolic alleles, and interrupted runs.
// Expected files are worked out by hand in the comments.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "prep_run.h"

using namespace prep_run;

namespace {

const char kHeader[] =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=chr2>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"Dosage\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\tS3\n";
const char kTable[] = "ID y\nS1 1\nS2 2\nS3 3\n";

std::string records(int n) {
    std::string text;
    for (int i = 1; i <= n; i++)
        text += "chr2\t" + std::to_string(100 * i) + "\tv" + std::to_string(i) +
                "\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n";
    return text;
}

void set_mtime(const std::string &file, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A bgzip file cut after its last data block (the end-of-file block lost)
// and an index older than its file are refused, for VCF and BCF alike.
TEST_F(PrepFolder, DamagedFileAndStaleIndexAreRefused) {
    write("pheno.txt", kTable);
    for (VcfForm form : {VcfForm::BgzfIndexed, VcfForm::BcfIndexed}) {
        SCOPED_TRACE(form_name(form));
        const std::string vcf = write_vcf("in", std::string(kHeader) + records(3), form);
        const std::string args =
            "--vcf " + vcf + " --pheno pheno.txt --trait y --region chr2 --force --out out";
        ASSERT_EQ(prep(args).status, 0);

        const std::string index = vcf + (form == VcfForm::BgzfIndexed ? ".tbi" : ".csi");
        set_mtime(path(index), 1000000000);
        set_mtime(path(vcf), 1000000001);
        PrepResult r = prep(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.last_err_line(),
                  "dornel-prep: " + vcf + ": the index " + index +
                      " is older than the file, so it may not match it; rebuild it with " +
                      (form == VcfForm::BgzfIndexed ? "tabix -f -p vcf " : "bcftools index -f ") +
                      vcf);

        // The 28-byte end-of-file block of BGZF is what the cut loses.
        const std::string whole = read(vcf);
        write(vcf, whole.substr(0, whole.size() - 28));
        remove(path(index).c_str());
        r = prep(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.last_err_line(),
                  "dornel-prep: " + vcf +
                      " is cut short: the bgzip end-of-file marker is missing (an interrupted "
                      "copy or write?); copy or write the file again");
    }
}

// A record on a chromosome the header does not declare stops the run on the
// indexed path as on the streamed one (htslib would take the index's names).
TEST_F(PrepFolder, UndeclaredChromosomeOneRuleForEveryPath) {
    write("pheno.txt", kTable);
    write("genes.bed", "chr2\t0\t1000\tG\n");
    const std::string text = std::string(kHeader) + records(2) +
                             "chr9\t50\tv9\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n";
    const struct {
        VcfForm form;
        std::string message;
    } cases[] = {
        {VcfForm::Text,
         "dornel-prep: in.vcf: the record at chr9:50 is on chromosome \"chr9\", which the header "
         "does not declare (no ##contig=<ID=chr9> line); add the contig lines with bcftools "
         "reheader"},
        {VcfForm::BgzfStreamed,
         "dornel-prep: in.vcf.gz: the record at chr9:50 is on chromosome \"chr9\", which the "
         "header does not declare (no ##contig=<ID=chr9> line); add the contig lines with "
         "bcftools reheader"},
        {VcfForm::BgzfIndexed,
         "dornel-prep: in.vcf.gz: the file has records on chromosome \"chr9\", which the header "
         "does not declare (no ##contig=<ID=chr9> line); add the contig lines with bcftools "
         "reheader"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(form_name(c.form));
        // Text: htslib cannot write BGZF/BCF for an undeclared contig, so bgzip the text.
        write("in.vcf", text);
        std::string vcf = "in.vcf";
        if (c.form != VcfForm::Text) {
            vcf = "in.vcf.gz";
            ASSERT_EQ(system(("cd '" + dir_ + "' && bgzip -f -c in.vcf > in.vcf.gz && rm -f " +
                              "in.vcf.gz.tbi")
                                 .c_str()),
                      0);
            if (c.form == VcfForm::BgzfIndexed) {
                ASSERT_EQ(tbx_index_build(path(vcf).c_str(), 0, &tbx_conf_vcf), 0);
            }
        }
        const PrepResult r =
            prep("--vcf " + vcf + " --pheno pheno.txt --trait y --regions genes.bed --out out");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.last_err_line(), c.message);
        EXPECT_FALSE(exists(path("out")));
    }
}

// A table with a byte-order mark, gzip-compressed, with -9 declared missing:
// S2's -9 and S3's "NA" leave S1 alone (readin.ped "1 1 ...").
TEST_F(PrepFolder, CompressedTableWithMarkAndMissingCode) {
    write("in.vcf", std::string(kHeader) + records(1));
    write("pheno.txt", "\xef\xbb\xbfID\ty\tage\r\nS1\t1\t30\r\nS2\t-9\t40\r\nS3\t3\tNA\r\n");
    ASSERT_EQ(system(("cd '" + dir_ + "' && gzip -f pheno.txt").c_str()), 0);
    const std::string args = "--vcf in.vcf --pheno pheno.txt.gz --trait y --covar age --region "
                             "chr2:1-1000 --cv-maf 0.5 --out out ";
    PrepResult r = prep(args + "--missing-code -9");
    ASSERT_EQ(r.status, 0) << r.err;
    // S1 is 0/1: the count of G is 1.
    EXPECT_EQ(read("out/readin.ped"), "1 30 1 1\n");
    // -9.0 is the code -9 by value; a text code is matched as text.
    write("pheno.txt", "ID y age\nS1 1 30\nS2 -9.0 40\nS3 3 miss\n");
    r = prep(args + "--force --missing-code miss,-9");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("out/readin.ped"), "1 30 1 1\n");
}

// Haploid calls: --haploid 0/1 counts one allele per call, 0/2 a homozygous
// diploid call. S1 "1", S2 "0/1", S3 "0":
//   0/1: alleles 1 + 2 + 1 = 4, ALT copies 2: f = 0.5, not above 0.5, so G
//        is counted: S1 1, S2 1, S3 0; MAF 0.5.
//   0/2: alleles 6, ALT copies 2 + 1 = 3: G counted, S1 2, S2 1, S3 0; MAF 0.5.
// A second record, S1 "1", S2 "1/1", S3 "1": 0/1 gives 4 ALT of 4 alleles,
// monomorphic (the REF counted, MAF 0); and S1 "0", S2 "1/1", S3 "1": 3 of 4, A counted: 1, 0, 0,
// MAF 0.25.
TEST_F(PrepFolder, HaploidCallsCountedByTheRule) {
    write("in.vcf", std::string(kHeader) +
                        "chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t1\t0/1\t0\n"
                        "chr2\t200\tv2\tA\tG\t.\t.\t.\tGT\t1\t1/1\t1\n"
                        "chr2\t300\tv3\tA\tG\t.\t.\t.\tGT\t0\t1/1\t1\n");
    write("pheno.txt", kTable);
    const std::string args = "--vcf in.vcf --pheno pheno.txt --trait y --region chr2 "
                             "--cv-maf 0.2 --force --out out ";
    PrepResult r = prep(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("out/readin.ped"), "1 1 1 1\n2 2 1 0\n3 3 0 0\n");
    EXPECT_NE(read("out/variants.tsv").find("excluded\t.\tv2\tchr2\t200\tA\tG\tA\t0\t0\t0\tmonomorphic\n"),
              std::string::npos);
    EXPECT_NE(read("out/variants.tsv").find("CV\t2\tv3\tchr2\t300\tA\tG\tA\t0.25\t1\t0"),
              std::string::npos);
    r = prep(args + "--haploid 0/2");
    ASSERT_EQ(r.status, 0) << r.err;
    // 0/2: v2 all ALT (monomorphic); v3: S1 0, S2 2, S3 2 of 6: A counted, 2 0 0.
    EXPECT_EQ(read("out/readin.ped"), "1 1 2 2\n2 2 1 0\n3 3 0 0\n");
}

// --dosage DS: the DS values, a missing DS missing (a CV's fill: the mean).
//   v1: DS 0.9, ., 0.2: ALT sum 1.1 over 2 called (4 alleles): MAF 0.275,
//       G counted; S2 gets the mean 1.1 / 2 = 0.55.
//   v2: DS 1.7, 1.9, 2: sum 5.6 of 6: A counted: 2 - DS = 0.3, 0.1, 0;
//       MAF 0.4 / 6 = 0.0666...: an RV at --rv-maf 0.1.
// The GT of the same records would give other columns (0/0 for S1 at v1).
TEST_F(PrepFolder, DosageReadInsteadOfGenotype) {
    write("in.vcf", std::string(kHeader) +
                        "chr2\t100\tv1\tA\tG\t.\t.\t.\tGT:DS\t0/0:0.9\t0/1:.\t0/0:0.2\n"
                        "chr2\t200\tv2\tA\tG\t.\t.\t.\tGT:DS\t1/1:1.7\t1/1:1.9\t1/1:2\n");
    write("pheno.txt", kTable);
    const PrepResult r = prep("--vcf in.vcf --pheno pheno.txt --trait y --region chr2 "
                              "--cv-maf 0.2 --rv-maf 0.1 --dosage DS --out out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("out/readin.par"), "3 0 1 1\n");
    EXPECT_EQ(read("out/readin.ped"), "1 1 0.9 0.3\n2 2 0.55 0.1\n3 3 0.2 0\n");
}

// Region texts as other tools write them, with thousands separators; a
// three-column BED gets names from its coordinates (1-based); symbolic and
// '*' alleles are excluded with their reason.
TEST_F(PrepFolder, RegionFormsAndCoordinateNames) {
    write("in.vcf", std::string(kHeader) + records(3) +
                        "chr2\t1200\tsv\tA\t<DEL>\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
                        "chr2\t1300\tsp\tA\t*\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n");
    write("pheno.txt", kTable);
    const std::string args = "--vcf in.vcf --pheno pheno.txt --trait y --force --out out ";
    const struct {
        const char *region;
        const char *par;  // N covariates CVs RVs: v1..v3 are CVs
    } regions[] = {{"chr2", "3 0 3 0\n"},          {"chr2:200", "3 0 1 0\n"},
                   {"chr2:1,00-300", nullptr},     {"chr2:150-1,000", "3 0 2 0\n"},
                   {"chr2:200-", "3 0 2 0\n"}};
    for (const auto &c : regions) {
        SCOPED_TRACE(c.region);
        const PrepResult r = prep(args + "--region " + c.region);
        if (!c.par) {
            EXPECT_EQ(r.status, 1);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("out/readin.par"), c.par);
    }
    const std::string variants = read("out/variants.tsv");
    EXPECT_NE(variants.find("excluded\t.\tsv\tchr2\t1200\tA\t<DEL>\t.\t.\t0\t0\tsymbolic ALT "
                            "allele\n"),
              std::string::npos)
        << variants;
    EXPECT_NE(variants.find("excluded\t.\tsp\tchr2\t1300\tA\t*\t.\t.\t0\t0\tALT * (an "
                            "overlapping deletion)\n"),
              std::string::npos)
        << variants;

    write("genes.bed", "browser position chr2\nchr2\t99\t200\nchr2\t250\t300\tG\n");
    const PrepResult r = prep(args.substr(0, args.size() - 4) + "sets --regions genes.bed");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("sets/sets.tsv").find("\nchr2_100_200\t3\t0\t2\t0\t"),
              std::string("SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND").size());
    EXPECT_EQ(read("sets/chr2_100_200/readin.par"), "3 0 2 0\n");
}

// SIGTERM and SIGINT end the run with 128 + N and keep no output. The VCF
// is a FIFO, so the run is waiting for its next record when the signal comes
// (htslib reads a pipe in large blocks: the records fill a few of them).
TEST_F(PrepFolder, InterruptedRunExitsWithTheSignal) {
    write("pheno.txt", kTable);
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        remove(path("in.vcf").c_str());
        ASSERT_EQ(mkfifo(path("in.vcf").c_str(), 0600), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(99);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            execl(DORNEL_PREP, DORNEL_PREP, "--vcf", "in.vcf", "--pheno", "pheno.txt", "--trait",
                  "y", "--region", "chr2", "--out", "out", (char *)nullptr);
            _exit(98);
        }
        const int fifo = open(path("in.vcf").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        const std::string first = std::string(kHeader) + records(20000);
        ASSERT_EQ(::write(fifo, first.data(), first.size()), (ssize_t)first.size());
        usleep(700 * 1000);
        ASSERT_EQ(kill(child, signal_number), 0);
        const std::string rest = "chr2\t9000000\tv9\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n";
        ASSERT_EQ(::write(fifo, rest.data(), rest.size()), (ssize_t)rest.size());
        close(fifo);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        EXPECT_EQ(read("stderr.txt"), "dornel-prep: interrupted by signal " +
                                          std::to_string(signal_number) + " (" +
                                          strsignal(signal_number) +
                                          "); no output was kept\n");
        EXPECT_FALSE(exists(path("out")));
    }
}

}  // namespace
