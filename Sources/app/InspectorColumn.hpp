#pragma once
// The inspector, the optional right pane of a document window: a picker of the inspector's
// pages above the page of the current tab. The person page shows the selected person's details,
// or an empty state while nobody is selected; the tree statistics, plausibility check and file
// information pages follow the view model. The picker writes the view model's inspectorTab and
// follows it. A page's own state (filters, open boxes) starts over each time its tab is shown.
#include <map>
#include <optional>
#include <vector>

#include <QWidget>

#include "state/ViewModelEnums.hpp"

class QStackedWidget;
class QToolButton;
class FileAnalyticsView;
class PersonDetailView;
class PlausibilityView;
class QuillometViewModel;
class TreeAnalyticsView;

class InspectorColumn final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* pickerTitle = "Analytics";
    static constexpr const char* pickerHelp =
        "Switch between person details, tree analytics, the plausibility check, and file information";
    static constexpr const char* emptyTitle = "No Person Selected";
    static constexpr const char* emptyMessage =
        "Select a person from the tree or sidebar to view details and data completeness.";
    static constexpr const char* showAnalyticsTitle = "Show Tree Analytics";

    explicit InspectorColumn(QuillometViewModel& viewModel, QWidget* parent = nullptr);

    // The tabs that have a page, in picker order.
    static std::vector<InspectorTab> availableTabs();

    QToolButton* tabButton(InspectorTab tab) const;
    // The person page now: the detail view, or none while the empty state shows.
    PersonDetailView* personDetail() const { return detail_; }
    bool isShowingEmptyState() const;
    // The page shown now.
    QWidget* currentPage() const;
    TreeAnalyticsView* treePage() const { return treePage_; }
    PlausibilityView* plausibilityPage() const { return plausibilityPage_; }
    FileAnalyticsView* filePage() const { return filePage_; }

private:
    QWidget* buildEmptyState();
    void refreshTab();
    void refreshPersonPage();

    QuillometViewModel& viewModel_;
    std::map<InspectorTab, QToolButton*> tabButtons_;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* personPage_ = nullptr;
    TreeAnalyticsView* treePage_ = nullptr;
    PlausibilityView* plausibilityPage_ = nullptr;
    FileAnalyticsView* filePage_ = nullptr;
    std::optional<InspectorTab> shownTab_;
    QWidget* emptyState_ = nullptr;
    PersonDetailView* detail_ = nullptr;
};
