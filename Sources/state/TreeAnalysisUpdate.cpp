#include <utility>

#include <QDate>

#include "state/DocumentLoader.hpp"

TreeAnalysis TreeAnalysis::update(TreeAnalysis previous, const GrampsDatabase& before, const GrampsDatabase& after,
                                  const TreeChange& change)
{
    std::shared_ptr<TreeAnalysisKept> kept = std::move(previous.kept);
    const int currentYear = QDate::currentDate().year();
    if (kept && kept->currentYear == currentYear) {
        kept->statistics.follow(before, after, change);
        kept->report.follow(before, after, change);
    } else {
        kept = std::make_shared<TreeAnalysisKept>(
            TreeAnalysisKept{currentYear, KeptTreeAnalytics(after, currentYear),
                             KeptPlausibilityReport(after, PlausibilityThresholds{}, currentYear)});
    }
    return {kept->statistics.data(), kept->report.report(), std::move(kept)};
}
