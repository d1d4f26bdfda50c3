// The computed texts of the website export form: the suggested file name, the privacy banner
// and the summary at the end of an export.
#include "publishing/HTMLExportTexts.hpp"

#include <gtest/gtest.h>

namespace {

// Both protecting modes share one banner wording; only the summary tells anonymized from excluded.
TEST(HTMLExportTextsTest, PrivacyBannerAndSummaryNameTheCountAndWhatHappensToThosePeople)
{
    struct Row {
        PrivacyMode mode;
        std::int64_t count;
        const char* banner;
        const char* summary;
    };
    // The count 1 takes "person", while 0 and 3 take "people". 25000 shows that the number is
    // written without a thousands separator.
    const Row rows[] = {
        {PrivacyMode::anonymizeLiving, 1, "1 possibly living person will be protected.",
         "Done \u2014 1 living person anonymized."},
        {PrivacyMode::anonymizeLiving, 3, "3 possibly living people will be protected.",
         "Done \u2014 3 living people anonymized."},
        {PrivacyMode::excludeLiving, 1, "1 possibly living person will be protected.",
         "Done \u2014 1 living person excluded."},
        {PrivacyMode::excludeLiving, 25000, "25000 possibly living people will be protected.",
         "Done \u2014 25000 living people excluded."},
        // Nobody is protected: under "Include everyone" whatever the count, and with nobody living.
        {PrivacyMode::includeEveryone, 1, "1 possibly living person will be published with full dates and places.",
         "Export successfully completed!"},
        {PrivacyMode::includeEveryone, 2, "2 possibly living people will be published with full dates and places.",
         "Export successfully completed!"},
        {PrivacyMode::anonymizeLiving, 0, "0 possibly living people will be protected.",
         "Export successfully completed!"},
        {PrivacyMode::excludeLiving, 0, "0 possibly living people will be protected.",
         "Export successfully completed!"},
    };
    for (const Row& row : rows) {
        // Several rows expect the same texts, so the trace names the mode and the count of the row
        // that failed.
        SCOPED_TRACE(std::string(toRawValue(row.mode)) + " " + std::to_string(row.count));
        EXPECT_EQ(HTMLExportTexts::livingCountBanner(row.mode, row.count), row.banner);
        EXPECT_EQ(HTMLExportTexts::exportSummary(row.mode, row.count), row.summary);
    }
}

TEST(HTMLExportTextsTest, TheRuleSentenceStatesTheHundredYears)
{
    // The sentence is compared word for word, so a changed limit or a further sign of death in the
    // wording has to be repeated here. "Less than 100 years" leaves out a birth exactly 100 years
    // back, the same edge the records tests check with a person born in 1926.
    EXPECT_EQ(HTMLExportTexts::livingRule(),
              "A person counts as possibly living when no death date, burial or privacy flag is recorded and the birth "
              "year \u2014 estimated from relatives where necessary \u2014 is less than 100 years ago.");
}

}  // namespace
