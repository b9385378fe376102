// The genotype library as a program that analyses sets in memory uses it:
// the sets of a set list read from every form of a small VCF, with the
// counted allele, frequency, call count, class and column of each variant
// worked out by hand; the phenotypes shared by the sets; and the error
// type, which names file, row and column and releases what the reader held.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "prep_run.h"
#include "genotypes.h"

namespace {

namespace g = dornel::genotypes;
using prep_run::VcfForm;

const char kHeader[] =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=1>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\tS3\tS4\tS5\tS6\n";

// S3 has no trait and S6 no row, so the candidates are S1 S2 S4 S5.
const char kRecords[] =
    "1\t100\trs1\tA\tG\t.\tPASS\t.\tGT\t0/1\t1/1\t0/0\t./.\t0/0\t1/1\n"
    "1\t200\trs2\tC\tT\t.\tPASS\t.\tGT\t1/1\t1|1\t0/0\t1/1\t0/1\t0/0\n"
    "1\t300\trs3\tG\tA\t.\tPASS\t.\tGT\t0/0\t0/0\t1/1\t./.\t0/1\t0/0\n"
    "1\t400\trs4\tT\tC,G\t.\tPASS\t.\tGT\t0/1\t0/2\t0/0\t0/0\t0/0\t0/0\n";

const char kPheno[] =
    "IID\ttrait\tage\n"
    "S1\t1.5\t30\n"
    "S2\t2.5\t40\n"
    "S3\tNA\t50\n"
    "S4\t-1\t60\n"
    "S5\t0.25\t70\n";

const char kSetList[] =
    "setA 1 100 rs1,rs2,rs4\n"
    "setB 1 300 rs3,rs2\n";

struct Expected {
    const char *id;
    g::VariantKind kind;
    const char *a1;     // counted allele
    double a1_freq;
    int called;
    const char *reason;
    std::vector<double> column;  // over S1 S2 S4 S5
};

class SetsInMemory : public prep_run::PrepFolder,
                     public testing::WithParamInterface<VcfForm> {};

// Worked by hand over the candidates S1 S2 S4 S5, with --cv-maf 0.3 and
// --rv-maf 0.2:
//   rs1: ALT copies 1+2+0 of 6 called alleles (S4 missing): f = 0.5, not
//        above 0.5, so G is counted; MAF 0.5, a CV; S4 filled with the
//        mean 3/3 = 1.
//   rs2: 2+2+2+1 = 7 of 8: f > 0.5, so C is counted: 0 0 0 1, MAF 1/8, an RV.
//   rs3: 1 of 6 (S4 missing): MAF 1/6, an RV; S4 filled with 0.
//   rs4: two ALT alleles, excluded.
TEST_P(SetsInMemory, ColumnsCountedAlleleAndClassOfEachVariant) {
    const std::string vcf = write_vcf("cohort", std::string(kHeader) + kRecords, GetParam());
    write("pheno.tsv", kPheno);
    write("sets.txt", kSetList);

    g::Settings settings;
    settings.cv_maf = 0.3;
    settings.rv_maf = 0.2;
    const std::vector<g::SetDef> sets = g::read_set_list(path("sets.txt"));
    const std::unique_ptr<g::GenotypeSource> source = g::open_vcf(path(vcf), settings);
    const g::PhenoTable table =
        g::read_pheno(path("pheno.tsv"), "trait", {"age"}, settings.missing_codes);
    const g::SampleMatch samples = g::match_samples(source->sample_ids(), source->path(), table);
    const g::Phenotypes shared = g::candidate_phenotypes(table, samples);
    EXPECT_EQ(shared.ids, (std::vector<std::string>{"S1", "S2", "S4", "S5"}));
    EXPECT_EQ(shared.file_index, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(shared.trait, (std::vector<double>{1.5, 2.5, -1, 0.25}));
    ASSERT_EQ(shared.covariates.size(), 1u);
    EXPECT_EQ(shared.covariates[0], (std::vector<double>{30, 40, 60, 70}));

    std::vector<g::SetResult> results(sets.size());
    std::vector<int> handed;
    std::vector<char> absent;
    g::ScanCounts counts;
    source->read_sets(
        sets, samples.candidates, g::SetMode::SetList,
        [&](size_t k, g::SetRecords records) {
            handed.push_back((int)k);
            results[k] = g::classify_set(std::move(records), samples.candidates.size(),
                                         table.nvalues - 1, settings);
        },
        &absent, &counts);
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, (std::vector<int>{0, 1}));  // each set once
    EXPECT_EQ(counts.records, 4);
    EXPECT_EQ(counts.multiallelic, 1);

    const Expected rs1{"rs1", g::VariantKind::CV, "G", 0.5, 3, "", {1, 2, 1, 0}};
    const Expected rs2{"rs2", g::VariantKind::RV, "C", 1.0 / 8, 4, "", {0, 0, 0, 1}};
    const Expected rs3{"rs3", g::VariantKind::RV, "A", 1.0 / 6, 3, "", {0, 0, 0, 1}};
    const Expected rs4{"rs4", g::VariantKind::Excluded, ".", 0, 0, "multi-allelic", {}};
    const std::vector<std::vector<Expected>> expected = {{rs1, rs2, rs4}, {rs2, rs3}};
    for (size_t k = 0; k < sets.size(); k++) {
        const g::SetResult &set = results[k];
        EXPECT_EQ(set.analysed, (std::vector<int>{0, 1, 2, 3}));
        ASSERT_EQ(set.variants.size(), expected[k].size()) << sets[k].name;
        for (size_t v = 0; v < expected[k].size(); v++) {
            const Expected &e = expected[k][v];
            const g::VariantRow &row = set.variants[v];
            SCOPED_TRACE(sets[k].name + " " + e.id);
            EXPECT_EQ(row.record->id, e.id);
            EXPECT_EQ(row.record->chrom, "1");
            EXPECT_EQ(row.kind, e.kind);
            EXPECT_EQ(row.counted_allele(), e.a1);
            EXPECT_EQ(row.reason, e.reason);
            if (e.kind == g::VariantKind::Excluded) continue;
            EXPECT_DOUBLE_EQ(row.maf, e.a1_freq);
            EXPECT_EQ(row.called, e.called);
            const std::vector<g::GenotypeColumn> &columns =
                e.kind == g::VariantKind::CV ? set.cv_columns : set.rv_columns;
            ASSERT_LE((size_t)row.index, columns.size());
            std::vector<double> values;
            for (size_t i = 0; i < set.analysed.size(); i++)
                values.push_back(columns[(size_t)row.index - 1].value(i));
            EXPECT_EQ(values, e.column);
        }
    }
    // The analysis needs covariates + CVs + 4 individuals: 6 for setA, 5 for setB.
    EXPECT_EQ(results[0].status, "too few individuals for 2 covariates and CVs");
    EXPECT_EQ(results[1].status, "too few individuals for 1 covariates and CVs");
}

std::string form_label(const testing::TestParamInfo<VcfForm> &info) {
    static const char *const names[] = {"vcf", "vcf_gz_tbi", "vcf_gz", "bcf_csi", "bcf"};
    return names[(int)info.param];
}

INSTANTIATE_TEST_SUITE_P(Forms, SetsInMemory,
                         testing::Values(VcfForm::Text, VcfForm::BgzfIndexed,
                                         VcfForm::BcfIndexed, VcfForm::BcfStreamed),
                         form_label);

class GenotypeErrors : public prep_run::PrepFolder {};

// The error says where the fault lies, and the text is the whole message.
TEST_F(GenotypeErrors, NameFileRowAndColumn) {
    write("pheno.tsv", "IID\ttrait\nS1\t1\nS2\tx\n");
    try {
        g::read_pheno(path("pheno.tsv"), "trait", {});
        FAIL() << "no error";
    } catch (const g::GenotypeError &error) {
        EXPECT_EQ(error.file(), path("pheno.tsv"));
        EXPECT_EQ(error.record(), "line 3");
        EXPECT_EQ(error.column(), 2);
        EXPECT_EQ(std::string(error.what()),
                  path("pheno.tsv") + ": line 3, column 2 (trait): \"x\" is not a number");
    }
    write("sets.txt", "ok 1 5 a\nbad 1 x a\n");
    try {
        g::read_set_list(path("sets.txt"));
        FAIL() << "no error";
    } catch (const g::GenotypeError &error) {
        EXPECT_EQ(error.file(), path("sets.txt"));
        EXPECT_EQ(error.record(), "line 2");
    }
}

// A header without FORMAT/GT fails after the file was opened and its header
// read: the handles are released (the sanitizer and valgrind builds see a
// leak otherwise), and the reader can be opened again on a good file.
TEST_F(GenotypeErrors, ReaderThatThrowsReleasesTheFile) {
    for (VcfForm form : {VcfForm::Text, VcfForm::BcfIndexed}) {
        const std::string vcf = write_vcf(
            "nogt",
            "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n1\t5\ta\tA\tC\t.\t.\t.\n",
            form);
        try {
            g::open_vcf(path(vcf), g::Settings());
            FAIL() << "no error";
        } catch (const g::GenotypeError &error) {
            EXPECT_EQ(error.file(), path(vcf));
            EXPECT_NE(std::string(error.what()).find("no GT field"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

class CallForms : public prep_run::PrepFolder, public testing::WithParamInterface<VcfForm> {};

// Every form of a call, read from the record's own GT values, by the VCF
// meaning of GT: the ALT copies of a diploid call, -1 when either allele is
// missing, and a haploid call counted 0/1 (and marked haploid). The first
// record holds diploid calls only; the second mixes ploidies, so its
// diploid calls sit beside the vector ends of the haploid ones.
TEST_P(CallForms, AltCountOfEachGenotype) {
    const std::vector<std::string> ids = {"A", "B", "C", "D", "E", "F", "G", "H"};
    std::string header =
        "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    std::string pheno = "IID\ty\n";
    for (const std::string &id : ids) {
        header += "\t" + id;
        pheno += id + "\t1\n";
    }
    const std::string vcf =
        write_vcf("calls",
                  header +
                      "\n"
                      "1\t10\td\tA\tG\t.\t.\t.\tGT\t0/0\t0|1\t1|0\t1/1\t./.\t0/.\t./1\t1|1\n"
                      "1\t20\tm\tA\tG\t.\t.\t.\tGT\t1\t0\t.\t0/1\t1|1\t./.\t1\t0/0\n",
                  GetParam());
    write("pheno.tsv", pheno);
    const std::unique_ptr<g::GenotypeSource> source = g::open_vcf(path(vcf), g::Settings());
    const g::PhenoTable table = g::read_pheno(path("pheno.tsv"), "y", {});
    const g::SampleMatch samples = g::match_samples(source->sample_ids(), source->path(), table);
    std::vector<g::RecordPtr> records;
    std::vector<char> absent;
    g::ScanCounts counts;
    source->read_sets(
        {g::parse_region("1")}, samples.candidates, g::SetMode::Region,
        [&](size_t, g::SetRecords set) { records = set.records; }, &absent, &counts);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->alt_count, (std::vector<int8_t>{0, 1, 1, 2, -1, -1, -1, 2}));
    EXPECT_TRUE(records[0]->haploid.empty());
    EXPECT_EQ(records[1]->alt_count, (std::vector<int8_t>{1, 0, -1, 1, 2, -1, 1, 0}));
    EXPECT_EQ(records[1]->haploid, (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 1, 0}));
}

// A call that cannot be counted stops the reading with its sample named.
TEST_P(CallForms, UncountableCallsNameTheSample) {
    const std::string header =
        "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB\n";
    write("pheno.tsv", "IID\ty\nA\t1\nB\t2\n");
    const struct {
        const char *record, *message;
    } cases[] = {
        {"1\t10\tx\tA\tG\t.\t.\t.\tGT\t0/0\t0/2\n",
         "1:10, sample B: GT allele 2, but the record has one ALT allele"},
        {"1\t10\tx\tA\tG\t.\t.\t.\tGT\t0/1/1\t0/0\n",
         "1:10, sample A: the GT has more than two alleles; only haploid and diploid genotypes "
         "can be counted"},
        {"1\t10\tx\tA\tG\t.\t.\t.\tGT\t0/1\t2\n",
         "1:10, sample B: GT allele 2, but the record has one ALT allele"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        const std::string vcf = write_vcf("bad", header + c.record, GetParam());
        std::string message = "no error";
        try {
            const auto source = g::open_vcf(path(vcf), g::Settings());
            const g::PhenoTable table = g::read_pheno(path("pheno.tsv"), "y", {});
            const g::SampleMatch samples =
                g::match_samples(source->sample_ids(), source->path(), table);
            std::vector<char> absent;
            g::ScanCounts counts;
            source->read_sets(
                {g::parse_region("1")}, samples.candidates, g::SetMode::Region,
                [](size_t, g::SetRecords) {}, &absent, &counts);
        } catch (const g::GenotypeError &error) {
            message = error.what();
        }
        EXPECT_EQ(message, path(vcf) + ": " + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, CallForms,
                         testing::Values(VcfForm::Text, VcfForm::BgzfIndexed, VcfForm::BcfStreamed),
                         form_label);

}  // namespace

namespace {

// The records of a VCF text file parsed on several threads are those of one
// thread: every field of every record, the counts, and the fault reported
// (the first faulty record in the file, even when a later record breaks the
// file's order before the parsing of the earlier one is done). The file
// mixes the forms the parse meets: phased, missing and haploid calls, DS
// values, a multi-allelic record, and records whose undeclared INFO key or
// FILTER makes htslib add to the header (parsed on the reading thread,
// between batches).
struct ThreadCase {
    const char *label;
    bool dosage;
    int bad_record;       // 0: none; else the record whose GT allele is 3
    bool unsorted_after;  // a record out of order after the bad one
};

class ParsedOnThreads : public prep_run::PrepFolder,
                        public testing::WithParamInterface<std::tuple<ThreadCase, VcfForm>> {};

TEST_P(ParsedOnThreads, SameRecordsAndFaultAsOneThread) {
    const ThreadCase &c = std::get<0>(GetParam());
    const int nsamples = 23, nrecords = 300;
    std::string text =
        "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
        "##INFO=<ID=AF,Number=A,Type=Float,Description=\"f\">\n"
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"Dosage\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    std::string pheno = "IID\ttrait\n";
    for (int s = 0; s < nsamples; s++) {
        text += "\tS" + std::to_string(s);
        if (s % 5 != 3) pheno += "S" + std::to_string(s) + "\t" + std::to_string(s) + "\n";
    }
    text += "\n";
    const char *const calls[] = {"0/0", "0/1", "1|1", "./.", "1", "0|1", "0", "."};
    const char *const ds[] = {"0", "0.9", "2", ".", "1.25", "0.1", "0", "."};
    std::string list = "setA 1 1 ";
    uint32_t state = 12345;
    for (int r = 1; r <= nrecords; r++) {
        const int pos = (c.unsorted_after && r == c.bad_record + 1) ? 5 : 10 * r;
        const bool multi = r % 37 == 0;
        const char *info = r % 41 == 0 ? "NEWKEY=1" : (r % 3 == 0 ? "AF=0.1" : ".");
        const char *filter = r % 53 == 0 ? "LowQ" : "PASS";
        text += "1\t" + std::to_string(pos) + "\tv" + std::to_string(r) + "\tA\t" +
                (multi ? "G,T" : "G") + "\t.\t" + filter + "\t" + info + "\t" +
                (c.dosage ? "GT:DS" : "GT");
        for (int s = 0; s < nsamples; s++) {
            state = state * 1103515245u + 12345u;
            const int k = (int)((state >> 16) % 8);
            text += "\t";
            text += (r == c.bad_record && s == 7) ? "0/3" : calls[k];
            if (c.dosage) text += std::string(":") + ds[k];
        }
        text += "\n";
        list += (r > 1 ? "," : "") + std::string("v") + std::to_string(r);
        if (r == nrecords / 2) list += "\nsetB 1 1500 v" + std::to_string(r);
    }
    list += "\n";
    const std::string vcf = write_vcf("many", text, std::get<1>(GetParam()));
    write("pheno.tsv", pheno);
    write("sets.txt", list);

    struct Read {
        std::vector<std::vector<g::RecordPtr>> sets;
        g::ScanCounts counts;
        std::string fault;
    };
    auto read = [&](int threads) {
        g::Settings settings;
        settings.dosage = c.dosage;
        settings.threads = threads;
        Read out;
        try {
            const std::vector<g::SetDef> sets = g::read_set_list(path("sets.txt"));
            const auto source = g::open_vcf(path(vcf), settings);
            const g::PhenoTable table =
                g::read_pheno(path("pheno.tsv"), "trait", {}, settings.missing_codes);
            const g::SampleMatch samples =
                g::match_samples(source->sample_ids(), source->path(), table);
            out.sets.resize(sets.size());
            std::vector<char> absent;
            source->read_sets(
                sets, samples.candidates, g::SetMode::SetList,
                [&](size_t k, g::SetRecords records) { out.sets[k] = records.records; },
                &absent, &out.counts);
        } catch (const g::GenotypeError &error) {
            out.fault = error.what();
        }
        return out;
    };
    const Read one = read(1);
    if (c.bad_record != 0) {
        EXPECT_NE(one.fault.find("GT allele 3"), std::string::npos) << one.fault;
    } else {
        ASSERT_EQ(one.fault, "");
        ASSERT_EQ(one.sets.size(), 2u);
        // v150 is in both sets.
        EXPECT_EQ(one.sets[0].size() + one.sets[1].size(), (size_t)nrecords + 1);
        EXPECT_EQ(one.counts.multiallelic, nrecords / 37);
    }
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        const Read many = read(threads);
        EXPECT_EQ(many.fault, one.fault);
        if (!one.fault.empty()) continue;
        EXPECT_EQ(many.counts.records, one.counts.records);
        EXPECT_EQ(many.counts.in_sets, one.counts.in_sets);
        EXPECT_EQ(many.counts.multiallelic, one.counts.multiallelic);
        ASSERT_EQ(many.sets.size(), one.sets.size());
        for (size_t k = 0; k < one.sets.size(); k++) {
            ASSERT_EQ(many.sets[k].size(), one.sets[k].size());
            for (size_t i = 0; i < one.sets[k].size(); i++) {
                const g::Record &a = *one.sets[k][i], &b = *many.sets[k][i];
                SCOPED_TRACE(a.id);
                EXPECT_EQ(b.chrom, a.chrom);
                EXPECT_EQ(b.pos, a.pos);
                EXPECT_EQ(b.id, a.id);
                EXPECT_EQ(b.ref, a.ref);
                EXPECT_EQ(b.alt, a.alt);
                EXPECT_EQ(b.order, a.order);
                EXPECT_EQ(b.n_allele, a.n_allele);
                EXPECT_EQ(b.alt_count, a.alt_count);
                EXPECT_EQ(b.haploid, a.haploid);
                EXPECT_EQ(b.dosage, a.dosage);
            }
        }
    }
}

const ThreadCase kThreadCases[] = {
    {"gt", false, 0, false},
    {"ds", true, 0, false},
    {"bad_gt", false, 120, false},
    {"bad_gt_then_unsorted", false, 120, true},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, ParsedOnThreads,
    testing::Combine(testing::ValuesIn(kThreadCases),
                     testing::Values(VcfForm::Text, VcfForm::BgzfStreamed)),
    [](const testing::TestParamInfo<std::tuple<ThreadCase, VcfForm>> &info) {
        return std::string(std::get<0>(info.param).label) + "_" +
               (std::get<1>(info.param) == VcfForm::Text ? "vcf" : "vcf_gz");
    });

}  // namespace
