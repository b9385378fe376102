// Bad input and bad command lines: each gets its own message (the last line
// of standard error, compared whole), exit status 1 for input and 2 for
// usage, and no output folder content is left behind.
#include <string>
#include <vector>

#include "prep_run.h"

using namespace prep_run;

namespace {

const char kHeader[] =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=chr2>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
const char kColumns[] = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\tS3\n";
const char kRecords[] =
    "chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
    "chr2\t200\tv2\tC\tT\t.\t.\t.\tGT\t0/0\t0/1\t0/0\n";
const char kTable[] = "ID y age\nS1 1 30\nS2 2 40\nS3 3 50\n";
const char kArgs[] = "--vcf in.vcf --pheno pheno.txt --trait y --out out ";

struct ErrorCase {
    const char *name;
    std::string vcf;      // in.vcf ("" : not written)
    std::string table;    // pheno.txt ("" : not written)
    std::string extra;    // a further input file, written as extra.txt when not empty
    std::string args;     // the whole command line
    int status;
    std::string message;  // the last line of standard error
};

std::string vcf_with(const std::string &records) {
    return std::string(kHeader) + kColumns + records;
}

TEST_F(PrepFolder, EveryErrorHasItsMessage) {
    const std::string good = vcf_with(kRecords);
    const std::string region = std::string(kArgs) + "--region chr2:1-1000";
    const ErrorCase cases[] = {
        {"missing VCF", "", kTable, "", region, 1,
         "dornel-prep: cannot open the VCF in.vcf: No such file or directory"},
        {"missing table", good, "", "", region, 1,
         "dornel-prep: cannot open the phenotype table pheno.txt: No such file or directory"},
        {"missing set list", good, kTable, "", std::string(kArgs) + "--set-list nope.txt", 1,
         "dornel-prep: cannot open the set list nope.txt: No such file or directory"},
        {"missing BED file", good, kTable, "", std::string(kArgs) + "--regions nope.bed", 1,
         "dornel-prep: cannot open the BED file nope.bed: No such file or directory"},
        {"not a VCF", "just some text\n", kTable, "", region, 1,
         "dornel-prep: in.vcf is not a VCF or BCF file"},
        {"VCF without GT",
         "##fileformat=VCFv4.2\n##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n" +
             std::string(kColumns) + "chr2\t100\tv1\tA\tG\t.\t.\t.\tDP\t3\t4\t5\n",
         kTable, "", region, 1,
         "dornel-prep: in.vcf: no GT field: the header declares no FORMAT/GT, so the file holds "
         "no genotypes"},
        {"trait not in the header", good, kTable, "",
         "--vcf in.vcf --pheno pheno.txt --trait bmi --out out --region chr2:1-1000", 1,
         "dornel-prep: pheno.txt: no column \"bmi\" in the header; the columns are: ID, y, age"},
        {"covariate not in the header", good, kTable, "", region + " --covar age,sex", 1,
         "dornel-prep: pheno.txt: no column \"sex\" in the header; the columns are: ID, y, age"},
        {"non-numeric trait", good, "ID y age\nS1 1 30\nS2 2.5kg 40\n", "", region, 1,
         "dornel-prep: pheno.txt: line 3, column 2 (y): \"2.5kg\" is not a number"},
        {"non-numeric covariate", good, "ID\ty\tage\nS1\t1\t30\nS2\t2\t40\nS3\t3\tinf\n", "",
         region + " --covar age", 1,
         "dornel-prep: pheno.txt: line 4, column 3 (age): \"inf\" is not a number"},
        {"short table row", good, "ID y age\nS1 1 30\nS2 2\n", "", region, 1,
         "dornel-prep: pheno.txt: line 3: 2 columns, but the header has 3"},
        {"no sample in common", good, "ID y\nP1 1\nP2 2\n", "", region, 1,
         "dornel-prep: no sample in common: in.vcf has 3 samples (for example \"S1\"), "
         "pheno.txt has 2 (for example \"P1\")"},
        {"duplicate sample ID in the table", good, "ID y\nS1 1\nS2 2\nS1 3\n", "", region, 1,
         "dornel-prep: pheno.txt: line 4: duplicate sample ID \"S1\" (first on line 2)"},
        {"duplicate sample ID in the VCF",
         std::string(kHeader) +
             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\tS1\n" + kRecords,
         kTable, "", region, 1,
         "dornel-prep: in.vcf: duplicate sample ID \"S1\" in the header (columns 10 and 12)"},
        {"sample ID with a control character", good, "ID y\nS1 1\nS\x01" "2 2\n", "", region, 1,
         "dornel-prep: pheno.txt: line 3: sample ID \"S\\x012\" holds a control character"},
        {"region without a range", good, kTable, "", std::string(kArgs) + "--region chr2:100",
         1,
         "dornel-prep: --region \"chr2:100\" is malformed; expected CHR:START-END, for example "
         "chr2:100-2000"},
        {"region with a letter", good, kTable, "", std::string(kArgs) + "--region chr2:1x-5", 1,
         "dornel-prep: --region \"chr2:1x-5\" is malformed; expected CHR:START-END, for "
         "example chr2:100-2000"},
        {"region without a chromosome", good, kTable, "", std::string(kArgs) + "--region :1-5",
         1,
         "dornel-prep: --region \":1-5\" is malformed; expected CHR:START-END, for example "
         "chr2:100-2000"},
        {"region ending before it starts", good, kTable, "",
         std::string(kArgs) + "--region chr2:500-100", 1,
         "dornel-prep: --region \"chr2:500-100\": START must be at least 1 and END at least "
         "START"},
        {"region from 0", good, kTable, "", std::string(kArgs) + "--region chr2:0-100", 1,
         "dornel-prep: --region \"chr2:0-100\": START must be at least 1 and END at least START"},
        {"chromosome named without chr", good, kTable, "", std::string(kArgs) + "--region 2:1-500",
         1,
         "dornel-prep: --region 2:1-500: chromosome \"2\" does not occur in in.vcf; did you mean "
         "\"chr2\"?"},
        {"chromosome named with chr",
         "##fileformat=VCFv4.2\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"GT\">\n" +
             std::string(kColumns) + "2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n",
         kTable, "", std::string(kArgs) + "--region chr2:1-500", 1,
         "dornel-prep: --region chr2:1-500: chromosome \"chr2\" does not occur in in.vcf; did "
         "you mean \"2\"?"},
        {"chromosome not in the file", good, kTable, "", std::string(kArgs) + "--region X:1-500",
         1, "dornel-prep: --region X:1-500: chromosome \"X\" does not occur in in.vcf (it has chr2)"},
        {"region without records", good, kTable, "", std::string(kArgs) + "--region chr2:300-400",
         1, "dornel-prep: --region chr2:300-400: no record in the region (empty set)"},
        {"set listing no ID", good, kTable, "G1 chr2 100 v1\nG2 chr2 200\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 2: set \"G2\" is empty: it lists no variant ID"},
        {"set listing only commas", good, kTable, "G1 chr2 100 ,,\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set \"G1\" is empty: it lists no variant ID"},
        {"set name used twice", good, kTable, "G1 chr2 100 v1\nG1 chr2 200 v2\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 2: set name \"G1\" is already used (extra.txt: line 1)"},
        {"set name ..", good, kTable, "chr2\t0\t100\t..\n",
         std::string(kArgs) + "--regions extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \"..\" starts with '.'; a set name becomes a "
         "folder name of its own"},
        {"set name with a slash", good, kTable, "chr2\t0\t100\t../../etc\n",
         std::string(kArgs) + "--regions extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \"../../etc\" starts with '.'; a set name "
         "becomes a folder name of its own"},
        {"set name with a slash inside", good, kTable, "a/b chr2 100 v1\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \"a/b\" holds '/'; a set name becomes a folder "
         "name of its own"},
        {"set name with a control character", good, kTable, "chr2\t0\t100\tg\x1b[1m\n",
         std::string(kArgs) + "--regions extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \"g\\x1b[1m\" holds a control character; a "
         "set name becomes a folder name of its own"},
        {"BED region without a name", good, kTable, "chr2\t0\t100\n",
         std::string(kArgs) + "--regions extra.txt", 1,
         "dornel-prep: extra.txt: line 1: no name column; each region needs a name for its "
         "folder"},
        {"BED region ending at its start", good, kTable, "chr2\t100\t100\tG\n",
         std::string(kArgs) + "--regions extra.txt", 1,
         "dornel-prep: extra.txt: line 1: end 100 is not after start 100"},
        {"unsorted file", vcf_with("chr2\t200\tv2\tC\tT\t.\t.\t.\tGT\t0/0\t0/1\t0/0\n"
                                   "chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"),
         kTable, "", region, 1,
         "dornel-prep: in.vcf is not sorted: chr2:100 follows chr2:200; sort it with bcftools "
         "sort"},
        {"chromosome in two blocks",
         vcf_with("chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
                  "chr3\t100\tv3\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
                  "chr2\t200\tv2\tC\tT\t.\t.\t.\tGT\t0/0\t0/1\t0/0\n"),
         kTable, "G chr2 1 v1,v2\n", std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: in.vcf is not sorted: the records of chr2 are not together (chr2:200 "
         "follows chr3); sort it with bcftools sort"},
        {"haploid genotype",
         vcf_with("chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t1\t1/1\n"), kTable, "", region, 1,
         "dornel-prep: in.vcf: chr2:100, sample S2: the GT is not diploid; only diploid "
         "genotypes can be counted"},
        {"frequency out of range", good, kTable, "", region + " --cv-maf 0.6", 1,
         "dornel-prep: --cv-maf: \"0.6\" is not a frequency above 0 and at most 0.5"},
        {"rare threshold above common", good, kTable, "", region + " --rv-maf 0.2", 1,
         "dornel-prep: --rv-maf 0.2 is above --cv-maf 0.05; a rare variant cannot be commoner "
         "than a common one"},
        {"unknown missing mode", good, kTable, "", region + " --missing zero", 1,
         "dornel-prep: --missing: \"zero\" is neither impute nor drop"},
        // Usage errors: one line, then the usage line.
        {"unknown option", good, kTable, "", region + " --maf 0.1", 2,
         "                   [--cv-maf X] [--rv-maf X] [--missing impute|drop] [--force] --out "
         "DIR"},
        {"missing value", good, kTable, "", region + " --covar", 2,
         "                   [--cv-maf X] [--rv-maf X] [--missing impute|drop] [--force] --out "
         "DIR"},
        {"two kinds of sets", good, kTable, "G1 chr2 100 v1\n",
         region + " --set-list extra.txt", 2,
         "                   [--cv-maf X] [--rv-maf X] [--missing impute|drop] [--force] --out "
         "DIR"},
        {"no --out", good, kTable, "",
         "--vcf in.vcf --pheno pheno.txt --trait y --region chr2:1-500", 2,
         "                   [--cv-maf X] [--rv-maf X] [--missing impute|drop] [--force] --out "
         "DIR"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : {"in.vcf", "pheno.txt", "extra.txt"}) remove(path(name).c_str());
        ASSERT_EQ(system(("rm -rf '" + path("out") + "'").c_str()), 0);
        if (!c.vcf.empty()) write("in.vcf", c.vcf);
        if (!c.table.empty()) write("pheno.txt", c.table);
        if (!c.extra.empty()) write("extra.txt", c.extra);
        const PrepResult r = prep(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.last_err_line(), c.message) << r.err;
        EXPECT_EQ(r.out, "");
        // Nothing is left behind: not even the output folder.
        EXPECT_FALSE(exists(path("out"))) << "out holds files after: " << c.name;
    }
}

// The usage errors say what was wrong on the line before the usage.
TEST_F(PrepFolder, UsageErrorsNameTheOption) {
    const struct {
        const char *args, *line;
    } cases[] = {
        {"--vcf a --maf 0.1", "dornel-prep: unknown option --maf"},
        {"--vcf", "dornel-prep: option --vcf needs a value"},
        {"--vcf a --vcf b", "dornel-prep: --vcf is given twice"},
        {"--vcf a --pheno p --trait t --out o", "dornel-prep: exactly one of --region, "
                                                "--set-list and --regions is required"},
        {"--vcf a --pheno p --out o --region 1:1-2", "dornel-prep: --trait is required"},
        {"--vcf a --pheno p --trait t --out o --region 1:1-2 extra",
         "dornel-prep: unexpected argument extra"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const PrepResult r = prep(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line);
        EXPECT_NE(r.err.find("\nUsage: dornel-prep --vcf FILE"), std::string::npos) << r.err;
    }
}

TEST_F(PrepFolder, HelpAndVersionReadNoFile) {
    PrepResult r = prep("--help --vcf missing.vcf");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: dornel-prep --vcf FILE --pheno FILE --trait NAME", 0), 0u);
    EXPECT_NE(r.out.find("--missing MODE"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(prep("-h").out, r.out);
    r = prep("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "dornel-prep " DORNEL_VERSION "\n");
}

// An output folder holding a readin.ped is kept unless --force is given.
TEST_F(PrepFolder, ExistingInputNeedsForce) {
    write("in.vcf", vcf_with(kRecords));
    write("pheno.txt", kTable);
    const std::string args = std::string(kArgs) + "--region chr2:1-1000";
    ASSERT_EQ(prep(args).status, 0);
    write("out/readin.ped", "old\n");
    PrepResult r = prep(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.last_err_line(),
              "dornel-prep: out already holds a readin.ped; use --force to overwrite it");
    EXPECT_EQ(read("out/readin.ped"), "old\n");
    r = prep(args + " --force");
    EXPECT_EQ(r.status, 0) << r.err;
    // S1..S3 with v1 (ALT 3/6 = 0.5) and v2 (1/6): both CVs at the default
    // --cv-maf 0.05.
    EXPECT_EQ(read("out/readin.ped"), "1 1 1 0\n2 2 0 1\n3 3 2 0\n");

    write("genes.bed", "chr2\t0\t150\tG1\nchr2\t150\t250\tG2\n");
    mkdir(path("sets").c_str(), 0777);
    mkdir(path("sets/G2").c_str(), 0777);
    write("sets/G2/readin.ped", "old\n");
    r = prep(std::string("--vcf in.vcf --pheno pheno.txt --trait y --out sets --regions genes.bed"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.last_err_line(),
              "dornel-prep: sets/G2 already holds a readin.ped; use --force to overwrite it");
    EXPECT_FALSE(exists(path("sets/G1")));
}

// A failure in a later set leaves nothing of the sets written before it.
TEST_F(PrepFolder, LateFailureLeavesNoSet) {
    write("in.vcf", vcf_with("chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
                             "chr2\t900\tv9\tA\tG\t.\t.\t.\tGT\t0/1\t1\t1/1\n"));
    write("pheno.txt", kTable);
    write("genes.bed", "chr2\t0\t150\tG1\nchr2\t800\t1000\tG2\n");
    mkdir(path("sets").c_str(), 0777);
    const PrepResult r =
        prep("--vcf in.vcf --pheno pheno.txt --trait y --out sets --regions genes.bed");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.last_err_line(),
              "dornel-prep: in.vcf: chr2:900, sample S2: the GT is not diploid; only diploid "
              "genotypes can be counted");
    EXPECT_EQ(folder_entries(path("sets")), std::vector<std::string>{});
}

}  // namespace
