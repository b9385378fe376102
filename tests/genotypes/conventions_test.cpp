// The readers' conventions a new user meets first: listed IDs the file lacks
// (counted, listed, warned about, and a stop with the command that sets IDs
// when none is found), regions files read as bcftools reads them (BED by
// name, 1-based otherwise), zstd-compressed tables, a comma-separated table,
// and the region as the user writes it.
#include <htslib/bgzf.h>
#include <zstd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep_run.h"
#include "genotypes.h"

namespace {

namespace g = dornel::genotypes;
using prep_run::PrepResult;
using prep_run::read_file;

const std::string kData = std::string(DORNEL_SOURCE_DIR) + "/tests/genotypes/data/";

class Conventions : public prep_run::PrepFolder {
protected:
    // The sets of a set list read from a genotype source, classified.
    std::vector<g::SetResult> read_sets(g::GenotypeSource &source,
                                        const std::vector<g::SetDef> &sets, g::SetMode mode) {
        const g::PhenoTable table = g::read_pheno(kData + "pheno.tsv", "trait", {});
        const g::SampleMatch samples = g::match_samples(source.sample_ids(), source.path(), table);
        std::vector<g::SetResult> results(sets.size());
        std::vector<char> absent;
        g::ScanCounts counts;
        source.read_sets(
            sets, samples.candidates, mode,
            [&](size_t k, g::SetRecords records) {
                results[k] = g::classify_set(std::move(records), samples.candidates.size(), 0,
                                             g::Settings());
            },
            &absent, &counts);
        return results;
    }
    std::string error_of(const std::function<void()> &run) {
        try {
            run();
        } catch (const g::GenotypeError &error) {
            return error.what();
        }
        return "no error";
    }
};

// A misspelt ID (chr1: for 1:) and an ID of another chromosome are the last
// rows of their set, excluded with the reason, and counted; in the VCF and
// in the PLINK fileset alike.
TEST_F(Conventions, ListedIdsTheFileLacksAreRowsOfTheirSet) {
    write("sets.txt", "g 1 1000 1:1000:A:G,chr1:1500:C:T,2:100:G:T,1:2000:G:A\n");
    const std::vector<g::SetDef> sets = g::read_set_list(path("sets.txt"));
    const struct {
        std::unique_ptr<g::GenotypeSource> source;
        const char *reason;
    } routes[] = {
        {g::open_vcf(kData + "cohort.vcf", g::Settings()), "not in the VCF on chromosome 1"},
        {g::open_bfile(kData + "cohort", g::Settings()), "not in the .bim on chromosome 1"}};
    for (const auto &route : routes) {
        SCOPED_TRACE(route.source->path());
        const std::vector<g::SetResult> results =
            read_sets(*route.source, sets, g::SetMode::SetList);
        const g::SetResult &set = results[0];
        EXPECT_EQ(set.not_found, 2);
        ASSERT_EQ(set.variants.size(), 4u);
        EXPECT_EQ(set.variants[0].record->id, "1:1000:A:G");
        EXPECT_EQ(set.variants[1].record->id, "1:2000:G:A");
        for (size_t v = 0; v < 2; v++) EXPECT_TRUE(set.variants[v].in_file);
        const char *absent[] = {"chr1:1500:C:T", "2:100:G:T"};  // in list order
        for (size_t v = 2; v < 4; v++) {
            const g::VariantRow &row = set.variants[v];
            EXPECT_EQ(row.record->id, absent[v - 2]);
            EXPECT_FALSE(row.in_file);
            EXPECT_EQ(row.kind, g::VariantKind::Excluded);
            EXPECT_EQ(row.reason, route.reason);
        }
    }

    // dornel-prep: the count in sets.tsv, the rows in variants.tsv, one warning.
    const PrepResult r = prep("--vcf '" + kData + "cohort.vcf' --pheno '" + kData +
                              "pheno.tsv' --trait trait --set-list sets.txt --out out");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string table = read("out/sets.tsv");
    EXPECT_EQ(table.substr(0, table.find('\n')), "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND");
    EXPECT_EQ(table.substr(table.size() - 3), "\t2\n") << table;
    const std::string variants = read("out/g/variants.tsv");
    EXPECT_NE(variants.find("\nexcluded\t.\tchr1:1500:C:T\t.\t.\t.\t.\t.\t.\t.\t.\tnot in the VCF "
                            "on chromosome 1\nexcluded\t.\t2:100:G:T\t.\t.\t.\t.\t.\t.\t.\t.\tnot "
                            "in the VCF on chromosome 1\n"),
              std::string::npos)
        << variants;
    EXPECT_EQ(r.last_err_line(),
              "dornel-prep: warning: 2 IDs of the set list are not in " + kData +
                  "cohort.vcf (in 1 of 1 sets; for example \"chr1:1500:C:T\" of set \"g\"); "
                  "they are listed in variants.tsv as excluded and counted in the NOT_FOUND "
                  "column of out/sets.tsv");
}

// No listed ID at all in the file: IDs written another way, or no IDs.
TEST_F(Conventions, NoListedIdStopsWithTheCommandThatSetsIds) {
    write("sets.txt", "g 1 1000 chr1:1000:A:G,chr1:1500:C:T\nh 2 100 chr2:100:G:T\n");
    std::string no_ids;
    for (const std::string &line : g::split_text_lines(read_file(kData + "cohort.vcf"), "vcf")) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (line[0] != '#') fields[2] = ".";
        for (size_t f = 0; f < fields.size(); f++) no_ids += (f ? "\t" : "") + fields[f];
        no_ids += "\n";
    }
    write("noids.vcf", no_ids);
    const std::vector<g::SetDef> sets = g::read_set_list(path("sets.txt"));
    const std::string list = path("sets.txt");
    const std::string bcftools =
        "set IDs with `bcftools annotate --set-id '%CHROM:%POS:%REF:%ALT'`";
    const struct {
        std::string genotypes;
        bool bfile;
        std::string message;
    } cases[] = {
        {kData + "cohort.vcf", false,
         list + ": none of the IDs of the set list is in " + kData +
             "cohort.vcf (the list has "
             "\"chr1:1000:A:G\" for set \"g\"; the file has IDs like \"1:1000:A:G\"); " +
             bcftools + ", or list the file's IDs"},
        {path("noids.vcf"), false,
         list + ": none of the IDs of the set list is in " + path("noids.vcf") +
             ", whose records have no IDs (every ID is \".\"); " + bcftools},
        {kData + "cohort", true,
         list + ": none of the IDs of the set list is in " + kData +
             "cohort.bim (the list has "
             "\"chr1:1000:A:G\" for set \"g\"; the file has IDs like \"1:1000:A:G\"); set IDs "
             "with `plink2 --set-all-var-ids '@:#:$r:$a'`, or list the file's IDs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.genotypes);
        EXPECT_EQ(error_of([&] {
                      const auto source = c.bfile ? g::open_bfile(c.genotypes, g::Settings())
                                                  : g::open_vcf(c.genotypes, g::Settings());
                      read_sets(*source, sets, g::SetMode::SetList);
                  }),
                  c.message);
    }
    // dornel-prep stops with it and keeps no output.
    const PrepResult r = prep("--vcf noids.vcf --pheno '" + kData +
                              "pheno.tsv' --trait trait --set-list sets.txt --out out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.last_err_line(),
              "dornel-prep: sets.txt: none of the IDs of the set list is in noids.vcf, whose "
              "records have no IDs (every ID is \".\"); " +
                  bcftools);
    EXPECT_FALSE(prep_run::exists(path("out")));
}

// A regions file named .bed or .bed.gz is BED (0-based start, end
// exclusive); any other is 1-based and inclusive, CHROM POS or CHROM BEG END.
TEST_F(Conventions, RegionsFileFormByName) {
    const std::string bed = "track name=w\n1\t999\t1500\tw1\n1\t2499\t2500\n";
    write("r.bed", bed);
    BGZF *gz = bgzf_open(path("r.bed.gz").c_str(), "w");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(bgzf_write(gz, bed.data(), bed.size()), (ssize_t)bed.size());
    ASSERT_EQ(bgzf_close(gz), 0);
    write("r.txt", "# 1-based\n1 1000 1500 w1\n1 2500\n");
    write("r.regions.gz.txt", "1\t1000\t1500\tw1\n1\t2500\t2500\n");
    for (const char *name : {"r.bed", "r.bed.gz", "r.txt", "r.regions.gz.txt"}) {
        SCOPED_TRACE(name);
        const std::vector<g::SetDef> sets = g::read_regions(path(name));
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(sets[0].name, "w1");
        EXPECT_EQ(sets[0].beg, 1000);
        EXPECT_EQ(sets[0].end, 1500);
        EXPECT_EQ(sets[1].name, "1_2500_2500");
        EXPECT_EQ(sets[1].beg, 2500);
        EXPECT_EQ(sets[1].end, 2500);
        // The first base of a region is in it: the record at 1000.
        const auto source = g::open_vcf(kData + "cohort.vcf", g::Settings());
        const std::vector<g::SetResult> results = read_sets(*source, sets, g::SetMode::Bed);
        ASSERT_EQ(results[0].variants.size(), 2u);
        EXPECT_EQ(results[0].variants[0].record->pos, 1000);
        ASSERT_EQ(results[1].variants.size(), 1u);
        EXPECT_EQ(results[1].variants[0].record->pos, 2500);
    }
    const struct {
        const char *text, *message;
    } faults[] = {
        {"1 0 100\n",
         "line 1: position 0; positions start at 1 (a file named .bed is BED, from 0)"},
        {"1 200 100\n", "line 1: END 100 is before BEG 200"},
        {"1 1,000\n",
         "line 1: POS \"1,000\" must be whole numbers (a line starting with # is a "
         "comment; a file named .bed is BED)"},
        {"1\n",
         "line 1: expected CHROM POS or CHROM BEG END (1-based, inclusive; a file named "
         ".bed is BED), but found 1 field"},
    };
    for (const auto &f : faults) {
        write("bad.txt", f.text);
        EXPECT_EQ(error_of([&] { g::read_regions(path("bad.txt")); }),
                  path("bad.txt") + ": " + f.message);
    }
    // dornel-prep --regions reads the 1-based file.
    const PrepResult r = prep("--vcf '" + kData + "cohort.vcf' --pheno '" + kData +
                              "pheno.tsv' --trait trait --regions r.txt --out out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("out/w1/readin.par").substr(0, 2), "9 ");
    EXPECT_NE(read("out/w1/variants.tsv").find("\t1:1000:A:G\t"), std::string::npos);
}

// A zstd-compressed table (as plink2 writes them) reads as the plain one; a
// damaged one is refused. A comma-separated table gets a hint.
TEST_F(Conventions, CompressedAndCommaSeparatedTables) {
    const std::string plain = read_file(kData + "pheno.tsv");
    std::string packed(ZSTD_compressBound(plain.size()), '\0');
    const size_t n = ZSTD_compress(&packed[0], packed.size(), plain.data(), plain.size(), 3);
    ASSERT_FALSE(ZSTD_isError(n));
    packed.resize(n);
    write("pheno.tsv.zst", packed);
    const g::PhenoTable a = g::read_pheno(kData + "pheno.tsv", "trait", {"age"});
    const g::PhenoTable b = g::read_pheno(path("pheno.tsv.zst"), "trait", {"age"});
    EXPECT_EQ(a.ids, b.ids);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.missing, b.missing);
    write("cut.tsv.zst", packed.substr(0, packed.size() - 4));
    EXPECT_EQ(error_of([&] { g::read_pheno(path("cut.tsv.zst"), "trait", {}); }),
              path("cut.tsv.zst") + ": read error (the compressed data are damaged or cut short)");

    write("pheno.csv", "IID,trait,age\nP01,1.2,31\n");
    EXPECT_EQ(error_of([&] { g::read_pheno(path("pheno.csv"), "trait", {}); }),
              path("pheno.csv") +
                  ": no column \"trait\" in the header; the columns are: "
                  "IID,trait,age (the header is one column holding commas: the fields of the table "
                  "are separated by tabs or blanks, not commas; convert it with: tr ',' '\\t')");
    // A column name that holds a comma in a tab-separated table gets no hint.
    write("commas.tsv", "IID\tx,y\nP01\t1\n");
    EXPECT_EQ(error_of([&] { g::read_pheno(path("commas.tsv"), "trait", {}); }),
              path("commas.tsv") +
                  ": no column \"trait\" in the header; the columns are: IID, "
                  "x,y");
}

// The region as the user writes it, in dornel-prep's summary too.
TEST_F(Conventions, RegionTextAsWritten) {
    const struct {
        const char *given, *shown;
    } cases[] = {{"2", "2"},
                 {"2:100-", "2:100-"},
                 {"2:100-200", "2:100-200"},
                 {"2:1,000-2,000", "2:1000-2000"},
                 {"2:5", "2:5-5"},
                 {"2:1-", "2"}};
    for (const auto &c : cases) EXPECT_EQ(g::region_text(g::parse_region(c.given)), c.shown);
    const PrepResult r = prep("--vcf '" + kData + "cohort.vcf' --pheno '" + kData +
                              "pheno.tsv' --trait trait --region 2 --out out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\ndornel-prep: region 2: 9 individuals"), std::string::npos) << r.err;
}

}  // namespace
