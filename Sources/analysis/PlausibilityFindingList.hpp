#pragma once
// The findings of one category on the plausibility page, shown through a model and a view: a
// list that draws only the rows on screen, so a report of a hundred thousand findings opens
// and filters at once. A row shows the finding's headline, detail and the rule's explanation,
// then its people as links that centre the tree on them.
//
// Row heights come from the texts as wrapped at the list's width. Until a row has been drawn
// its height is estimated, one estimate per rule; drawing it measures it exactly and, where
// the estimate was off, lays the list out again.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include "analysis/AnalysisPanelStyle.hpp"
#include "analysis/PlausibilityModel.hpp"

class QuillometViewModel;

// A severity's colour on the page: red, orange, blue.
AnalysisPanelStyle::Tint severityTint(PlausibilitySeverity severity);

// How many findings of a report each rule has, counted in one pass: the page's summary,
// badges and list of rules that found nothing all come from it.
class PlausibilityTally {
public:
    explicit PlausibilityTally(const std::vector<PlausibilityIssue>& issues);

    std::int64_t count(PlausibilityRule rule) const { return byRule_[static_cast<std::size_t>(rule)]; }
    std::int64_t count(PlausibilitySeverity severity) const;
    // The findings of a category whose severity is one of `severities`.
    std::int64_t count(PlausibilityCategory category, const std::set<PlausibilitySeverity>& severities) const;
    std::vector<PlausibilityRule> passedRules() const;  // in rule order

private:
    std::array<std::int64_t, plausibilityRuleCount> byRule_{};
};

// The findings of one category whose severity is shown, in report order. The model refers to
// the view model's report by position and copies no finding.
class PlausibilityFindingModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, detailRole, ruleRole, handlesRole };

    PlausibilityFindingModel(QuillometViewModel& viewModel, PlausibilityCategory category,
                             const std::set<PlausibilitySeverity>& visibleSeverities, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The finding of a row; none once the report has been replaced.
    const PlausibilityIssue* issue(int row) const;
    QuillometViewModel& viewModel() const { return viewModel_; }

private:
    QuillometViewModel& viewModel_;
    // The findings the rows were picked from; the report shown now may hold others.
    const PlausibilityIssue* findings_;
    std::size_t findingCount_;
    std::vector<std::uint32_t> rows_;  // positions in the report's findings
};

// Where the parts of a finding's row lie, for drawing and for clicks.
struct PlausibilityRowLayout {
    struct Person {
        std::string handle;
        QString name;
        QRect rect;  // the link: its arrow and the name
    };
    QRect box;  // the row's rounded box
    QRect icon;
    QRect headline;
    QRect detail;
    QRect explanation;
    std::vector<Person> people;
    int height = 0;  // with the gap above the row
};

class PlausibilityFindingDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit PlausibilityFindingDelegate(QListView& view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of a row drawn in `rect` (the row's rectangle in the list).
    PlausibilityRowLayout layout(const QRect& rect, const QModelIndex& index) const;

private:
    int estimatedHeight(const PlausibilityIssue& issue, int width) const;
    int explanationHeight(PlausibilityRule rule, int width) const;

    QListView& view_;
    QFontMetrics headlineMetrics_;
    QFontMetrics detailMetrics_;
    int headlineAverage_;  // average character widths of the two fonts
    int detailAverage_;
    mutable std::vector<int> measured_;                     // exact row heights by row, 0 until drawn
    mutable std::vector<std::pair<int, int>> ruleHeights_;  // estimated heights by rule: width and height
    mutable int measuredWidth_ = -1;
    mutable std::vector<std::pair<int, int>> explanationHeights_;  // by rule: width and height
};

// The list of one category's findings. It does not scroll itself: it is as tall as its rows,
// and the page around it scrolls; only a list of tens of thousands of rows, taller than any
// widget may be, scrolls in a box of its own.
// Its rows are placed ten thousand per turn of the event loop: a long list grows on the page
// while the rows further down are still being placed.
class PlausibilityFindingList final : public QListView {
    Q_OBJECT

public:
    PlausibilityFindingList(QuillometViewModel& viewModel, PlausibilityCategory category,
                            const std::set<PlausibilitySeverity>& visibleSeverities, QWidget* parent = nullptr);

    PlausibilityFindingModel& findings() const { return *model_; }
    PlausibilityFindingDelegate& rowDelegate() const { return *delegate_; }
    // The link of a row's n-th person still in the tree, in the list's viewport; empty if none.
    QRect personLinkRect(int row, int person) const;

    QSize sizeHint() const override;

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    std::optional<PlausibilityRowLayout::Person> personAt(const QPoint& position) const;

    PlausibilityFindingModel* model_;
    PlausibilityFindingDelegate* delegate_;
    bool scrollsItself_ = false;
};
