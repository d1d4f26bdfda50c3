#pragma once
// The plausibility page of the inspector: the window's plausibility report as a summary with
// counts, a severity filter, one collapsible section per category with its findings, the
// rules that found nothing, and a box of advice that no rule can give. A finding names its
// people as buttons that centre the tree on them.
//
// The page computes nothing itself; it shows the view model's report and redraws whenever the
// report or the tree changes. Its filter and open boxes are its own and last only while its
// tab is shown: the inspector calls tabShown() each time it brings the page up again, which
// starts them over. A new report keeps them.
//
// The page is built only while it is shown, and once per change: a new tree with its report
// builds it once, on the next turn of the event loop; a page out of sight waits until it is
// shown again. The findings are rows of a list view that draws only what is on screen.
#include <set>
#include <vector>

#include "analysis/AnalysisPanelStyle.hpp"
#include "analysis/PlausibilityModel.hpp"

class PlausibilityTally;

class QuillometViewModel;

class PlausibilityView final : public AnalysisPanelStyle::Page {
    Q_OBJECT

public:
    PlausibilityView(QuillometViewModel* viewModel, QWidget* parent = nullptr);

    // The page's tab has been brought up again: filter and boxes take their initial values.
    void tabShown();

    // --- View-local state -----------------------------------------------------------------

    // The severities whose findings the sections list; errors and warnings at first.
    const std::set<PlausibilitySeverity>& visibleSeverities() const { return visibleSeverities_; }
    // The categories whose section shows only its header; none at first.
    const std::set<PlausibilityCategory>& collapsedCategories() const { return collapsedCategories_; }
    bool showGuidance() const { return showGuidance_; }
    bool showVerifiedRules() const { return showVerifiedRules_; }

    // The findings a category's section lists: those of the report whose severity is shown,
    // in report order.
    std::vector<PlausibilityIssue> issues(PlausibilityCategory category) const;
    // How many findings a category's section lists.
    std::int64_t shownCount(PlausibilityCategory category) const;

    // What the page's controls do.
    void toggleSeverity(PlausibilitySeverity severity);
    void toggleCategory(PlausibilityCategory category);
    void toggleVerifiedRules();
    void toggleGuidance();

    // Fixed texts of the page.
    static constexpr const char* emptyTitle = "No Tree Loaded";
    static constexpr const char* emptyMessage = "Open a Gramps or GEDCOM file to run the plausibility checks.";
    static constexpr const char* title = "Plausibility Check";
    static constexpr const char* emptyCategoryText = "Nothing to report in this category.";
    static constexpr const char* guidanceTitle = "What the app cannot check for you";

private:
    QWidget* buildContent() override;
    QWidget* emptyState();
    QWidget* summary(const PlausibilityTally& tally);
    QWidget* countTile(std::int64_t count, const QString& label, AnalysisPanelStyle::Tint tint);
    QWidget* severityFilter();
    QWidget* categorySection(PlausibilityCategory category, std::int64_t shown);
    QWidget* verifiedSection(const std::vector<PlausibilityRule>& passed);
    QWidget* guidanceSection();
    QWidget* guidanceItem(const char* title, const char* body);

    QuillometViewModel* viewModel_;
    std::set<PlausibilitySeverity> visibleSeverities_;
    std::set<PlausibilityCategory> collapsedCategories_;
    bool showGuidance_ = false;
    bool showVerifiedRules_ = false;
};
