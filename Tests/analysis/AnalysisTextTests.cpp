#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "analysis/AnalysisText.hpp"

namespace {

// A decimal comma and digit grouping, as a German user's locale would have them.
struct GermanPunctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class GlobalLocaleScope {
public:
    explicit GlobalLocaleScope(const std::locale& locale) : previous_(std::locale::global(locale)) {}
    ~GlobalLocaleScope() { std::locale::global(previous_); }

private:
    std::locale previous_;
};

TEST(AnalysisText, AmountsUseOneDecimalBelowTenAndRoundLikePrintf)
{
    const GlobalLocaleScope german(std::locale(std::locale::classic(), new GermanPunctuation));
    struct Case {
        double value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {9.9, "9.9"},    // a German user still reads a point
        {9.96, "10.0"},  // below ten, so one decimal even when it rounds up to ten
        {9.9988, "10.0"},
        {10.0, "10"},
        {12.99, "13"},
        {104.6, "105"},
        {281.0 / 30.44, "9.2"},
        {4.0 / 30.44, "0.1"},
        {-19.0, "-19.0"},  // negative ages are below ten
        {36525.0 / 365.2425, "100"},
        {12345.0, "12345"},  // no grouping
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnalysisText::amount(c.value), c.expected) << c.value;
    EXPECT_EQ(AnalysisText::fixed(0.125, 2), "0.12");  // exact binary value rounds to even, as printf does
    EXPECT_EQ(AnalysisText::decimal(-1234567), "-1234567");
}

TEST(AnalysisText, FoldingIgnoresCaseAndAccentsButKeepsLetters)
{
    struct Case {
        std::string text;
        std::string folded;
    };
    const std::vector<Case> cases = {
        {"Jürgen Müller", "jurgen muller"},
        {"JURGEN MULLER", "jurgen muller"},
        {"Ju\u0308rgen", "jurgen"},  // decomposed umlaut
        {"Łukasz", "łukasz"},        // a letter of its own, not a letter with a mark
        {"Straße", "strasse"},       // full case folding
        {"Søren Ångström", "søren angstrom"},
        {"\u1100\u1161", "\uAC00"},  // Hangul jamo recompose
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnalysisText::foldCaseAndMarks(c.text), c.folded) << c.text;
}

TEST(AnalysisText, OrderIsCodePointOrderAfterComposition)
{
    EXPECT_TRUE(AnalysisText::orderLess("Zeta", "alpha"));  // case-sensitive: upper case first
    EXPECT_FALSE(AnalysisText::orderLess("alpha", "Zeta"));
    // Canonically equivalent spellings are neither less nor greater than each other.
    EXPECT_FALSE(AnalysisText::orderLess("\u00E9", "e\u0301"));
    EXPECT_FALSE(AnalysisText::orderLess("e\u0301", "\u00E9"));
    // After composition é (U+00E9) sorts after z, although its decomposed form starts with e.
    EXPECT_TRUE(AnalysisText::orderLess("z", "e\u0301"));
    EXPECT_TRUE(AnalysisText::orderLess("\uFFFD", "\U0001F600"));  // beyond the BMP by scalar value
}

}  // namespace
