// dornel-prep: the input of the analysis program from a VCF/BCF file and a
// phenotype table, for one region or for each set of a set list or a BED
// file. The run: options, the output folder checks, sets, VCF header,
// phenotype table, sample matching, the lock and staging folder of the
// output, the records of each set (index queries or one pass), the classes
// and files of each set as it completes, and the swap of the finished
// output into place with a summary on standard error. The reading is the
// genotype library's; an input fault it throws ends the run here, once,
// through fail().
#include <stdio.h>

#include <string>
#include <vector>

#include "prep.h"

using namespace prep;

namespace {

// One summary per set, filled as the set completes, so that the totals and the table can be
// written after its records are gone. A set whose callback does not run keeps the zeros and empty
// strings.
struct SetSummary {
    size_t records = 0;
    int nind = 0, ncv = 0, nrv = 0, excluded = 0, dropped = 0, not_found = 0;
    std::string first_not_found;  // a listed ID the genotype file lacks
    // Compared with exactly "ok" further down; any other text is the reason the set cannot be used
    // and is shown as it stands.
    std::string status;
};

int count_status(const SampleMatch &samples, SampleStatus status) {
    int n = 0;
    for (SampleStatus s : samples.status) n += s == status;
    return n;
}

}  // namespace

// The index k ties sets, summaries and absent together, so the order of sets must stay fixed once
// they are read.
static int run(int argc, char **argv) {
    const Options opt = parse_options(argc, argv);
    // What the output folder needs is checked before any input is read.
    const OutputFolder out_folder = check_output_folder(opt.out);
    std::vector<SetDef> sets;
    if (opt.mode == SetMode::Region)
        sets.push_back(parse_region(opt.sets));
    else if (opt.mode == SetMode::SetList)
        sets = read_set_list(opt.sets);
    else
        sets = read_regions(opt.sets);

    const Settings settings = genotype_settings(opt);
    // Opened before the phenotype table is read, because matching needs the sample IDs of the
    // genotype file. A PLINK-style prefix in opt.bfile takes precedence over opt.vcf.
    const std::unique_ptr<GenotypeSource> reader =
        opt.bfile.empty() ? open_vcf(opt.vcf, settings) : open_bfile(opt.bfile, settings);
    const std::string &genotype_file = reader->path();
    const PhenoTable table = read_pheno(opt.pheno, opt.trait, opt.covars, settings.missing_codes);
    const SampleMatch samples = match_samples(reader->sample_ids(), genotype_file, table);
    if (samples.candidates.empty())
        warn("no sample has both a trait value and every covariate");

    // Set up before Output is constructed: until here a signal simply ends the process, but from
    // here on there may be files to remove, so it is noted and acted on at the next check.
    catch_interrupts();
    Output output(opt, out_folder, sets);
    // Sized up front, since the callback stores by set index and the loops below read every entry,
    // even one that was not filled.
    std::vector<SetSummary> summaries(sets.size());
    std::vector<char> absent;
    ScanCounts counts;
    const size_t ncandidates = samples.candidates.size();
    reader->read_sets(
        sets, samples.candidates, opt.mode,
        [&](size_t k, SetRecords records) {
            // Checked before the set is classified or written, so a noted signal stops the run
            // between sets; SIGTERM (15) gives exit status 143.
            check_interrupted();
            // Has to be taken before std::move hands the records to classify_set.
            summaries[k].records = records.records.size();
            const SetResult result =
                classify_set(std::move(records), ncandidates, (int)opt.covars.size(), settings);
            output.write_set(k, result, samples, table);
            SetSummary &s = summaries[k];
            s.nind = (int)result.analysed.size();
            s.ncv = (int)result.cv_columns.size();
            s.nrv = (int)result.rv_columns.size();
            // What is neither a CV nor an RV: 12 variants with 5 CVs and 4 RVs leave 3 excluded.
            // Listed IDs that the genotype file lacks have a row in variants too, so they are part
            // of this number.
            s.excluded = (int)result.variants.size() - s.ncv - s.nrv;
            // Candidates already have a trait value and every covariate, so this is the loss
            // within this set alone: 100 candidates with 97 analysed give 3.
            s.dropped = (int)(ncandidates - result.analysed.size());
            s.not_found = result.not_found;
            for (const VariantRow &v : result.variants)
                if (!v.in_file) {
                    // Copied as a string because result ends with this callback, while the warning
                    // that quotes the ID comes after all sets.
                    s.first_not_found = v.record->id;
                    break;
                }
            s.status = result.status;
        },
        &absent, &counts);
    end_progress();
    // Must come before commit, so that an empty region ends the run without putting output in
    // place.
    if (opt.mode == SetMode::Region && summaries[0].records == 0)
        fail("%s: no record in the region (empty set)", sets[0].origin.c_str());

    std::string sets_table;
    if (opt.mode != SetMode::Region) {
        sets_table = "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND\n";
        for (size_t k = 0; k < sets.size(); k++) {
            SetSummary &s = summaries[k];
            // Replaces whatever status the summary holds; the set still gets its row, so the table
            // has one line per set in input order.
            if (absent[k]) s.status = "chromosome " + sets[k].chrom + " not in the VCF";
            sets_table += sets[k].name + '\t' + std::to_string(s.nind) + '\t' +
                          std::to_string(opt.covars.size()) + '\t' + std::to_string(s.ncv) +
                          '\t' + std::to_string(s.nrv) + '\t' + s.status + '\t' +
                          std::to_string(s.not_found) + '\n';
        }
    }
    // The notes below follow the swap, so they report output that is already in place.
    output.commit(sets_table);

    note("samples: %zu in %s, %zu in %s; %zu with trait and covariates; left out: %d not in "
         "the table, %d missing trait, %d missing covariate; %d table rows not in the VCF",
         samples.vcf_ids.size(), genotype_file.c_str(), table.ids.size(), opt.pheno.c_str(),
         ncandidates, count_status(samples, SampleStatus::NotInTable),
         count_status(samples, SampleStatus::MissingTrait),
         count_status(samples, SampleStatus::MissingCovariate), samples.table_only);
    note("records: %lld read%s, %lld in the set%s", (long long)counts.records,
         counts.by_index ? " by index queries" : "", (long long)counts.in_sets,
         sets.size() > 1 ? "s" : "");
    // The advice is for VCF/BCF input read by position; a set list or a bfile run does not get it.
    if (!counts.by_index && opt.mode != SetMode::SetList && opt.bfile.empty())
        note("%s has no index, so it was read whole; with bgzip and tabix -p vcf (or bcftools "
             "index for BCF) regions are read by index query",
             opt.vcf.c_str());
    if (counts.multiallelic > 0)
        note("skipped %lld records with more than one ALT allele; split them with "
             "bcftools norm -m- to use them",
             (long long)counts.multiallelic);
    if (opt.mode == SetMode::Region) {
        const SetSummary &s = summaries[0];
        note("region %s: %d individuals (%d dropped for a missing genotype), %d CVs, "
             "%d RVs, %d excluded; written to %s",
             region_text(sets[0]).c_str(), s.nind, s.dropped, s.ncv, s.nrv, s.excluded,
             opt.out.c_str());
        // Only a warning: the output stays in place and the exit status is still 0.
        if (s.status != "ok") warn("%s: %s; the analysis program cannot use it", opt.out.c_str(),
                                   s.status.c_str());
    } else {
        int ok = 0, cv = 0, rv = 0, excluded = 0;
        // Sums over sets, so a variant that belongs to two sets is counted twice.
        for (const SetSummary &s : summaries) {
            ok += s.status == "ok";
            cv += s.ncv;
            rv += s.nrv;
            excluded += s.excluded;
        }
        note("sets: %zu written, %d ok, %zu not (see %s/sets.tsv); %d CVs, %d RVs, %d excluded "
             "variants over all sets",
             sets.size(), ok, sets.size() - (size_t)ok, opt.out.c_str(), cv, rv, excluded);
        int not_found = 0, with_absent = 0;
        // sets.size() stands for "none found yet". With not_found of 0, 2 and 1 in three sets, the
        // loop ends with not_found 3, with_absent 2 and example 1, the first set concerned; a
        // total above zero therefore means example is a valid index.
        size_t example = sets.size();
        for (size_t k = 0; k < sets.size(); k++) {
            not_found += summaries[k].not_found;
            with_absent += summaries[k].not_found > 0;
            if (summaries[k].not_found > 0 && example == sets.size()) example = k;
        }
        if (not_found > 0)
            warn("%d ID%s of the set list %s not in %s (in %d of %zu sets; for example \"%s\" "
                 "of set \"%s\"); they are listed in variants.tsv as excluded and counted in "
                 "the NOT_FOUND column of %s/sets.tsv",
                 not_found, not_found == 1 ? "" : "s", not_found == 1 ? "is" : "are",
                 genotype_file.c_str(), with_absent, sets.size(),
                 printable(summaries[example].first_not_found).c_str(),
                 printable(sets[example].name).c_str(), opt.out.c_str());
    }
    return 0;
}

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const GenotypeError &error) {
        // Passed through "%s" so that a percent sign in the message, from a file name for
        // instance, is not read as a format.
        fail("%s", error.what());
    }
}
