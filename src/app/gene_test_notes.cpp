/*
 * gene_test_notes.cpp - the notes of the standard gene tests
 * (gene_test_notes.h).
 */
#include "gene_test_notes.h"

#include <stdio.h>

namespace {

// Holds no trailing space, so each use has to add its own.
const char kPrefix[] = "gene tests:";

// Appends at most one note per test: why it is NA, or that Liu's method supplied its p-value.
void note_row(const char *name, const dornel::GeneTestRow &row, std::vector<std::string> *out) {
    char text[512];
    // A row without a result returns before its method is looked at; with an empty note it adds
    // nothing.
    if (!row.computed) {
        if (!row.note.empty())
            out->push_back(std::string(kPrefix) + " " + name + " is NA: " + row.note);
        return;
    }
    if (row.method == dornel::TailMethod::liu) {
        snprintf(text, sizeof text,
                 "%s %s p-value by Liu's moment matching: Davies' method did not reach its "
                 "accuracy (fault %d)",
                 kPrefix, name, row.davies_fault);
        out->push_back(text);
    }
}

}  // namespace

std::vector<std::string> gene_test_notes(const dornel::GeneTests &tests) {
    std::vector<std::string> out;
    if (!tests.requested) return out;
    // Comes before the reason check, so the count is noted even when every test is NA: 1 gives "1
    // rare variant" and "its", 3 gives "3 rare variants" and "their".
    if (tests.explained > 0)
        out.push_back(std::string(kPrefix) + " " + std::to_string(tests.explained) +
                      " rare variant" + (tests.explained == 1 ? "" : "s") +
                      " left out: the null model explains " +
                      (tests.explained == 1 ? "its" : "their") + " genotypes");
    // One shared reason replaces the per-test notes, which the early return skips.
    if (!tests.reason.empty()) {
        out.push_back(std::string(kPrefix) + " every test is NA: " + tests.reason);
        return out;
    }
    note_row("BURDEN", tests.burden, &out);
    note_row("SKAT", tests.skat, &out);
    note_row("SKATO", tests.skato, &out);
    note_row("ACATV", tests.acatv, &out);
    note_row("ACATO", tests.acato, &out);
    return out;
}

void note_gene_tests(const dornel::GeneTests &tests) {
    for (const std::string &note : gene_test_notes(tests))
        fprintf(stderr, "DORNELsnp_RV: note: %s\n", note.c_str());
}
