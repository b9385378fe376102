// Tests of the string routines: centred output, in-place edits and string
// tests.  Every expected value is worked out by hand.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utilities.h"

namespace {

// What TxtCenter writes, captured through a temporary file.
std::string centred(const char *text, int width, const char *pad, int newline) {
    FILE *f = tmpfile();
    if (f == nullptr) {
        ADD_FAILURE() << "tmpfile failed";
        return "";
    }
    TxtCenter(f, text, width, pad, newline);
    std::string out;
    rewind(f);
    for (int ch = fgetc(f); ch != EOF; ch = fgetc(f)) out.push_back((char)ch);
    fclose(f);
    return out;
}

// Runs an in-place edit on a copy of input and returns the result.
std::string edited(void (*edit)(char *), const char *input) {
    std::vector<char> buffer(input, input + strlen(input) + 1);
    edit(buffer.data());
    return std::string(buffer.data());
}

TEST(TxtCenter, FillsBothSidesWithThePadString) {
    struct Case {
        const char *text;
        int width;
        const char *pad;
        int newline;
        const char *expected;  // by hand: left (d + 1) / 2, right d / 2
    };
    const Case cases[] = {
        {"abc", 10, "*-", 1, "*-*-abc*-*\n"},  // d 7: left 4, right 3
        {"ab", 5, "xyz", 0, "xyabx"},          // d 3: left 2, right 1, restarts the pad
        {"ab", 5, "xyz", 1, "xyabx\n"},
        {"x", 8, "abc", 0, "abcaxabc"},        // d 7: left 4 = "abc" + "a", right 3
        {"abc", 5, "<>=", 0, "<abc<"},         // pad longer than each side
        {"", 4, "ab", 1, "abab\n"},            // empty text: two fills
        {"ab", 3, "-", 7, "-ab\n"},            // any non-zero flag asks for the newline
        {"50%d%s", 10, ".", 0, "..50%d%s.."},  // the text is not a format
        {"ab", 6, "%", 0, "%%ab%%"},           // nor is the pad
    };
    for (const Case &c : cases)
        EXPECT_EQ(centred(c.text, c.width, c.pad, c.newline), c.expected)
            << "'" << c.text << "' width " << c.width << " pad '" << c.pad << "'";
}

TEST(TxtCenter, TextThatFillsTheFieldIsCutWithoutFillOrNewline) {
    struct Case {
        const char *text;
        int width;
        const char *expected;  // by hand: the first width characters
    };
    const Case cases[] = {
        {"abc", 3, "abc"},  {"abcdef", 3, "abc"}, {"abc", 0, ""},
        {"", 0, ""},        {"abc", -1, "abc"},   {"%s%d", 2, "%s"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(centred(c.text, c.width, "*", 1), c.expected)
            << "'" << c.text << "' width " << c.width;
}

TEST(TxtCenter, EmptyPadFillsWithBlanks) {
    EXPECT_EQ(centred("ab", 6, "", 1), "  ab  \n");
    EXPECT_EQ(centred("ab", 5, "", 0), "  ab ");
    EXPECT_EQ(centred("ab", 2, "", 1), "ab");
}

TEST(DeSpace, RemovesSpacesOnly) {
    struct Case {
        const char *input, *expected;  // by hand
    };
    const Case cases[] = {
        {" a b  c ", "abc"}, {"a\tb c", "a\tbc"}, {"\n x \n", "\nx\n"},
        {"   ", ""},         {"", ""},            {"abc", "abc"},
    };
    for (const Case &c : cases) EXPECT_EQ(edited(DeSpace, c.input), c.expected) << c.input;
}

TEST(UnPad, DropsOuterSpacesAndCollapsesInnerRuns) {
    struct Case {
        const char *input, *expected;  // by hand
    };
    const Case cases[] = {
        {"  a   b  c  ", "a b c"},
        {"    ", ""},
        {"", ""},
        {"word", "word"},
        {" x", "x"},
        {"x ", "x"},
        {"a\t  b", "a\t b"},         // a tab is a word character
        {"\t a \t", "\t a \t"},
        {"one  two   three", "one two three"},
    };
    for (const Case &c : cases) EXPECT_EQ(edited(UnPad, c.input), c.expected) << c.input;
}

TEST(UpperCase, UpperCasesAsciiLettersOnly) {
    struct Case {
        const char *input, *expected;  // by hand, C locale
    };
    const Case cases[] = {
        {"abc xyz", "ABC XYZ"},
        {"MiXeD 123 _!~", "MIXED 123 _!~"},
        {"", ""},
        {"\xe9t\xe9", "\xe9T\xe9"},  // bytes above 127 have no case here
    };
    for (const Case &c : cases) EXPECT_EQ(edited(UpperCase, c.input), c.expected) << c.input;
}

TEST(IsLiteral, LetterThenLettersDigitsUnderscores) {
    struct Case {
        const char *s;
        int expected;  // by hand
    };
    const Case cases[] = {
        {"a1_b", 1}, {"a", 1},   {"Z", 1},   {"abc_", 1}, {"A__9", 1},
        {"_a", 0},   {"1a", 0},  {"a-b", 0}, {"", 0},     {"a b", 0},
        {" a", 0},   {"a\n", 0}, {"\xe9", 0}, {"a\xe9", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(IsLiteral(c.s), c.expected) << "'" << c.s << "'";
}

TEST(UnPrintable, PointsAtTheFirstCharacterOutsideTheSet) {
    struct Case {
        const char *s;
        int index;  // by hand; -1 for none
    };
    const Case cases[] = {
        {"Hello World. 123", -1},
        {"a\tb\nc", -1},
        {" !\"#$%&'()*+,-/:;<=>?@[\\]^_`{|}~", -1},
        {"", -1},
        {"ab\rcd", 2},
        {"\x7f", 0},
        {"abc\x01", 3},
        {"ok\xc3\xa9", 2},
        {"a\vb", 1},
        {"\x1b[0m", 0},
    };
    for (const Case &c : cases) {
        const char *expected = c.index < 0 ? nullptr : c.s + c.index;
        EXPECT_EQ(UnPrintable(c.s), expected) << "case with index " << c.index;
    }
}

TEST(CIStreq, EqualIgnoringCase) {
    struct Case {
        const char *a, *b;
        int expected;  // by hand, C locale
    };
    const Case cases[] = {
        {"Hello", "hELLO", 1}, {"", "", 1},       {"ABC123_!", "abc123_!", 1},
        {"abc", "abcd", 0},    {"abcd", "abc", 0}, {"abc", "abd", 0},
        {"a", "", 0},          {"[", "{", 0},      {"\xc9", "\xe9", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CI_streq(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
}

}  // namespace
