#pragma once
// The inspector, the optional right pane of a document window: a picker of the inspector's
// pages above the page of the current tab. The person page shows the selected person's details,
// or an empty state while nobody is selected. The picker writes the view model's inspectorTab
// and follows it.
//
// The tree statistics, plausibility check and file information pages come with the analysis
// panels; until then the person page is the only one, and a tab without a page shows it.
#include <map>

#include <QWidget>

#include "state/ViewModelEnums.hpp"

class QStackedWidget;
class QToolButton;
class PersonDetailView;
class QuillometViewModel;

class InspectorColumn final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* pickerTitle = "Analytics";
    static constexpr const char* pickerHelp =
        "Switch between person details, tree analytics, the plausibility check, and file information";
    static constexpr const char* emptyTitle = "No Person Selected";
    static constexpr const char* emptyMessage =
        "Select a person from the tree or sidebar to view details and data completeness.";

    explicit InspectorColumn(QuillometViewModel& viewModel, QWidget* parent = nullptr);

    // The tabs that have a page, in picker order.
    static std::vector<InspectorTab> availableTabs();

    QToolButton* tabButton(InspectorTab tab) const;
    // The person page now: the detail view, or none while the empty state shows.
    PersonDetailView* personDetail() const { return detail_; }
    bool isShowingEmptyState() const;

private:
    QWidget* buildEmptyState();
    void refreshTab();
    void refreshPersonPage();

    QuillometViewModel& viewModel_;
    std::map<InspectorTab, QToolButton*> tabButtons_;
    QStackedWidget* personPage_ = nullptr;
    QWidget* emptyState_ = nullptr;
    PersonDetailView* detail_ = nullptr;
};
