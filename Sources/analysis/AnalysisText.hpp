#pragma once
// Texts of the plausibility check and the statistics: numbers written the same way whatever
// the user's locale, the code-point order of texts after canonical composition, and the
// case- and accent-blind folding that makes two spellings of one name a single key.
#include <cstdint>
#include <string>
#include <string_view>

namespace AnalysisText {

// `value` with exactly `decimals` digits after a point, rounded like printf's "%.*f".
std::string fixed(double value, int decimals);
// Ages and intervals in findings: one decimal below 10, none from 10 up.
std::string amount(double value);
std::string decimal(std::int64_t value);

// Ascending text order of handles, headlines and keys: Unicode scalar values after NFC,
// case-sensitive, no locale. The key is the NFC text; comparing keys bytewise gives that order
// (UTF-8 preserves code-point order).
std::string orderKey(std::string_view text);
bool orderLess(std::string_view a, std::string_view b);

// Full case folding, then canonical decomposition without the nonspacing marks, recomposed:
// "Jürgen", "JURGEN" and "jurgen" fold to one text. Independent of the locale.
std::string foldCaseAndMarks(std::string_view text);

}  // namespace AnalysisText
