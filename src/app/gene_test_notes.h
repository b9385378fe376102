/*
 * gene_test_notes.h - the notes of the standard gene tests on standard
 * error: why a test is NA, and where a tail probability came from Liu's
 * approximation rather than Davies' method.
 */
#ifndef APP_GENE_TEST_NOTES_H
#define APP_GENE_TEST_NOTES_H

#include "gene_test_results.h"

/* Prints one line per note, "DORNELsnp_RV: note: gene tests: ...", on
 * standard error; nothing when every test ran by its usual method. */
void note_gene_tests(const dornel::GeneTests &tests);

#endif  // APP_GENE_TEST_NOTES_H
