// The PLINK 1 reader: a .bed/.bim/.fam made by plink2 --make-bed from a VCF
// gives that VCF's sets, variant for variant and value for value, in the
// library and through dornel-prep --bfile; and a damaged or mismatched
// fileset is refused with a message naming the file and the line.
//
// The fixture data/cohort.{bed,bim,fam} was made from data/cohort.vcf by
// plink2 (data/make_fixture.sh); where plink2 is installed the test makes
// the fileset again and checks that it is the committed one.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep_run.h"
#include "genotypes.h"

namespace {

namespace g = dornel::genotypes;
using prep_run::PrepResult;
using prep_run::read_file;

// DORNEL_SOURCE_DIR is a string literal supplied by the build. The path ends in a slash, so file
// names are appended to it directly.
const std::string kData = std::string(DORNEL_SOURCE_DIR) + "/tests/genotypes/data/";

// Everything a set holds, as text, so that two sets compare as a whole and a
// difference shows where it lies.
std::string describe(const g::SetResult &set) {
    std::string text = "status " + set.status + "\nanalysed";
    // These are positions among the candidates, not columns of the genotype file: samples without
    // a usable trait have already dropped out of the numbering.
    for (int c : set.analysed) text += " " + std::to_string(c);
    text += "\n";
    char buf[64];
    for (const g::VariantRow &v : set.variants) {
        const g::Record &r = *v.record;
        // %.17g prints enough digits to tell any two different doubles apart, so equal text means
        // equal frequencies and not merely equal rounded ones. Such a number takes at most 24
        // characters, well inside buf.
        snprintf(buf, sizeof buf, "%.17g", v.maf);
        text += r.chrom + " " + std::to_string(r.pos) + " " + r.id + " " + r.ref + " " + r.alt +
                " n_allele " + std::to_string(r.n_allele) + " kind " + std::to_string((int)v.kind) +
                " index " + std::to_string(v.index) + " A1 " + v.counted_allele() + " freq " + buf +
                " called " + std::to_string(v.called) + " carriers " + std::to_string(v.carriers) +
                " missing " + std::to_string(v.missing) + " reason " + v.reason + "\n";
    }
    // CV and RV columns are written under the same word, CVs first. A column that changed class
    // still shows, because the kind and index of its variant stand in the lines above.
    for (const auto *columns : {&set.cv_columns, &set.rv_columns})
        for (const g::GenotypeColumn &c : *columns) {
            text += "column";
            for (size_t i = 0; i < c.counts.size(); i++) {
                snprintf(buf, sizeof buf, " %.17g", c.value(i));
                text += buf;
            }
            text += "\n";
        }
    return text;
}

// What one reading of a source yields, kept as plain values so that the VCF and the fileset can be
// compared after both sources have done their work.
struct Read {
    std::vector<std::string> samples;
    std::vector<std::string> sets;  // describe() of each set, in set order
    std::vector<char> absent;
};

// Runs the library's whole path on one source: match its samples to the phenotype table, let it
// read the sets, and classify each set as it is handed over. Since everything but the source is
// the same for both formats, a difference between two results comes from the reader.
Read read_all(g::GenotypeSource &source, const std::vector<g::SetDef> &sets, g::SetMode mode,
              const g::Settings &settings) {
    const g::PhenoTable table = g::read_pheno(kData + "pheno.tsv", "trait", {"age"});
    const g::SampleMatch samples = g::match_samples(source.sample_ids(), source.path(), table);
    Read read;
    read.samples = source.sample_ids();
    // Sized before the reading starts, because the callback stores by set index k and does not
    // append. The result is therefore in set order whatever order the sets are handed over in.
    read.sets.resize(sets.size());
    g::ScanCounts counts;
    source.read_sets(
        sets, samples.candidates, mode,
        [&](size_t k, g::SetRecords records) {
            // The 1 is the number of covariates and has to agree with the {"age"} given to
            // read_pheno above; it enters the status through the number of individuals a set
            // needs. The records are moved, as nothing here uses them after classification.
            read.sets[k] = describe(
                g::classify_set(std::move(records), samples.candidates.size(), 1, settings));
        },
        &read.absent, &counts);
    return read;
}

class BedFileset : public prep_run::PrepFolder {
protected:
    // The committed fileset, or with plink2 installed one made here now.
    std::vector<std::string> prefixes() {
        std::vector<std::string> list = {kData + "cohort"};
        const std::string plink2 = DORNEL_PLINK2;
        // An empty DORNEL_PLINK2 means the build found no plink2; the test then still runs on the
        // committed fixture.
        if (plink2.empty()) return list;
        // The paths are in single quotes so that blanks in them survive the shell. The output goes
        // to the test's own folder, never over the committed files.
        const std::string command = "'" + plink2 + "' --vcf '" + kData +
                                    "cohort.vcf' --make-bed --out '" + path("made") +
                                    "' >/dev/null 2>&1";
        EXPECT_EQ(system(command.c_str()), 0) << command;
        // Compared byte for byte. These are EXPECTs, so a plink2 that writes something different
        // is reported and its fileset still goes through the comparison with the VCF.
        for (const char *suffix : {".bed", ".bim", ".fam"})
            EXPECT_EQ(read(std::string("made") + suffix), read_file(kData + "cohort" + suffix))
                << "plink2 makes another " << suffix << " than the committed fixture";
        list.push_back(path("made"));
        return list;
    }
};

// The sets of a set list, of a BED file and of a whole-chromosome region,
// read from the VCF and from the fileset, with and without --missing drop.
TEST_F(BedFileset, GivesTheSetsOfTheVcfItWasMadeFrom) {
    struct Case {
        g::SetMode mode;
        std::vector<g::SetDef> sets;
    };
    const std::vector<Case> cases = {
        {g::SetMode::SetList, g::read_set_list(kData + "sets.txt")},
        {g::SetMode::Bed, g::read_bed(kData + "regions.bed")},
        {g::SetMode::Region, {g::parse_region("1")}},
    };
    // Gathers the text of every compared set, so that the end of the test can show that the
    // interesting kinds of variant were really among them. Two readers that both returned nothing
    // would otherwise agree.
    std::string all;
    for (const std::string &prefix : prefixes())
        for (const Case &c : cases)
            for (g::MissingMode missing : {g::MissingMode::Impute, g::MissingMode::Drop}) {
                SCOPED_TRACE(prefix + " mode " + std::to_string((int)c.mode) + " missing " +
                             std::to_string((int)missing));
                g::Settings settings;
                // The limits are far above usual ones because the sample is so small: one ALT copy
                // among 20 alleles is already 0.05, so an RV limit below that would leave no RVs
                // to compare.
                settings.cv_maf = 0.2;  // ten samples: MAF 0.05, 0.1, ... 0.5
                settings.rv_maf = 0.1;
                settings.missing = missing;
                // Both sources are opened anew for each case, since the settings, with the missing
                // mode that varies here, are given at opening.
                const auto vcf = g::open_vcf(kData + "cohort.vcf", settings);
                const auto bed = g::open_bfile(prefix, settings);
                EXPECT_EQ(bed->path(), prefix + ".bed");
                const Read a = read_all(*vcf, c.sets, c.mode, settings);
                const Read b = read_all(*bed, c.sets, c.mode, settings);
                EXPECT_EQ(a.samples, b.samples);
                EXPECT_EQ(a.absent, b.absent);
                ASSERT_EQ(a.sets.size(), b.sets.size());
                for (size_t k = 0; k < a.sets.size(); k++) {
                    EXPECT_EQ(a.sets[k], b.sets[k]) << "set " << k;
                    all += a.sets[k];
                }
            }
    // CVs (kind 0), a counted REF, RVs (kind 1) and exclusions were compared.
    for (const char *seen :
         {"kind 0", "kind 1", "A1 C", "reason monomorphic", "reason symbolic ALT allele",
          "reason no ALT allele", "reason no called genotype"})
        EXPECT_NE(all.find(seen), std::string::npos) << seen;
}

// dornel-prep --bfile writes the files that --vcf writes, byte for byte.
TEST_F(BedFileset, PrepWritesTheSameFilesAsFromTheVcf) {
    const std::string common = " --pheno '" + kData + "pheno.tsv' --trait trait --covar age " +
                               "--cv-maf 0.2 --rv-maf 0.1 --set-list '" + kData + "sets.txt' ";
    // The two runs differ in the genotype option and the output folder alone, so any difference
    // between the files comes from the input format.
    const PrepResult from_vcf = prep("--vcf '" + kData + "cohort.vcf'" + common + "--out v");
    ASSERT_EQ(from_vcf.status, 0) << from_vcf.err;
    const PrepResult from_bed = prep("--bfile '" + kData + "cohort'" + common + "--out b");
    ASSERT_EQ(from_bed.status, 0) << from_bed.err;
    EXPECT_EQ(read("v/sets.tsv"), read("b/sets.tsv"));
    // inputs.sha256 is compared as well, so its content must not depend on which genotype format
    // was read.
    for (const char *set : {"geneA", "geneB", "geneC"})
        for (const char *file :
             {"readin.par", "readin.ped", "variants.tsv", "samples.tsv", "inputs.sha256"}) {
            const std::string name = std::string(set) + "/" + file;
            EXPECT_EQ(read("v/" + name), read("b/" + name)) << name;
        }
    // Two empty files would pass the comparisons above; this makes sure there was something to
    // compare.
    EXPECT_NE(read("b/geneA/readin.ped"), "");
}

class BedFaults : public prep_run::PrepFolder {
protected:
    // A copy of the fixture as x.bed/.bim/.fam, to damage.
    void copy_fixture() {
        for (const char *suffix : {".bed", ".bim", ".fam"})
            write(std::string("x") + suffix, read_file(kData + "cohort" + suffix));
    }
    // Opens the fileset x and returns the message of the error, leaving its record in record_ for
    // the caller to check afterwards. Opening alone must find the fault, as no set is read. The
    // text "no error" equals none of the expected messages, so a fault that goes unnoticed fails
    // the test.
    std::string error_of(const g::Settings &settings = g::Settings()) {
        try {
            g::open_bfile(path("x"), settings);
        } catch (const g::GenotypeError &error) {
            record_ = error.record();
            return error.what();
        }
        return "no error";
    }
    std::string record_;
};

TEST_F(BedFaults, NameTheFileAndTheLine) {
    const std::string bed = read_file(kData + "cohort.bed");
    const std::string bim = read_file(kData + "cohort.bim");
    const std::string fam = read_file(kData + "cohort.fam");
    // An ASSERT, because the cuts and the sizes written into the messages below rest on this
    // length.
    ASSERT_EQ(bed.size(), 36u);  // 3 + 11 variants x ceil(10 samples / 4) bytes
    const std::string x = path("x");
    const std::string sizes = x + ".bim (11 variants) and " + x + ".fam (10 samples) need 3 + " +
                              "11 x 3 = 36; the .bed is ";
    const std::string fileset = ", or the three files are not of one fileset";
    // The line of the .bim holding a given text replaced.
    auto bim_with = [&](const std::string &from, const std::string &to) {
        std::string text = bim;
        // Replaces the first occurrence. If the fixture no longer holds the text, find gives npos
        // and replace throws, so a case cannot quietly run on an undamaged file.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each case overwrites the one file named by suffix; record stays empty where the fault
    // belongs to no single line. The sizes matter: a 12th .bim row raises the need to 3 + 12 x 3 =
    // 39 bytes, but an 11th .fam row leaves it at 36, since ceil(11 / 4) is still 3, so the
    // repeated IID must be found by itself. The cases that change the first three bytes keep the
    // length at 36. The individual-major bytes are given with a length because a C string would
    // end at the zero byte.
    const struct {
        const char *what;
        const char *suffix;
        std::string text;
        std::string message, record;
    } cases[] = {
        {"cut by a byte", ".bed", bed.substr(0, 35),
         x + ".bed holds 35 bytes, but " + sizes + "cut short" + fileset, ""},
        {"a byte too many", ".bed", bed + std::string(1, '\0'),
         x + ".bed holds 37 bytes, but " + sizes + "too long" + fileset, ""},
        {"a .bim of another fileset", ".bim", bim + "2\t2:400:A:T\t0\t400\tT\tA\n",
         x + ".bed holds 36 bytes, but " + x + ".bim (12 variants) and " + x +
             ".fam (10 samples) need 3 + 12 x 3 = 39; the .bed is cut short" + fileset,
         ""},
        {"empty .bed", ".bed", "",
         x + ".bed holds 0 bytes; a PLINK 1 .bed file starts with the 3 bytes 6c 1b 01", ""},
        {"not a .bed", ".bed", "PK\x03" + bed.substr(3),
         x + ".bed is not a PLINK 1 .bed file: it starts with the bytes 50 4b, not 6c 1b", ""},
        {"individual-major", ".bed", std::string("\x6c\x1b\x00", 3) + bed.substr(3),
         x +
             ".bed is an individual-major .bed (third byte 00); only SNP-major files (01) are "
             "read: convert it with plink --bfile " +
             x + " --make-bed --out NEW",
         ""},
        {"unknown mode", ".bed", "\x6c\x1b\x02" + bed.substr(3),
         x + ".bed: the third byte is 02; a SNP-major PLINK 1 .bed has 01 there", ""},
        {".bim row of five fields", ".bim", bim_with("0\t2000\t", "2000\t"),
         x + ".bim: line 3: expected 6 fields (CHROM ID cM POS A1 A2), found 5", "line 3"},
        {".bim POS not a number", ".bim", bim_with("\t2500\t", "\t2.5e3\t"),
         x + ".bim: line 4, column 4: POS \"2.5e3\" is not a whole number (0 or more)", "line 4"},
        {".fam row of five fields", ".fam", fam.substr(0, fam.find('\n') + 1) + "0 P02 0 0 -9\n",
         x + ".fam: line 2: expected 6 fields (FID IID father mother sex phenotype), found 5",
         "line 2"},
        {".fam IID twice", ".fam", fam + "0\tP03\t0\t0\t0\t-9\n",
         x + ".fam: line 11: duplicate sample ID \"P03\" (IID, first on line 3)", "line 11"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the damage of the case before, so that exactly one file is faulty.
        copy_fixture();
        write(std::string("x") + c.suffix, c.text);
        // Has to come before the check of record_, which this call sets.
        EXPECT_EQ(error_of(), c.message);
        EXPECT_EQ(record_, c.record);
    }
    copy_fixture();
    remove(path("x.fam").c_str());
    EXPECT_EQ(error_of(),
              "cannot open the PLINK .fam file " + x + ".fam: No such file or directory");
    // Brings back the .fam removed above; the fileset is whole again and the dosage setting is the
    // one thing left to refuse.
    copy_fixture();
    g::Settings dosage;
    dosage.dosage = true;
    EXPECT_EQ(error_of(dosage), "--dosage DS, but " + x +
                                    ".bed is a PLINK 1 .bed, which holds "
                                    "hard calls only; give the VCF/BCF with FORMAT/DS instead");
}

// Through dornel-prep: the message on standard error, status 1, no output;
// --vcf with --bfile is a usage error.
TEST_F(BedFaults, PrepStopsBeforeWriting) {
    copy_fixture();
    // The first 20 bytes keep the three leading ones intact, so the length is what is wrong: 20
    // where 36 are needed.
    write("x.bed", read_file(kData + "cohort.bed").substr(0, 20));
    const std::string args = " --pheno '" + kData + "pheno.tsv' --trait trait --region 1 --out o";
    // The prefix is relative here, so the message names x.bed without the folder, unlike those of
    // error_of.
    PrepResult r = prep("--bfile x" + args);
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 tests for a prefix; the full wording is checked in
    // NameTheFileAndTheLine.
    EXPECT_EQ(r.err.rfind("dornel-prep: x.bed holds 20 bytes, but x.bim (11 variants)", 0), 0u)
        << r.err;
    EXPECT_FALSE(prep_run::exists(path("o")));
    // x.bed is still cut short, so status 2 instead of 1 also shows that the clash of options is
    // reported ahead of the damaged file.
    r = prep("--bfile x --vcf '" + kData + "cohort.vcf'" + args);
    EXPECT_EQ(r.status, 2);
    // Compares the first line alone, leaving room for further text after it; without a newline the
    // whole text is compared.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "dornel-prep: --vcf and --bfile exclude each other");
}

}  // namespace
