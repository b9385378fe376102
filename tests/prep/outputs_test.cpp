// The files dornel-prep writes for small fixtures, against files worked out
// by hand from the genotypes (the working is in the comments), for every way
// the VCF can be stored and every form of the phenotype table.
#include <string>
#include <vector>

#include "prep_run.h"

using namespace prep_run;

namespace {

// Seven samples in VCF order A..G. With the table below, A, B, C and E are
// analysed; D lacks the covariate age, F the trait, G a table row.
const char kCohortVcf[] =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=1>\n"
    "##contig=<ID=2>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB\tC\tD\tE\tF\tG\n"
    "1\t100\trs100\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\t1/1\t0/1\t./.\t1/1\n"
    "1\t200\trs200\tC\tT\t.\t.\t.\tGT\t1/1\t1/1\t0/1\t0/0\t1/1\t0/0\t0/0\n"
    "1\t300\trs300\tG\tA,T\t.\t.\t.\tGT\t0/1\t0/2\t0/0\t0/0\t1/2\t0/0\t0/0\n"
    "1\t400\t.\tT\tC\t.\t.\t.\tGT\t0/0\t0/0\t0/0\t0/1\t0/0\t1/1\t0/0\n"
    "1\t500\trs500\tA\tC\t.\t.\t.\tGT\t0/1\t0/1\t0/0\t0/0\t0/0\t0/0\t0/0\n"
    "1\t600\trs600\tG\tT\t.\t.\t.\tGT\t./.\t0/1\t0/1\t0/0\t0/0\t1/1\t0/0\n"
    "1\t600\trs601\tG\tA\t.\t.\t.\tGT\t0/0\t./1\t0/0\t0/0\t0/1\t0/0\t0/0\n"
    "1\t700\trs700\tC\tG\t.\t.\t.\tGT\t1|1\t1|1\t1|0\t0|0\t.|.\t1|1\t1|1\n"
    "1\t800\trs800\tA\tG\t.\t.\t.\tGT\t1/1\t0/0\t1/1\t0/0\t0/1\t0/0\t0/0\n"
    "1\t900\trs900\tA\tG\t.\t.\t.\tGT\t./.\t./.\t./.\t0/1\t./.\t0/0\t0/0\n"
    "1\t1000\trs1000\tA\tG\t.\t.\t.\tGT\t0/1\t0/1\t0/1\t0/1\t0/1\t0/1\t0/1\n"
    "2\t50\trs2050\tC\tT\t.\t.\t.\tGT\t0/1\t0/0\t0/0\t0/0\t0/0\t0/0\t0/0\n";

// FID IID table in another order than the VCF, with X, which the VCF lacks.
const char kCohortTable[] =
    "FID IID y age sex\n"
    "f5 E 2.50 41 1\n"
    "f3 C 1e3 0.1 2\n"
    "fx X 7 30 1\n"
    "f1 A -3.25e-2 52 2\n"
    "f4 D 4 . 1\n"
    "f2 B 0.1 1e-7 1\n"
    "f6 F NA 60 2\n";

const char kCohortArgs[] =
    "--vcf %s --pheno pheno.txt --trait y --covar age,sex --region 1:100-900 "
    "--cv-maf 0.3 --rv-maf 0.2 --out out";

// Over A, B, C, E (8 alleles when all are called), with CV: MAF >= 0.3 and
// RV: MAF < 0.2:
//   rs100  A1 B0 C2 E1: 4/8 = 0.5, ALT counted (f = 0.5 is not above 0.5)    CV 1
//   rs200  A2 B2 C1 E2: f = 7/8, REF counted, MAF 1/8; values 0 0 1 0        RV 1
//   rs300  two ALT alleles                                                    excluded
//   400    no ALT allele among the analysed                                   monomorphic
//   rs500  2/8 = 0.25, between the thresholds                                 excluded
//   rs600  A missing, B1 C1 E0: 2/6 = 1/3; A gets the mean 2/3                CV 2
//   rs601  B "./1" is missing, E1: 1/6; B gets 0 (not a carrier)              RV 2
//   rs700  E missing, A2 B2 C1: 5/6 ALT, REF counted, 1/6; values 0 0 1 0     RV 3
//   rs800  A2 B0 C2 E1: 5/8 ALT, REF counted, MAF 3/8; values 0 2 0 1         CV 3
//   rs900  no analysed sample called                                          excluded
// Doubles: 2/3 = 0.6666666666666666, 1/3 = 0.3333333333333333,
// 1/6 = 0.16666666666666666 (shortest round-trip texts, from Python's repr).
const char kCohortPar[] = "4 2 3 3\n";
// Row: sample index, age, sex, y, CV 1-3, RV 1-3. Table texts: -3.25e-2 reads
// as -0.0325, 1e-7 as 1e-07, 1e3 as 1000, 2.50 as 2.5.
const char kCohortPed[] =
    "1 52 2 -0.0325 1 0.6666666666666666 0 0 0 0\n"
    "2 1e-07 1 0.1 0 1 2 0 0 0\n"
    "3 0.1 2 1000 2 1 0 1 0 1\n"
    "5 41 1 2.5 1 0 1 0 1 0\n";
const char kCohortVariants[] =
    "KIND\tINDEX\tID\tCHROM\tPOS\tREF\tALT\tCOUNTED\tMAF\tCARRIERS\tMISSING\tREASON\n"
    "CV\t1\trs100\t1\t100\tA\tG\tG\t0.5\t3\t0\t.\n"
    "RV\t1\trs200\t1\t200\tC\tT\tC\t0.125\t1\t0\t.\n"
    "excluded\t.\trs300\t1\t300\tG\tA,T\t.\t.\t.\t.\tmulti-allelic\n"
    "excluded\t.\t.\t1\t400\tT\tC\tC\t0\t0\t0\tmonomorphic\n"
    "excluded\t.\trs500\t1\t500\tA\tC\tC\t0.25\t2\t0\tMAF between --rv-maf and --cv-maf\n"
    "CV\t2\trs600\t1\t600\tG\tT\tT\t0.3333333333333333\t2\t1\t.\n"
    "RV\t2\trs601\t1\t600\tG\tA\tA\t0.16666666666666666\t1\t1\t.\n"
    "RV\t3\trs700\t1\t700\tC\tG\tC\t0.16666666666666666\t1\t1\t.\n"
    "CV\t3\trs800\t1\t800\tA\tG\tA\t0.375\t2\t0\t.\n"
    "excluded\t.\trs900\t1\t900\tA\tG\t.\t.\t0\t4\tno called genotype\n";
const char kCohortSamples[] =
    "INDEX\tID\tSTATUS\n"
    "1\tA\tanalysed\n"
    "2\tB\tanalysed\n"
    "3\tC\tanalysed\n"
    "4\tD\tmissing covariate age\n"
    "5\tE\tanalysed\n"
    "6\tF\tmissing trait\n"
    "7\tG\tnot in the table\n";

std::string format_args(const char *pattern, const std::string &vcf) {
    char buf[512];
    snprintf(buf, sizeof buf, pattern, vcf.c_str());
    return buf;
}

class CohortForms : public PrepFolder, public testing::WithParamInterface<VcfForm> {};

// Streamed text, bgzipped and BCF files, with and without an index, give the
// same four files; the indexed ones are read by index query.
TEST_P(CohortForms, RegionGivesTheWorkedFiles) {
    const std::string vcf = write_vcf("cohort", kCohortVcf, GetParam());
    write("pheno.txt", kCohortTable);
    const PrepResult r = prep(format_args(kCohortArgs, vcf));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("out/readin.par"), kCohortPar);
    EXPECT_EQ(read("out/readin.ped"), kCohortPed);
    EXPECT_EQ(read("out/variants.tsv"), kCohortVariants);
    EXPECT_EQ(read("out/samples.tsv"), kCohortSamples);
    EXPECT_EQ(r.err.find("by index queries") != std::string::npos, form_indexed(GetParam()))
        << r.err;
    EXPECT_NE(r.err.find("skipped 1 records with more than one ALT allele"), std::string::npos)
        << r.err;
    // Only the four files: the staging folder is gone.
    std::vector<std::string> entries = folder_entries(path("out"));
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"inputs.sha256", "readin.par", "readin.ped", "samples.tsv",
                                                 "variants.tsv"}));
}

INSTANTIATE_TEST_SUITE_P(Forms, CohortForms,
                         testing::Values(VcfForm::Text, VcfForm::BgzfIndexed,
                                         VcfForm::BgzfStreamed, VcfForm::BcfIndexed,
                                         VcfForm::BcfStreamed),
                         [](const testing::TestParamInfo<VcfForm> &info) {
                             std::string name = form_name(info.param);
                             for (char &c : name)
                                 if (!isalnum((unsigned char)c)) c = '_';
                             return name;
                         });

// The same table in the forms a user may hold: the sample ID in IID after
// FID, with a PLINK 2 '#' header, tab-separated with empty fields, or in the
// first column; NA, '.' and an empty field are all missing.
TEST_F(PrepFolder, TableFormsGiveTheSameRows) {
    const struct {
        const char *name, *table;
    } cases[] = {
        {"FID IID, blanks", kCohortTable},
        {"#FID IID, tabs, empty fields",
         "#FID\tIID\ty\tage\tsex\n"
         "f5\tE\t2.50\t41\t1\n"
         "f3\tC\t1e3\t0.1\t2\n"
         "fx\tX\t7\t30\t1\n"
         "f1\tA\t-3.25e-2\t52\t2\n"
         "f4\tD\t4\t\t1\n"
         "f2\tB\t0.1\t1e-7\t1\n"
         "f6\tF\t.\t60\t2\n"},
        {"ID first, CRLF line ends",
         "IID y sex age\r\n"
         "B 0.1 1 1e-7\r\n"
         "A -3.25e-2 2 52\r\n"
         "\r\n"
         "E 2.50 1 41\r\n"
         "D 4 1 NA\r\n"
         "F NA 2 60\r\n"
         "C 1e3 2 0.1\r\n"},
    };
    const std::string vcf = write_vcf("cohort", kCohortVcf, VcfForm::Text);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write("pheno.txt", c.table);
        const PrepResult r = prep(format_args(kCohortArgs, vcf) + " --force");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("out/readin.ped"), kCohortPed);
        EXPECT_EQ(read("out/samples.tsv"), kCohortSamples);
    }
}

// Six samples P1..P6 and four records, with CV: MAF >= 0.2, RV: MAF < 0.1.
const char kMissingVcf[] =
    "##fileformat=VCFv4.2\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tP1\tP2\tP3\tP4\tP5\tP6\n"
    "1\t10\tw1\tA\tG\t.\t.\t.\tGT\t0/1\t./.\t0/0\t0/1\t1/1\t0/0\n"
    "1\t20\tw2\tC\tT\t.\t.\t.\tGT\t0/0\t0/1\t0/0\t0/0\t0/0\t./0\n"
    "1\t30\tw3\tG\tA\t.\t.\t.\tGT\t1/1\t0/0\t0/0\t./.\t0/0\t0/0\n"
    "1\t40\tw4\tT\tC\t.\t.\t.\tGT\t0/0\t0/0\t0/0\t0/0\t0/1\t0/0\n";

TEST_F(PrepFolder, MissingGenotypesImputedOrDropped) {
    const struct {
        const char *mode, *par, *ped, *samples;
    } cases[] = {
        // impute: w1 4 ALT in 5 called = 0.4, CV, P2 gets 4/5 = 0.8;
        // w2 1/10 = 0.1 is not below --rv-maf 0.1: excluded;
        // w3 2/10 = 0.2 reaches --cv-maf: CV, P4 gets 2/5 = 0.4;
        // w4 1/12: RV.
        {"impute", "6 0 2 1\n",
         "1 1 1 2 0\n"
         "2 2 0.8 0 0\n"
         "3 3 0 0 0\n"
         "4 4 1 0.4 0\n"
         "5 5 2 0 1\n"
         "6 6 0 0 0\n",
         "INDEX\tID\tSTATUS\n1\tP1\tanalysed\n2\tP2\tanalysed\n3\tP3\tanalysed\n"
         "4\tP4\tanalysed\n5\tP5\tanalysed\n6\tP6\tanalysed\n"},
        // drop: P2 (w1), P6 (w2) and P4 (w3) go first; over P1, P3, P5:
        // w1 3/6 CV, w2 monomorphic, w3 2/6 CV, w4 1/6 between: excluded.
        {"drop", "3 0 2 0\n",
         "1 1 1 2\n"
         "3 3 0 0\n"
         "5 5 2 0\n",
         "INDEX\tID\tSTATUS\n1\tP1\tanalysed\n2\tP2\tmissing genotype\n3\tP3\tanalysed\n"
         "4\tP4\tmissing genotype\n5\tP5\tanalysed\n6\tP6\tmissing genotype\n"},
    };
    const std::string vcf = write_vcf("m", kMissingVcf, VcfForm::Text);
    write("pheno.txt", "ID t\nP1 1\nP2 2\nP3 3\nP4 4\nP5 5\nP6 6\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const PrepResult r = prep("--vcf " + vcf + " --pheno pheno.txt --trait t --region 1:1-100 "
                                 "--cv-maf 0.2 --rv-maf 0.1 --force --out out --missing " +
                                 std::string(c.mode));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("out/readin.par"), c.par);
        EXPECT_EQ(read("out/readin.ped"), c.ped);
        EXPECT_EQ(read("out/samples.tsv"), c.samples);
    }
    // In drop mode nobody is missing any more.
    EXPECT_EQ(read("out/variants.tsv"),
              "KIND\tINDEX\tID\tCHROM\tPOS\tREF\tALT\tCOUNTED\tMAF\tCARRIERS\tMISSING\tREASON\n"
              "CV\t1\tw1\t1\t10\tA\tG\tG\t0.5\t2\t0\t.\n"
              "excluded\t.\tw2\t1\t20\tC\tT\tT\t0\t0\t0\tmonomorphic\n"
              "CV\t2\tw3\t1\t30\tG\tA\tA\t0.3333333333333333\t1\t0\t.\n"
              "excluded\t.\tw4\t1\t40\tT\tC\tC\t0.16666666666666666\t1\t0\t"
              "MAF between --rv-maf and --cv-maf\n");
}

// Sets of a set list and of a BED file: one folder each and a line each in
// sets.tsv. Without covariates the analysis needs ncv + 4 individuals; four
// are analysed (A, B, C, E: D and F lack the trait here), so only a set
// without CVs is "ok".
TEST_F(PrepFolder, SetsGiveAFolderAndAStatusEach) {
    write("pheno.txt", "IID y\nE 2.50\nC 1e3\nX 7\nA -3.25e-2\nD NA\nB 0.1\nF NA\n");
    write("genes.txt",
          "# set list\n"
          "GENE_A 1 100 rs100,rs200,rs999\n"   // CV rs100, RV rs200; rs999 is not in the file
          "GENE_B\t1\t600\trs601,rs300,rs800\n"  // RV rs601, multi-allelic rs300, CV rs800
          "GENE_C 1 700 rs700 rs601\n"         // RVs only: ok
          "GENE_D 1 400 rs500\n");             // between the thresholds: no variants
    write("genes.bed",
          "track name=genes\n"
          "#chrom\tstart\tend\tname\n"
          "1\t99\t200\tR_A\n"     // positions 100-200: rs100 CV, rs200 RV
          "1\t150\t650\tR_B\n"    // 151-650: rs200 RV, rs300, 400, rs500, rs600 CV, rs601 RV
          "1\t599\t600\tR_C\n"    // 600 only: rs600 CV, rs601 RV (overlaps R_B)
          "1\t699\t700\tR_D\n"    // rs700 RV: ok
          "7\t0\t1000\tR_E\n"     // no chromosome 7 in the file
          "1\t1000\t1100\tR_F\n"  // 1001-1100: no record
          "2\t0\t100\tR_G\n");    // rs2050: A is the one carrier, 1/8 = 0.125, RV: ok
    const std::string set_table =
        "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND\n"
        "GENE_A\t4\t0\t1\t1\ttoo few individuals for 1 covariates and CVs\t1\n"  // rs999
        "GENE_B\t4\t0\t1\t1\ttoo few individuals for 1 covariates and CVs\t0\n"
        "GENE_C\t4\t0\t0\t2\tok\t0\n"
        "GENE_D\t4\t0\t0\t0\tno variants\t0\n";
    const std::string bed_table =
        "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND\n"
        "R_A\t4\t0\t1\t1\ttoo few individuals for 1 covariates and CVs\t0\n"
        "R_B\t4\t0\t1\t2\ttoo few individuals for 1 covariates and CVs\t0\n"
        "R_C\t4\t0\t1\t1\ttoo few individuals for 1 covariates and CVs\t0\n"
        "R_D\t4\t0\t0\t1\tok\t0\n"
        "R_E\t4\t0\t0\t0\tchromosome 7 not in the VCF\t0\n"
        "R_F\t4\t0\t0\t0\tno variants\t0\n"
        "R_G\t4\t0\t0\t1\tok\t0\n";
    for (VcfForm form : {VcfForm::Text, VcfForm::BgzfIndexed, VcfForm::BcfIndexed}) {
        SCOPED_TRACE(form_name(form));
        const std::string vcf = write_vcf("cohort", kCohortVcf, form);
        const std::string common =
            "--vcf " + vcf + " --pheno pheno.txt --trait y --cv-maf 0.3 --rv-maf 0.2 --force ";
        PrepResult r = prep(common + "--set-list genes.txt --out sets");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("sets/sets.tsv"), set_table);
        // GENE_B in genomic order: rs300 (300), rs601 (600), rs800 (800).
        // Row: index, y, CV rs800 (values 0 2 0 1), RV rs601 (0 0 0 1).
        EXPECT_EQ(read("sets/GENE_B/readin.par"), "4 0 1 1\n");
        EXPECT_EQ(read("sets/GENE_B/readin.ped"),
                  "1 -0.0325 0 0\n2 0.1 2 0\n3 1000 0 0\n5 2.5 1 1\n");

        r = prep(common + "--regions genes.bed --out regions");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("regions/sets.tsv"), bed_table);
        // Without an index the seven regions come from one pass over the 12
        // records of the file, 9 of them in some region (positions 100 to
        // 700 on 1, and 50 on 2).
        if (form == VcfForm::Text) {
            EXPECT_NE(r.err.find("records: 12 read, 9 in the sets\n"), std::string::npos)
                << r.err;
        }
        // R_C: CV rs600 (A gets 2/3), RV rs601.
        EXPECT_EQ(read("regions/R_C/readin.ped"),
                  "1 -0.0325 0.6666666666666666 0\n2 0.1 1 0\n3 1000 1 0\n5 2.5 0 1\n");
        EXPECT_EQ(read("regions/R_B/readin.par"), "4 0 1 2\n");
        EXPECT_EQ(read("regions/R_G/readin.ped"), "1 -0.0325 1\n2 0.1 0\n3 1000 0\n5 2.5 0\n");
        EXPECT_TRUE(exists(path("regions/R_E/readin.ped")));
    }
}

// A whole run: dornel-prep on a 62-sample fixture, then the analysis program
// on its output. The expected input was worked out by
// tests/support/make_prep_fixture.py from the genotypes, and the expected
// report by the independent reference tests/support/report.py on that input.
TEST_F(PrepFolder, PreparedInputGivesTheReferenceReport) {
    const std::string e2e = std::string(DORNEL_SOURCE_DIR) + "/tests/prep/e2e/";
    write("cohort.vcf", read_file(e2e + "cohort.vcf"));
    write("pheno.txt", read_file(e2e + "pheno.txt"));
    const PrepResult r =
        prep("--vcf cohort.vcf --pheno pheno.txt --trait bmi --covar age,sex "
             "--region chr7:1000-9000 --cv-maf 0.1 --rv-maf 0.05 --out run");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("run/readin.par"), read_file(e2e + "expected/readin.par"));
    EXPECT_EQ(read("run/readin.ped"), read_file(e2e + "expected/readin.ped"));
    const std::string command = "cd '" + path("run") + "' && '" DORNEL_PROGRAM "' >report.txt";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(read("run/report.txt"), read_file(e2e + "expected.out"));
}

}  // namespace

namespace {

// A set of a set list holds the records on its chromosome that carry a
// listed ID, also as one of several IDs ("a;b"), and every record with that
// ID, such as the two halves of a split multi-allelic site; a listed ID on
// another chromosome is not taken. A BED file may start with track and '#'
// header lines.
TEST_F(PrepFolder, SetMembersByIdAndByRegion) {
    const char vcf_text[] =
        "##fileformat=VCFv4.2\n"
        "##contig=<ID=1>\n##contig=<ID=2>\n"
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\n"
        "1\t10\ta;b\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\n"
        "1\t20\tc\tC\tT\t.\t.\t.\tGT\t0/1\t0/0\n"
        "1\t20\tc\tC\tG\t.\t.\t.\tGT\t0/0\t1/1\n"
        "1\t30\te\tG\tA\t.\t.\t.\tGT\t0/0\t0/1\n"
        "2\t5\td\tT\tC\t.\t.\t.\tGT\t0/1\t0/1\n";
    write("pheno.txt", "ID y\nS1 1\nS2 2\n");
    write("sets.txt", "S 1 10 b,c,d\n");
    write("genes.bed", "track name=genes\n#chrom start end name\n1 15 30 G\n");
    for (VcfForm form : {VcfForm::Text, VcfForm::BcfStreamed, VcfForm::BgzfIndexed}) {
        SCOPED_TRACE(form_name(form));
        const std::string vcf = write_vcf("v", vcf_text, form);
        const std::string common = "--vcf " + vcf + " --pheno pheno.txt --trait y --force ";
        PrepResult r = prep(common + "--set-list sets.txt --out by_id");
        ASSERT_EQ(r.status, 0) << r.err;
        // Over S1, S2: a;b 1/4, c (T) 1/4, c (G) 2/4: all CVs at 0.05.
        EXPECT_EQ(read("by_id/S/readin.ped"), "1 1 1 1 0\n2 2 0 0 2\n");
        EXPECT_EQ(read("by_id/sets.tsv"),
                  "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND\nS\t2\t0\t3\t0\t"
                  "too few individuals for 3 covariates and CVs\t1\n");  // d: on 2
        EXPECT_NE(read("by_id/S/variants.tsv")
                      .find("excluded\t.\td\t.\t.\t.\t.\t.\t.\t.\t.\tnot in the VCF on "
                            "chromosome 1\n"),
                  std::string::npos)
            << read("by_id/S/variants.tsv");
        r = prep(common + "--regions genes.bed --out by_region");
        ASSERT_EQ(r.status, 0) << r.err;
        // Positions 16-30: c (T), c (G), e.
        EXPECT_EQ(read("by_region/G/readin.ped"), "1 1 1 0 0\n2 2 0 2 1\n");
    }
}

}  // namespace
