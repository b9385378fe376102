/*
 * gene_test_notes.cpp - the notes of the standard gene tests
 * (gene_test_notes.h).
 */
#include "gene_test_notes.h"

#include <stdio.h>

namespace {

const char kPrefix[] = "DORNELsnp_RV: note: gene tests:";

void note_row(const char *name, const dornel::GeneTestRow &row) {
    if (!row.computed) {
        if (!row.note.empty()) fprintf(stderr, "%s %s is NA: %s\n", kPrefix, name, row.note.c_str());
        return;
    }
    if (row.method == dornel::TailMethod::liu)
        fprintf(stderr,
                "%s %s p-value by Liu's moment matching: Davies' method did not reach its "
                "accuracy (fault %d)\n",
                kPrefix, name, row.davies_fault);
}

}  // namespace

void note_gene_tests(const dornel::GeneTests &tests) {
    if (!tests.requested) return;
    if (tests.explained > 0)
        fprintf(stderr,
                "%s %d rare variant%s left out: the null model explains %s genotypes\n",
                kPrefix, tests.explained, tests.explained == 1 ? "" : "s",
                tests.explained == 1 ? "its" : "their");
    if (!tests.reason.empty()) {
        fprintf(stderr, "%s every test is NA: %s\n", kPrefix, tests.reason.c_str());
        return;
    }
    note_row("BURDEN", tests.burden);
    note_row("SKAT", tests.skat);
    note_row("SKATO", tests.skato);
    note_row("ACATV", tests.acatv);
    note_row("ACATO", tests.acato);
}
