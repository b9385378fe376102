// Running dornel-prep as a user would, in a fresh temporary folder, and
// writing its input files there: VCF text, and the same records bgzipped or
// as BCF, with or without an index, through htslib.
#ifndef TESTS_SUPPORT_PREP_RUN_H
#define TESTS_SUPPORT_PREP_RUN_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <htslib/hts.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace prep_run {

using program_run::read_file;
using program_run::write_file;
using temp_folder::folder_entries;

inline bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// How a fixture VCF is stored for a run.
enum class VcfForm { Text, BgzfIndexed, BgzfStreamed, BcfIndexed, BcfStreamed };

inline const char *form_name(VcfForm form) {
    switch (form) {
    case VcfForm::Text: return "vcf";
    case VcfForm::BgzfIndexed: return "vcf.gz with .tbi";
    case VcfForm::BgzfStreamed: return "vcf.gz without index";
    case VcfForm::BcfIndexed: return "bcf with .csi";
    case VcfForm::BcfStreamed: return "bcf without index";
    }
    return "?";
}

inline bool form_indexed(VcfForm form) {
    return form == VcfForm::BgzfIndexed || form == VcfForm::BcfIndexed;
}

struct PrepResult : program_run::RunResult {
    // The last line of standard error, without its newline.
    std::string last_err_line() const {
        std::string text = err;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t nl = text.rfind('\n');
        return nl == std::string::npos ? text : text.substr(nl + 1);
    }
};

// The temporary working folder of program_run, with the input files of
// dornel-prep and a way to run it there.
class PrepFolder : public program_run::ProgramFolder {
protected:
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    void write(const std::string &name, const std::string &text) { write_file(path(name), text); }
    std::string read(const std::string &name) const { return read_file(path(name)); }

    // Writes VCF text under the file name of its form and returns that name.
    std::string write_vcf(const std::string &stem, const std::string &text, VcfForm form) {
        const std::string plain = stem + ".vcf";
        write(plain, text);
        if (form == VcfForm::Text) return plain;
        const bool bcf = form == VcfForm::BcfIndexed || form == VcfForm::BcfStreamed;
        const std::string name = stem + (bcf ? ".bcf" : ".vcf.gz");
        htsFile *in = hts_open(path(plain).c_str(), "r");
        htsFile *out = hts_open(path(name).c_str(), bcf ? "wb" : "wz");
        EXPECT_TRUE(in && out);
        bcf_hdr_t *hdr = bcf_hdr_read(in);
        EXPECT_EQ(bcf_hdr_write(out, hdr), 0);
        bcf1_t *rec = bcf_init();
        while (bcf_read(in, hdr, rec) == 0) EXPECT_EQ(bcf_write(out, hdr, rec), 0);
        bcf_destroy(rec);
        bcf_hdr_destroy(hdr);
        hts_close(in);
        EXPECT_EQ(hts_close(out), 0);
        if (form == VcfForm::BgzfIndexed) {
            EXPECT_EQ(tbx_index_build(path(name).c_str(), 0, &tbx_conf_vcf), 0);
        }
        if (form == VcfForm::BcfIndexed) {
            EXPECT_EQ(bcf_index_build(path(name).c_str(), 14), 0);
        }
        return name;
    }

    // Runs dornel-prep in the folder with the given arguments.
    PrepResult prep(const std::string &args) { return prep_with("", args); }

    // The same after a command prefix (setpriv, unshare ...).
    PrepResult prep_with(const std::string &prefix, const std::string &args) {
        PrepResult result;
        static_cast<program_run::RunResult &>(result) = run_program(DORNEL_PREP, prefix, args);
        return result;
    }

    // Copies the cohort of the whole-run fixture (tests/prep/e2e: cohort.vcf
    // and pheno.txt) into the folder.
    void write_e2e_cohort() {
        const std::string e2e = std::string(DORNEL_SOURCE_DIR) + "/tests/prep/e2e/";
        write("cohort.vcf", read_file(e2e + "cohort.vcf"));
        write("pheno.txt", read_file(e2e + "pheno.txt"));
    }

    // Every file under a folder of the test folder, with its text, as one
    // string (empty when the folder does not exist).
    std::string snapshot(const std::string &folder) {
        const std::string command = "cd '" + dir_ + "/" + folder +
                                    "' 2>/dev/null && find . -type f | LC_ALL=C sort | "
                                    "while read f; do echo \"== $f\"; cat \"$f\"; done";
        FILE *pipe = popen(command.c_str(), "r");
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
        pclose(pipe);
        return text;
    }
};

}  // namespace prep_run

#endif  // TESTS_SUPPORT_PREP_RUN_H
