#pragma once
// The statistics page of the inspector: the window's tree statistics as totals, demographics,
// a timeline with births per century, the most frequent surnames and places, the research
// gaps and the data quality. The research-gap rows are where the user switches the red
// marking of people who lack a datum: each row's count toggles the view model's
// missing-data filter, and "Clear Red Highlighting" switches it off.
//
// The page keeps no state of its own; it redraws whenever the statistics or the filter change,
// while it is shown (a hidden page redraws when it is shown again).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "analysis/AnalysisPanelStyle.hpp"
#include "state/ViewModelEnums.hpp"

class QAbstractButton;
class QuillometViewModel;

// One tile of the totals grid: symbol, number and title.
class MetricBadge final : public QWidget {
    Q_OBJECT

public:
    MetricBadge(const QString& title, const QString& value, const char* icon, QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    const QString& value() const { return value_; }

private:
    QString title_;
    QString value_;
};

// One tile of the gender split: label, count and its share of the total.
class GenderCountBadge final : public QWidget {
    Q_OBJECT

public:
    GenderCountBadge(const QString& label, std::int64_t count, std::int64_t total, AnalysisPanelStyle::Tint color,
                     QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    std::int64_t count() const { return count_; }
    // "25%".
    const QString& shareText() const { return shareText_; }

private:
    QString label_;
    std::int64_t count_;
    QString shareText_;
};

// One research gap: the kind of missing datum, how many people lack it with their share, and
// a bar. The count is the row's one control; it toggles the red marking of those people.
class MissingDataRow final : public QWidget {
    Q_OBJECT

public:
    MissingDataRow(const QString& title, std::int64_t count, std::int64_t total, const char* icon,
                   AnalysisPanelStyle::Tint color, bool isActive, std::function<void()> onToggle,
                   QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    std::int64_t count() const { return count_; }
    bool isActive() const { return isActive_; }
    // "(25%)".
    const QString& shareText() const { return shareText_; }
    QAbstractButton* chip() const { return chip_; }
    AnalysisPanelStyle::CapsuleBar* bar() const { return bar_; }

private:
    QString title_;
    std::int64_t count_;
    bool isActive_;
    QString shareText_;
    QAbstractButton* chip_ = nullptr;
    AnalysisPanelStyle::CapsuleBar* bar_ = nullptr;
};

// The entries of a top list, one chip per line.
class FlowChips final : public QWidget {
    Q_OBJECT

public:
    FlowChips(const QStringList& items, AnalysisPanelStyle::Tint color, QWidget* parent = nullptr);
    const QStringList& items() const { return items_; }

private:
    QStringList items_;
};

class TreeAnalyticsView final : public AnalysisPanelStyle::Page {
    Q_OBJECT

public:
    TreeAnalyticsView(QuillometViewModel* viewModel, QWidget* parent = nullptr);

    // The page's tab has been brought up again. The page has no state of its own to start
    // over; it is drawn afresh from the top.
    void tabShown();

    // Switches the red marking to `filter`, or off when it is already the one shown.
    void toggleFilter(MissingDataFilter filter);
    // Switches the red marking off.
    void clearFilter();

    static constexpr const char* title = "Tree Analytics";
    static constexpr const char* clearTitle = "Clear Red Highlighting";

private:
    QWidget* buildContent() override;
    QWidget* header();
    QWidget* totals();
    QWidget* demographics();
    QWidget* timeline();
    QWidget* names();
    QWidget* researchGaps();
    QWidget* dataQuality();

    QuillometViewModel* viewModel_;
};
