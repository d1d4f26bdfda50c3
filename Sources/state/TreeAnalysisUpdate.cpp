/*
 * Builds the statistics and the plausibility report of a tree and keeps their working state with
 * the result, so a later edit can be followed instead of starting over. A full build runs the two
 * halves in parallel; an update takes the kept state out of the previous result and carries it
 * forward.
 */
#include <future>
#include <utility>

#include <QDate>

#include "state/DocumentLoader.hpp"

namespace {

TreeAnalysis fromKept(std::shared_ptr<TreeAnalysisKept> kept)
{
    // Braced initialisers run left to right, so both reads through kept come before the move.
    return {kept->statistics.data(), kept->report.report(), std::move(kept)};
}

// The statistics are counted while the report is made: neither reads what the other makes.
std::shared_ptr<TreeAnalysisKept> keep(const GrampsDatabase& database, int currentYear)
{
    // Should the report throw, this future's destructor still waits for the task, so the captured
    // references stay valid.
    std::future<KeptTreeAnalytics> statistics =
        std::async(std::launch::async, [&] { return KeptTreeAnalytics(database, currentYear); });
    KeptPlausibilityReport report(database, PlausibilityThresholds{}, currentYear);
    return std::make_shared<TreeAnalysisKept>(TreeAnalysisKept{currentYear, statistics.get(), std::move(report)});
}

}  // namespace

TreeAnalysis TreeAnalysis::keptOf(const GrampsDatabase& database)
{
    return fromKept(keep(database, QDate::currentDate().year()));
}

TreeAnalysis TreeAnalysis::update(TreeAnalysis previous, const GrampsDatabase& before, const GrampsDatabase& after,
                                  const TreeChange& change)
{
    std::shared_ptr<TreeAnalysisKept> kept = std::move(previous.kept);
    const int currentYear = QDate::currentDate().year();
    // Kept state holds for one year only: once the calendar year changes, both halves are built
    // anew.
    if (kept && kept->currentYear == currentYear) {
        kept->statistics.follow(before, after, change);
        kept->report.follow(before, after, change);
    } else {
        kept = keep(after, currentYear);
    }
    return fromKept(std::move(kept));
}
