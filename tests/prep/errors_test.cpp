// Bad input and bad command lines: each gets its own message (the last line
// of standard error, compared whole), exit status 1 for input and 2 for
// usage, and no output folder content is left behind.
#include <algorithm>
#include <string>
#include <vector>

#include "prep_run.h"

using namespace prep_run;

namespace {

// The case "chromosome in two blocks" adds kHeader + 21 to skip the first line:
// "##fileformat=VCFv4.2" is 20 characters and its newline the 21st, so what is left starts at the
// ##contig line. If the first line changes its length, that 21 must change with it. chr2 is the
// one declared contig, which the case with a record on chr9 relies on.
const char kHeader[] =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=chr2>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
// Nine fixed columns come before the samples, so S1 to S3 are columns 10 to 12. The duplicate
// sample case, which has its own copy of this line with S1 in place of S3, counts on that for its
// "columns 10 and 12".
const char kColumns[] = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\tS3\n";
// As ALT counts for S1, S2, S3, v1 is 1, 0, 2 and v2 is 0, 1, 0. Other cases rest on the positions
// too: chr2:300-400 is an empty region because nothing lies beyond 200, and a record appended at
// 300 keeps the file sorted.
const char kRecords[] =
    "chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
    "chr2\t200\tv2\tC\tT\t.\t.\t.\tGT\t0/0\t0/1\t0/0\n";
const char kTable[] = "ID y age\nS1 1 30\nS2 2 40\nS3 3 50\n";
// Holds everything but the choice of sets: a caller appends one of --region, --set-list or
// --regions. The blank at the end is needed, since without it the next option would run into the
// folder name "out".
const char kArgs[] = "--vcf in.vcf --pheno pheno.txt --trait y --out out ";
// A macro rather than a constant, because the compiler joins adjacent string literals only: each
// use follows a literal directly, with no operator between. In the 256 byte case it first joins
// the literal before it, and the + then adds that whole text to the std::string.
#define NAME_RULE                                                                            \
    "; a set name is a folder name: 1 to 255 of the characters A-Z a-z 0-9 . _ -, not "       \
    "starting with ."

// The table below fills this by position, so a field added, moved or removed here shifts the
// values in each row. Four neighbouring fields are strings, so two of them swapped would still
// compile.
struct ErrorCase {
    const char *name;
    std::string vcf;      // in.vcf ("" : not written)
    std::string table;    // pheno.txt ("" : not written)
    std::string extra;    // a further input file, written as extra.txt and extra.bed when not empty
    std::string args;     // the whole command line
    int status;
    // For usage errors this is the tail of the usage text, not the complaint itself, so it is the
    // same in those rows; UsageErrorsNameTheOption checks the line that tells them apart.
    std::string message;  // the last line of standard error
};

// The records may be good, bad, out of order or without a GT value, as nothing is checked here.
// The first operand has to be made a std::string, because two char arrays cannot be added with +.
std::string vcf_with(const std::string &records) {
    return std::string(kHeader) + kColumns + records;
}

// All the cases run in the one folder of this test, so each round first clears what the round
// before it wrote, then writes its own inputs, runs the program once and checks status, message,
// standard output and the output folder.
TEST_F(PrepFolder, EveryErrorHasItsMessage) {
    const std::string good = vcf_with(kRecords);
    // Positions 1 to 1000 take in both records, at 100 and 200, so a case built on this fails for
    // its own reason and not for an empty region. Some cases add a further option to it; adding
    // --set-list gives the "two kinds of sets" usage error.
    const std::string region = std::string(kArgs) + "--region chr2:1-1000";
    // Some literals are split on purpose: a hex escape takes in every hex digit after it, so
    // "\x01" must end before "2 2", and "\xa0" before the B. The set list with a NUL byte gives
    // its length, 19, because a plain literal would end at the NUL: "G chr2 1 v1" and its newline
    // are 12 bytes, and "H", the NUL and " chr2" are 7 more. A changed text there needs a new
    // count.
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
        {"region with a letter", good, kTable, "", std::string(kArgs) + "--region chr2:1x-5", 1,
         "dornel-prep: --region \"chr2:1x-5\" is malformed; expected CHR, CHR:POS or "
         "CHR:START-END, for example chr2:100-2000 or chr2:1,000,000-1,250,000"},
        {"region with a misplaced separator", good, kTable, "",
         std::string(kArgs) + "--region chr2:10,00-2000", 1,
         "dornel-prep: --region \"chr2:10,00-2000\" is malformed; expected CHR, CHR:POS or "
         "CHR:START-END, for example chr2:100-2000 or chr2:1,000,000-1,250,000"},
        {"region without a chromosome", good, kTable, "", std::string(kArgs) + "--region :1-5",
         1,
         "dornel-prep: --region \":1-5\" names no chromosome; expected CHR, CHR:POS or "
         "CHR:START-END, for example chr2:100-2000 or chr2:1,000,000-1,250,000"},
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
         std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: extra.bed: line 1: set name \"..\" starts with '.'" NAME_RULE},
        {"set name with a slash", good, kTable, "chr2\t0\t100\t../../etc\n",
         std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: extra.bed: line 1: set name \"../../etc\" holds '/'" NAME_RULE},
        {"set name with a slash inside", good, kTable, "a/b chr2 100 v1\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \"a/b\" holds '/'" NAME_RULE},
        {"set name with a control character", good, kTable, "chr2\t0\t100\tg\x1b[1m\n",
         std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: extra.bed: line 1: set name \"g\\x1b[1m\" holds the byte 0x1b" NAME_RULE},
        // The hostile names the workflow's copy of the rule is tested on too.
        {"set name with a no-break space", good, kTable, "A\xc2\xa0" "B chr2 100 v1\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \"A\xc2\xa0" "B\" holds the byte 0xc2" NAME_RULE},
        // A name like an option is a good name (NamesLikeOptionsAreSets); a
        // hidden name is not.
        {"hidden set name", good, kTable, ".rf chr2 100 v1\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \".rf\" starts with '.'" NAME_RULE},
        {"set name with a colon", good, kTable, "chr2\t0\t100\tchr2:1-100\n",
         std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: extra.bed: line 1: set name \"chr2:1-100\" holds ':'" NAME_RULE},
        {"set name of 256 bytes", good, kTable, std::string(256, 'g') + " chr2 100 v1\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \"" + std::string(256, 'g') +
             "\" is 256 bytes long, over 255" NAME_RULE},
        {"set name of the table of sets", good, kTable, "sets.tsv chr2 100 v1\n",
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 1: set name \"sets.tsv\" is the name of the table of "
         "sets" NAME_RULE},
        // A BED header row is a region that does not parse, wherever it is.
        {"BED header row first", good, kTable, "chrom\tstart\tend\tname\nchr2\t0\t100\tG\n",
         std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: extra.bed: line 1: start \"start\" and end \"end\" must be whole numbers "
         "(a header line starts with #, track or browser)"},
        {"BED line that does not parse later", good, kTable,
         "track name=x\n#c s e n\nchr2\t0\t100\tG\nchr2\t1O0\t200\tH\n",
         std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: extra.bed: line 4: start \"1O0\" and end \"200\" must be whole numbers "
         "(a header line starts with #, track or browser)"},
        {"BED line of two fields", good, kTable, "chr2\t0\n",
         std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: extra.bed: line 1: expected chrom, start, end (whole numbers) and name, "
         "but found 2 fields"},
        {"BED region ending at its start", good, kTable, "chr2\t100\t100\tG\n",
         std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: extra.bed: line 1: end 100 is not after start 100"},
        {"unsorted file", vcf_with("chr2\t200\tv2\tC\tT\t.\t.\t.\tGT\t0/0\t0/1\t0/0\n"
                                   "chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"),
         kTable, "", region, 1,
         "dornel-prep: in.vcf is not sorted: chr2:100 follows chr2:200; sort it with bcftools "
         "sort"},
        {"chromosome in two blocks",
         std::string("##fileformat=VCFv4.2\n##contig=<ID=chr3>\n") + (kHeader + 21) + kColumns +
             std::string("chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
                  "chr3\t100\tv3\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
                  "chr2\t200\tv2\tC\tT\t.\t.\t.\tGT\t0/0\t0/1\t0/0\n"),
         kTable, "G chr2 1 v1,v2\n", std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: in.vcf is not sorted: the records of chr2 are not together (chr2:200 "
         "follows chr3); sort it with bcftools sort"},
        // Input that would otherwise be read silently wrong.
        {"trait -9 without --missing-code", good, "ID y age\nS1 1 30\nS2 -9 40\n", "", region, 1,
         "dornel-prep: pheno.txt: line 3, column 2 (y): the value -9 is the usual code for a "
         "missing value; say --missing-code -9 if it is one, or give --missing-code with the "
         "codes of this table (for example --missing-code NA) if -9 is a value"},
        {"covariate -9.0 without --missing-code", good, "ID y age\nS1 1 -9.0\n", "",
         region + " --covar age", 1,
         "dornel-prep: pheno.txt: line 2, column 3 (age): the value -9 is the usual code for a "
         "missing value; say --missing-code -9 if it is one, or give --missing-code with the "
         "codes of this table (for example --missing-code NA) if -9 is a value"},
        {"table with CR-only line ends", good, "ID y\rS1 1\rS2 2\r", "", region, 1,
         "dornel-prep: pheno.txt: line 1 ends with a carriage return alone (old Mac line ends); "
         "convert the line ends with: tr '\\r' '\\n'"},
        {"set list with a NUL byte", good, kTable, std::string("G chr2 1 v1\nH\0 chr2", 19),
         std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 2 holds a NUL byte; a text file is expected (is it "
         "binary?)"},
        {"FORMAT with an empty key", vcf_with("chr2\t100\tv1\tA\tG\t.\t.\t.\t:GT\t0/1\t0/0\t1/1\n"),
         kTable, "", region, 1, "dornel-prep: in.vcf: chr2:100: FORMAT \":GT\" holds an empty field name"},
        {"FORMAT key not declared",
         vcf_with("chr2\t100\tv1\tA\tG\t.\t.\t.\tGT:XY\t0/1:1\t0/0:1\t1/1:1\n"), kTable, "",
         region, 1,
         "dornel-prep: in.vcf: chr2:100: FORMAT field \"XY\" is not declared in the header (a "
         "##FORMAT=<ID=XY,...> line)"},
        {"record on an undeclared chromosome",
         vcf_with(std::string(kRecords) + "chr9\t5\tv9\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"),
         kTable, "chr2\t0\t1000\tG\n", std::string(kArgs) + "--regions extra.bed", 1,
         "dornel-prep: in.vcf: the record at chr9:5 is on chromosome \"chr9\", which the header "
         "does not declare (no ##contig=<ID=chr9> line); add the contig lines with bcftools "
         "reheader"},
        {"ID of a set on two positions",
         vcf_with(std::string(kRecords) + "chr2\t300\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"),
         kTable, "G chr2 1 v1,v2\n", std::string(kArgs) + "--set-list extra.txt", 1,
         "dornel-prep: extra.txt: line 1: ID \"v1\" of set \"G\" names two records of in.vcf, at "
         "chr2:100 and chr2:300; give the records distinct IDs (bcftools annotate --set-id)"},
        {"GT of three alleles", vcf_with("chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0/1\t1/1\n"),
         kTable, "", region, 1,
         "dornel-prep: in.vcf: chr2:100, sample S2: the GT has more than two alleles; only "
         "haploid and diploid genotypes can be counted"},
        {"--dosage without DS", good, kTable, "", region + " --dosage DS", 1,
         "dornel-prep: in.vcf: --dosage DS, but the header declares no FORMAT/DS"},
        {"--dosage of another field", good, kTable, "", region + " --dosage GP", 1,
         "dornel-prep: --dosage: \"GP\" is not a dosage field; the field read is DS (--dosage DS)"},
        {"unknown haploid rule", good, kTable, "", region + " --haploid 1/1", 1,
         "dornel-prep: --haploid: \"1/1\" is neither 0/1 nor 0/2"},
        {"empty missing code", good, kTable, "", region + " --missing-code NA,,-9", 1,
         "dornel-prep: --missing-code: empty code in \"NA,,-9\""},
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
        // The checks at the end of the round do not stop the loop, so several cases can fail in
        // one run, and the trace tells which row a failure belongs to. It lasts until the end of
        // the round.
        SCOPED_TRACE(c.name);
        // An empty field means that the file is not written, which works only if no older copy is
        // there: "missing VCF" writes pheno.txt, and the next case, "missing table", would find
        // it. The result of remove is ignored because a file may well not exist.
        for (const char *name : {"in.vcf", "pheno.txt", "extra.txt", "extra.bed"})
            remove(path(name).c_str());
        // A folder left by an earlier case would make the last check of this round fail for the
        // wrong case, so the test stops if it cannot be removed. With -f, rm also returns 0 when
        // there is no such folder.
        ASSERT_EQ(system(("rm -rf '" + path("out") + "'").c_str()), 0);
        if (!c.vcf.empty()) write("in.vcf", c.vcf);
        if (!c.table.empty()) write("pheno.txt", c.table);
        // The same text goes out under both names, and the command line decides which one is read:
        // --set-list extra.txt or --regions extra.bed. The messages quote the name, so it has to
        // match the option in each row.
        if (!c.extra.empty()) write("extra.txt", c.extra);
        if (!c.extra.empty()) write("extra.bed", c.extra);
        // Runs after all the files of the case are in place, once per case; the four checks below
        // look at this one result.
        const PrepResult r = prep(c.args);
        EXPECT_EQ(r.status, c.status);
        // The whole of standard error is printed on a mismatch, as the last line alone may not
        // show what went wrong.
        EXPECT_EQ(r.last_err_line(), c.message) << r.err;
        // Holds for usage errors too: the usage text they print goes to standard error, while the
        // text of --help goes to standard output.
        EXPECT_EQ(r.out, "");
        // Nothing is left behind: not even the output folder.
        EXPECT_FALSE(exists(path("out"))) << "out holds files after: " << c.name;
    }
}

// A set name that looks like an option is a set like any other: its folder
// is written and sets.tsv has its row, from a set list and from a BED file.
TEST_F(PrepFolder, NamesLikeOptionsAreSets) {
    // The VCF and the table are the same for each name, so they are written once; a round changes
    // only the set file and the output folder.
    write("in.vcf", vcf_with(kRecords));
    write("pheno.txt", kTable);
    const struct {
        const char *name, *option, *file;
    } cases[] = {
        {"-rf", "--set-list", "-rf chr2 100 v1\n"},
        {"--help", "--set-list", "--help chr2 100 v1,v2\n"},
        {"-", "--set-list", "- chr2 200 v2\n"},
        {"-rf", "--regions", "chr2\t0\t150\t-rf\n"},
        {"--", "--regions", "chr2\t0\t250\t--\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.name);
        // Needed between rounds, as a folder of the last round would add its set to the entries.
        // For "-rf", which comes up twice, the old readin.ped would also be refused without
        // --force.
        ASSERT_EQ(system(("rm -rf '" + path("out") + "'").c_str()), 0);
        // The std::string is needed for the comparison: option is a char pointer, and == on two
        // pointers compares addresses, not text.
        const std::string file = std::string(c.option) == "--regions" ? "extra.bed" : "extra.txt";
        write(file, c.file);
        // The set name is not on the command line, only inside the file, so what is tested is a
        // name read as data.
        const PrepResult r = prep(std::string(kArgs) + c.option + " " + file);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> entries = folder_entries(path("out"));
        // A folder lists its entries in no fixed order. Sorted, the set comes first in each case,
        // because '-' is before the 's' of sets.tsv.
        std::sort(entries.begin(), entries.end());
        // Comparing the whole list also shows that nothing else was written to the folder. The
        // brackets around the vector are needed, as the macro would otherwise split its argument
        // at the comma inside the braces.
        EXPECT_EQ(entries, (std::vector<std::string>{c.name, "sets.tsv"}));
        EXPECT_TRUE(exists(path("out/" + std::string(c.name) + "/readin.ped")));
        const std::string table = read("out/sets.tsv");
        // Cuts off the header line. If the table held no newline, find would give npos, npos + 1
        // wraps to 0 and the whole text would be kept, so the checks below fail without an
        // exception.
        const std::string row = table.substr(table.find('\n') + 1);
        EXPECT_EQ(row.substr(0, row.find('\t')), c.name) << table;
        // Two newlines are the header and one row, so a name that was split or read as a second
        // set would show here.
        EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
    }
}

// The usage errors say what was wrong on the line before the usage.
TEST_F(PrepFolder, UsageErrorsNameTheOption) {
    // Each command line has one fault that is to be reported, though some lack other options as
    // well: "--vcf a --maf 0.1" has no --pheno, --trait or --out, and the message must still be
    // about --maf.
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
        // The test writes none of the files named here, so a status of 2 also shows that the
        // command line is judged before a file that cannot be opened is reported, which would be
        // status 1.
        const PrepResult r = prep(c.args);
        EXPECT_EQ(r.status, 2);
        // Takes the text up to the first newline and compares it whole; with no newline, substr
        // gets npos and takes everything.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line);
        // The newline at the start of the searched text makes the usage begin a line of its own,
        // after the message.
        EXPECT_NE(r.err.find("\nUsage: dornel-prep --vcf FILE"), std::string::npos) << r.err;
    }
}

// The VCF named next to --help is not written by this test, so status 0 and an empty standard
// error show that it was not needed.
TEST_F(PrepFolder, HelpAndVersionReadNoFile) {
    PrepResult r = prep("--help --vcf missing.vcf");
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the very start, so this tests what the text begins
    // with; find would accept the usage line anywhere.
    EXPECT_EQ(r.out.rfind("Usage: dornel-prep --vcf FILE --pheno FILE --trait NAME", 0), 0u);
    EXPECT_NE(r.out.find("--missing MODE"), std::string::npos);
    EXPECT_EQ(r.err, "");
    // Given alone, without the --vcf of the first run, so the help text must not depend on the
    // other options.
    EXPECT_EQ(prep("-h").out, r.out);
    r = prep("--version");
    EXPECT_EQ(r.status, 0);
    // DORNEL_VERSION must be a macro for a string literal, as it is joined to its neighbours by
    // the compiler. Comparing the whole output rules out a second line.
    EXPECT_EQ(r.out, "dornel-prep " DORNEL_VERSION "\n");
}

// An output folder holding a readin.ped is kept unless --force is given.
TEST_F(PrepFolder, ExistingInputNeedsForce) {
    write("in.vcf", vcf_with(kRecords));
    write("pheno.txt", kTable);
    const std::string args = std::string(kArgs) + "--region chr2:1-1000";
    // Makes the output folder that the rest of the test builds on, so a failure here ends the
    // test.
    ASSERT_EQ(prep(args).status, 0);
    // A marker that no run would write: if the refused run below replaced the file, even with the
    // output it had before, the check for "old" would show it.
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

    // BED starts count from 0 and ends are the last position taken in, so G1 covers 1 to 150 with
    // v1 at 100, and G2 covers 151 to 250 with v2 at 200.
    write("genes.bed", "chr2\t0\t150\tG1\nchr2\t150\t250\tG2\n");
    // mkdir makes one level at a time, so sets has to come before sets/G2.
    mkdir(path("sets").c_str(), 0777);
    mkdir(path("sets/G2").c_str(), 0777);
    // Only the second set has an old file. A run that checked each set just before writing it
    // would have written G1 by the time it met this one.
    write("sets/G2/readin.ped", "old\n");
    // The options are spelled out because kArgs already names --out out.
    r = prep(std::string("--vcf in.vcf --pheno pheno.txt --trait y --out sets --regions genes.bed"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.last_err_line(),
              "dornel-prep: sets/G2 already holds a readin.ped; use --force to overwrite it");
    // G1 is first in the BED file and has nothing in its way, so its absence shows that one
    // refused set holds back the others.
    EXPECT_FALSE(exists(path("sets/G1")));
}

// A failure in a later set leaves nothing of the sets written before it.
TEST_F(PrepFolder, LateFailureLeavesNoSet) {
    // The second record is the fault: S2 has GT 0/2, but G is the one ALT allele, so allele 2 does
    // not exist. The first record is good, so a set holding only v1 can be worked out in full.
    write("in.vcf", vcf_with("chr2\t100\tv1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t1/1\n"
                             "chr2\t900\tv9\tA\tG\t.\t.\t.\tGT\t0/1\t0/2\t1/1\n"));
    write("pheno.txt", kTable);
    // Puts v1 at 100 into G1 and v9 at 900 into G2, so the fault is met in the second set, not the
    // first.
    write("genes.bed", "chr2\t0\t150\tG1\nchr2\t800\t1000\tG2\n");
    // The folder is there before the run, so the run is not expected to remove it; what must be
    // missing is its content.
    mkdir(path("sets").c_str(), 0777);
    const PrepResult r =
        prep("--vcf in.vcf --pheno pheno.txt --trait y --out sets --regions genes.bed");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.last_err_line(),
              "dornel-prep: in.vcf: chr2:900, sample S2: GT allele 2, but the record has one ALT "
              "allele");
    // An empty list rules out a finished G1 as well as a partly written G2 or a sets.tsv.
    EXPECT_EQ(folder_entries(path("sets")), std::vector<std::string>{});
}

}  // namespace
