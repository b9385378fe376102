/*
 * gene_test_notes.h - the notes of the standard gene tests: why a test is
 * NA, and where a tail probability came from Liu's approximation rather
 * than Davies' method; as texts (the scan's log) or on standard error.
 */
#ifndef APP_GENE_TEST_NOTES_H
#define APP_GENE_TEST_NOTES_H

#include <string>
#include <vector>

#include "gene_test_results.h"

/* The notes as texts, each starting "gene tests: ", for example
 * "gene tests: SKAT is NA: no carrier"; none when every test ran by its
 * usual method or the tests were not asked for. Prints nothing. */
std::vector<std::string> gene_test_notes(const dornel::GeneTests &tests);

/* Prints one line per note, "DORNELsnp_RV: note: gene tests: ...", on
 * standard error; nothing when every test ran by its usual method. */
void note_gene_tests(const dornel::GeneTests &tests);

#endif  // APP_GENE_TEST_NOTES_H
