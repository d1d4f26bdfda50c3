/*
 * Builds the plausibility page from the view model's report and a little view state: the visible
 * severities, the collapsed categories and two flags for the folding sections. A click changes one
 * piece of that state and calls rebuild(); the widgets are never adjusted in place. buildContent()
 * reads the state, counts the findings once in a tally and hands the counts to the section
 * builders. Those builders use the view model without testing it, so they depend on buildContent()
 * having turned a missing one away first.
 */
#include "analysis/PlausibilityPanel.hpp"

#include <array>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "analysis/PlausibilityFindingList.hpp"
#include "model/shared/Text.hpp"
#include "state/QuillometViewModel.hpp"

using AnalysisPanelStyle::PlainButton;
using AnalysisPanelStyle::qtext;
using AnalysisPanelStyle::RoundedBox;
using AnalysisPanelStyle::TextStyle;
using AnalysisPanelStyle::Tint;

using AnalysisPanelStyle::column;
using AnalysisPanelStyle::row;

namespace {

// Notes start hidden. The constructor and tabShown() both begin from this set, so a change here
// affects the first display and each later return to the tab.
const std::set<PlausibilitySeverity> initialSeverities{PlausibilitySeverity::error, PlausibilitySeverity::warning};

// The chips list the severities from the gravest down.
constexpr std::array<PlausibilitySeverity, 3> chipOrder{PlausibilitySeverity::error, PlausibilitySeverity::warning,
                                                        PlausibilitySeverity::info};

// One piece of advice for the guidance section. Both texts are string literals, decoded as UTF-8
// when their labels are made.
struct GuidanceItem {
    const char* title;
    const char* body;
};

constexpr std::array<GuidanceItem, 4> guidanceItems{{
    {"Compare against primary sources",
     "Never adopt data from another researcher's online tree unchanged. Accept it only once a church register, "
     "civil record or registration card backs it up."},
    {"Suspect the handwriting first",
     "Where dates disagree, check whether a digit was misread in Kurrent or S\u00fctterlin \u2014 a 3 for a 5, a 1 "
     "for a 7. That single substitution explains most impossible dates in this list."},
    {"Test the historical context",
     "Does the place fit? A family living in a Bavarian village in 1820 does not suddenly have a child born in "
     "Berlin. Quillomet does not know how far apart two places are, so this one is yours."},
    {"Mind the calendar reforms",
     "The switch from the Julian to the Gregorian calendar shifts dates by days or weeks depending on region and "
     "year. An apparent jump around such a date may be no error at all."},
}};

// Names of the page's controls, for assistive tools and tests.
QString caseName(PlausibilitySeverity severity)
{
    // Kept apart from the displayed labels, so that rewording "Questionable" leaves the control's
    // name at "warning".
    switch (severity) {
    case PlausibilitySeverity::error:
        return QStringLiteral("error");
    case PlausibilitySeverity::warning:
        return QStringLiteral("warning");
    case PlausibilitySeverity::info:
        return QStringLiteral("info");
    }
    return {};
}

// toRawValue() would not serve here: for a category it returns the displayed title, such as
// "Chronological Order", with its blanks and capitals.
QString caseName(PlausibilityCategory category)
{
    switch (category) {
    case PlausibilityCategory::biological:
        return QStringLiteral("biological");
    case PlausibilityCategory::chronological:
        return QStringLiteral("chronological");
    case PlausibilityCategory::identity:
        return QStringLiteral("identity");
    }
    return {};
}

// Describes what a click will do, not the present state: a visible warning chip reads "Hide
// questionable findings", a hidden one "Show questionable findings".
QString chipTooltip(PlausibilitySeverity severity, bool on)
{
    const QString lowered = qtext(Text::lower(label(severity)));
    return (on ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + lowered + QStringLiteral(" findings");
}

template <class Value>
void toggle(std::set<Value>& set, Value value)
{
    // erase() returns how many elements it removed, so one lookup decides the case: 1 means the
    // value was there and is now gone, 0 means it has to be added. Toggling warning in {error,
    // warning} leaves {error}, and toggling it again restores the pair.
    if (!set.erase(value))
        set.insert(value);
}

// Shortens the calls below and makes full opacity the default. The parameter hides the function's
// own name, hence the qualified call to color().
QColor tint(Tint tint, const QWidget& widget, double opacity = 1.0)
{
    return AnalysisPanelStyle::color(tint, widget, opacity);
}

// Wrapping is off unless asked for. Running text has to pass true, or a long sentence would stay
// on one line and widen the page.
QLabel* text(const QString& content, const QFont& font, const QColor& color, bool wrap = false)
{
    return AnalysisPanelStyle::label(content, font, color, wrap);
}

}  // namespace

PlausibilityView::PlausibilityView(QuillometViewModel* viewModel, QWidget* parent)
    : Page(QStringLiteral("plausibilityView"), parent), viewModel_(viewModel), visibleSeverities_(initialSeverities)
{
    // A null view model is allowed: nothing is connected, the queries return zero or an empty
    // list, and the page shows its empty state.
    if (viewModel_) {
        // Both signals are needed because the page depends on both things: the report fills the
        // sections, while the presence of a database decides between the sections and the empty
        // state.
        connect(viewModel_, &QuillometViewModel::plausibilityReportChanged, this, &PlausibilityView::scheduleRebuild);
        connect(viewModel_, &QuillometViewModel::databaseChanged, this, &PlausibilityView::scheduleRebuild);
    }
    // Built when first shown.
}

void PlausibilityView::tabShown()
{
    // Returning to the tab discards the filter and the folding chosen earlier. The reset has to
    // come before rebuild(), since the widgets are made from these members.
    visibleSeverities_ = initialSeverities;
    collapsedCategories_.clear();
    showGuidance_ = false;
    showVerifiedRules_ = false;
    rebuild();
    // Comes after the rebuild so that it applies to the new content; a position left from a longer
    // page would otherwise carry over.
    verticalScrollBar()->setValue(0);
}

// Tallies the whole report on each call. buildContent() therefore makes one tally for all sections
// instead of calling this for each category.
std::int64_t PlausibilityView::shownCount(PlausibilityCategory category) const
{
    if (!viewModel_)
        return 0;
    return PlausibilityTally(viewModel_->plausibilityReport().issues()).count(category, visibleSeverities_);
}

std::vector<PlausibilityIssue> PlausibilityView::issues(PlausibilityCategory category) const
{
    std::vector<PlausibilityIssue> result;
    if (!viewModel_)
        return result;
    // The report returns its selection by value, and the loop keeps that temporary list alive
    // until it ends. Moving findings out of it leaves the report itself untouched.
    for (PlausibilityIssue& issue : viewModel_->plausibilityReport().issues(category)) {
        if (visibleSeverities_.contains(issue.severity()))
            result.push_back(std::move(issue));
    }
    return result;
}

// Hiding the last visible severity is allowed. The set is then empty, and each open category shows
// its text for having no findings.
void PlausibilityView::toggleSeverity(PlausibilitySeverity severity)
{
    toggle(visibleSeverities_, severity);
    rebuild();
}

// The set holds the closed categories, so an empty set means that all are open, and a category
// never touched is open too.
void PlausibilityView::toggleCategory(PlausibilityCategory category)
{
    toggle(collapsedCategories_, category);
    rebuild();
}

void PlausibilityView::toggleVerifiedRules()
{
    showVerifiedRules_ = !showVerifiedRules_;
    rebuild();
}

void PlausibilityView::toggleGuidance()
{
    showGuidance_ = !showGuidance_;
    rebuild();
}

// The page is returned without a parent, so the caller has to take ownership. Child widgets pass
// to it as they are added to its layout.
QWidget* PlausibilityView::buildContent()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("plausibilityPage"));
    QVBoxLayout* layout = column(16, 16, page);
    // Must stay ahead of the sections, which dereference the view model. Without a database there
    // is no check to report on, so no zero counts are shown either.
    if (!viewModel_ || !viewModel_->database()) {
        layout->addWidget(emptyState());
        layout->addStretch(1);
        return page;
    }
    // One pass over the findings for every count on the page.
    const PlausibilityReport& report = viewModel_->plausibilityReport();
    // The tiles, the category badges and the list of passed rules all draw on this tally, so their
    // numbers cannot disagree within one build.
    const PlausibilityTally tally(report.issues());
    layout->addWidget(summary(tally));
    layout->addWidget(severityFilter());
    // Category counts follow the chips, unlike the tiles in the summary. With 2 errors, 5 warnings
    // and 40 notes and the initial filter, the tiles show 2, 5 and 40 while the badges add up to
    // 7.
    for (PlausibilityCategory category : allPlausibilityCategories)
        layout->addWidget(categorySection(category, tally.count(category, visibleSeverities_)));
    const std::vector<PlausibilityRule> passed = tally.passedRules();
    // With no findings at all, each rule would be listed as passed. The summary already says so in
    // one sentence, so the section is left out.
    if (!passed.empty() && !report.issues().empty())
        layout->addWidget(verifiedSection(passed));
    layout->addWidget(guidanceSection());
    // Takes up spare height, so that the sections stay together at the top when the page is
    // shorter than the window.
    layout->addStretch(1);
    return page;
}

QWidget* PlausibilityView::emptyState()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("emptyState"));
    QVBoxLayout* layout = column(12, 0, box);
    // Replaces the margins set by column(): 40 above and below, none at the sides.
    layout->setContentsMargins(0, 40, 0, 40);
    layout->addWidget(AnalysisPanelStyle::symbol("checklist", 40, tint(Tint::secondary, *this, 0.4), *this));
    QLabel* heading = text(QString::fromUtf8(emptyTitle), AnalysisPanelStyle::font(TextStyle::headline),
                           tint(Tint::secondary, *this));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    QLabel* message = text(QString::fromUtf8(emptyMessage), AnalysisPanelStyle::font(TextStyle::caption),
                           tint(Tint::secondary, *this, 0.8), true);
    // Centres the lines within the label, which matters here because the message may wrap onto
    // several.
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    return box;
}

// Shows totals for the whole report, whatever the chips hide, so filtering never makes a tree look
// better than it is.
QWidget* PlausibilityView::summary(const PlausibilityTally& tally)
{
    const PlausibilityReport& report = viewModel_->plausibilityReport();
    auto* box = new RoundedBox(Tint::primary, 0.03, 8);
    box->setObjectName(QStringLiteral("summary"));
    QVBoxLayout* layout = column(10, 10, box);

    // Warnings and notes alone leave the seal green: only impossibilities turn it orange.
    const std::int64_t errors = tally.count(PlausibilitySeverity::error);
    const bool hasErrors = errors > 0;
    layout->addLayout(AnalysisPanelStyle::headerRow(hasErrors ? "checklist" : "checkmark.seal.fill", 14,
                                                    hasErrors ? Tint::orange : Tint::green, QString::fromUtf8(title),
                                                    AnalysisPanelStyle::font(TextStyle::headline), *this, 6));

    const QString people = AnalysisPanelStyle::decimal(report.checkedPeople());
    const QString families = AnalysisPanelStyle::decimal(report.checkedFamilies());
    // Asks the report, not the filtered counts. Hiding all severities therefore cannot bring up
    // the sentence that no contradictions were found.
    if (!report.issues().empty()) {
        QHBoxLayout* tiles = row(8);
        // All three tiles have stretch 1 and so share the width equally, however many digits a
        // count has.
        tiles->addWidget(countTile(errors, QStringLiteral("Impossible"), Tint::red), 1);
        tiles->addWidget(
            countTile(tally.count(PlausibilitySeverity::warning), QStringLiteral("Questionable"), Tint::orange), 1);
        tiles->addWidget(countTile(tally.count(PlausibilitySeverity::info), QStringLiteral("Notes"), Tint::secondary),
                         1);
        layout->addLayout(tiles);
    } else {
        QLabel* clean = text(QStringLiteral("No contradictions found across ") + people +
                                 QStringLiteral(" people and ") + families + QStringLiteral(" families."),
                             AnalysisPanelStyle::font(TextStyle::caption), tint(Tint::secondary, *this), true);
        clean->setObjectName(QStringLiteral("noFindings"));
        layout->addWidget(clean);
    }

    // The sentence is left without its full stop, because one of the two branches below ends it.
    // With 12 undated people it goes on ", so 12 people without any usable date are not judged.";
    // with 0 it just gets the stop.
    QString note = QStringLiteral("Checked ") + people + QStringLiteral(" people and ") + families +
                   QStringLiteral(" families. A rule only fires when the recorded dates are precise enough to make "
                                  "the verdict certain");
    if (report.peopleWithoutUsableDates() >= 1) {
        note += QStringLiteral(", so ") + AnalysisPanelStyle::decimal(report.peopleWithoutUsableDates()) +
                QStringLiteral(" people without any usable date are not judged.");
    } else {
        note += QStringLiteral(".");
    }
    QLabel* noteLabel = text(note, AnalysisPanelStyle::font(TextStyle::caption2), tint(Tint::secondary, *this), true);
    noteLabel->setObjectName(QStringLiteral("summaryNote"));
    layout->addWidget(noteLabel);
    return box;
}

QWidget* PlausibilityView::countTile(std::int64_t count, const QString& label, Tint tileTint)
{
    // A count of zero is drawn in the secondary tint, both box and number, so that red or orange
    // appears only where there is something to look at.
    const bool any = count > 0;
    auto* tile = new RoundedBox(any ? tileTint : Tint::secondary, 0.08, 6);
    // The caption is part of the name, as in "countTile.Impossible". The number inside is called
    // "count" in each tile, so it has to be looked up within its tile.
    tile->setObjectName(QStringLiteral("countTile.") + label);
    QVBoxLayout* layout = column(2, 0, tile);
    layout->setContentsMargins(0, 6, 0, 6);
    QLabel* number = text(AnalysisPanelStyle::decimal(count), AnalysisPanelStyle::systemFont(18, QFont::Bold),
                          tint(any ? tileTint : Tint::secondary, *this));
    number->setObjectName(QStringLiteral("count"));
    number->setAlignment(Qt::AlignCenter);
    layout->addWidget(number);
    QLabel* caption = text(label, AnalysisPanelStyle::font(TextStyle::caption2), tint(Tint::secondary, *this));
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    return tile;
}

QWidget* PlausibilityView::severityFilter()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("severityFilter"));
    QHBoxLayout* layout = row(6, bar);
    for (PlausibilitySeverity severity : chipOrder) {
        // The set decides how a chip looks. The button's own checked state is merely set from it,
        // and the rebuild after a click makes new chips from the changed set.
        const bool on = visibleSeverities_.contains(severity);
        const QColor foreground = tint(on ? severityTint(severity) : Tint::secondary, *this);
        auto* chip = new PlainButton;
        chip->setObjectName(QStringLiteral("severityChip.") + caseName(severity));
        chip->setBackground(on ? severityTint(severity) : Tint::primary, on ? 0.16 : 0.05, 6);
        // Makes the on or off state available to assistive tools, which cannot tell it from the
        // colours.
        chip->setCheckable(true);
        chip->setChecked(on);
        chip->setToolTip(chipTooltip(severity, on));
        // The visible text sits in a child label rather than in the button's own text, so the
        // button needs its name given explicitly.
        chip->setAccessibleName(qtext(label(severity)));
        QHBoxLayout* content = row(4, chip);
        content->setContentsMargins(8, 4, 8, 4);
        content->addWidget(AnalysisPanelStyle::symbol(iconName(severity), 9, foreground, *this));
        content->addWidget(text(qtext(label(severity)), AnalysisPanelStyle::font(TextStyle::caption2), foreground));
        // The severity is captured by value because the loop variable is gone when the click
        // comes. Passing the view as context ends the connection when the view is destroyed.
        connect(chip, &QAbstractButton::clicked, this, [this, severity] { toggleSeverity(severity); });
        layout->addWidget(chip);
    }
    layout->addStretch(1);
    return bar;
}

// Expects `shown` to be counted with the current visible severities. The finding list gets the
// same set, which keeps the badge in agreement with the rows below it.
QWidget* PlausibilityView::categorySection(PlausibilityCategory category, std::int64_t shown)
{
    const bool collapsed = collapsedCategories_.contains(category);

    auto* box = new RoundedBox(Tint::primary, 0.02, 8);
    box->setObjectName(QStringLiteral("categorySection.") + caseName(category));
    QVBoxLayout* layout = column(8, 10, box);

    auto* header = new PlainButton;
    header->setObjectName(QStringLiteral("categoryHeader.") + caseName(category));
    header->setAccessibleName(qtext(toRawValue(category)));
    // The header fills the width, so a click anywhere along the row folds the section, not just
    // one on the arrow or the title.
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QHBoxLayout* headerRow = row(6, header);
    headerRow->addWidget(AnalysisPanelStyle::symbol(collapsed ? "chevron.right" : "chevron.down", 9,
                                                    tint(Tint::secondary, *this), *this));
    headerRow->addWidget(AnalysisPanelStyle::symbol(iconName(category), 12, tint(Tint::accent, *this), *this));
    headerRow->addWidget(text(qtext(toRawValue(category)),
                              AnalysisPanelStyle::font(TextStyle::subheadline, QFont::DemiBold),
                              tint(Tint::primary, *this)));
    // Pushes the badge to the right edge, whatever the length of the title.
    headerRow->addStretch(1);
    auto* badge = new RoundedBox(Tint::primary, 0.08, 4);
    QHBoxLayout* badgeRow = row(0, badge);
    badgeRow->setContentsMargins(6, 2, 6, 2);
    QLabel* badgeCount = text(AnalysisPanelStyle::decimal(shown), AnalysisPanelStyle::font(TextStyle::caption2),
                              tint(Tint::primary, *this));
    badgeCount->setObjectName(QStringLiteral("categoryBadge"));
    badgeRow->addWidget(badgeCount);
    headerRow->addWidget(badge);
    connect(header, &QAbstractButton::clicked, this, [this, category] { toggleCategory(category); });
    layout->addWidget(header);

    // A closed section ends after its header, whose badge still gives the count. The finding list
    // is not created at all, so closed categories cost no work for their rows.
    if (collapsed)
        return box;
    // The leading colons reach the free function for categories; inside this class the plain name
    // means the member that builds the summary box.
    QLabel* about = text(qtext(::summary(category)), AnalysisPanelStyle::font(TextStyle::caption2),
                         tint(Tint::secondary, *this), true);
    about->setObjectName(QStringLiteral("categorySummary"));
    layout->addWidget(about);
    // Zero can also mean that the chips hide what is there: a category with nothing but notes
    // shows this text while notes are switched off.
    if (shown == 0) {
        QLabel* nothing = text(QString::fromUtf8(emptyCategoryText), AnalysisPanelStyle::font(TextStyle::caption2),
                               tint(Tint::secondary, *this), true);
        nothing->setObjectName(QStringLiteral("emptyCategory"));
        nothing->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(nothing);
    }
    if (shown > 0) {
        // Created without a parent; adding it to the layout below makes the box its owner.
        auto* list = new PlausibilityFindingList(*viewModel_, category, visibleSeverities_);
        list->setObjectName(QStringLiteral("findings"));
        layout->addWidget(list);
    }
    return box;
}

// Takes the rules without any finding in the whole report. A rule whose findings are merely hidden
// by the chips is not among them.
QWidget* PlausibilityView::verifiedSection(const std::vector<PlausibilityRule>& passed)
{
    auto* box = new RoundedBox(Tint::green, 0.05, 8);
    box->setObjectName(QStringLiteral("verifiedRules"));
    QVBoxLayout* layout = column(6, 10, box);

    auto* header = new PlainButton;
    header->setObjectName(QStringLiteral("verifiedRulesHeader"));
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QHBoxLayout* headerRow = row(6, header);
    headerRow->addWidget(AnalysisPanelStyle::symbol(showVerifiedRules_ ? "chevron.down" : "chevron.right", 9,
                                                    tint(Tint::primary, *this), *this));
    headerRow->addWidget(AnalysisPanelStyle::symbol("checkmark.circle.fill", 11, tint(Tint::green, *this), *this));
    // The total is the number of rules in the enumeration: if 5 of them have findings, the line
    // reads "12 of 17 checks found nothing".
    QLabel* count =
        text(AnalysisPanelStyle::decimal(static_cast<std::int64_t>(passed.size())) + QStringLiteral(" of ") +
                 AnalysisPanelStyle::decimal(static_cast<std::int64_t>(plausibilityRuleCount)) +
                 QStringLiteral(" checks found nothing"),
             AnalysisPanelStyle::font(TextStyle::caption), tint(Tint::primary, *this));
    count->setObjectName(QStringLiteral("verifiedCount"));
    headerRow->addWidget(count);
    headerRow->addStretch(1);
    connect(header, &QAbstractButton::clicked, this, &PlausibilityView::toggleVerifiedRules);
    layout->addWidget(header);

    // The count stays visible when folded; the lines for the single rules are made only when the
    // section is open.
    if (!showVerifiedRules_)
        return box;
    for (PlausibilityRule rule : passed) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("verifiedRule"));
        QHBoxLayout* lineLayout = row(5, line);
        // The tick has no stretch and is aligned to the top, so it stays beside the first line
        // when a long title wraps. The title takes the remaining width.
        lineLayout->addWidget(
            text(QStringLiteral("\u2713"), AnalysisPanelStyle::font(TextStyle::caption2), tint(Tint::green, *this)), 0,
            Qt::AlignTop);
        // Needs the leading colons as well: the plain name is the page's own heading, which
        // summary() uses, and not the title of a rule.
        lineLayout->addWidget(text(qtext(::title(rule)), AnalysisPanelStyle::font(TextStyle::caption2),
                                   tint(Tint::secondary, *this), true),
                              1);
        layout->addWidget(line);
    }
    return box;
}

// Does not depend on the report, so the advice is offered even when nothing was found. It starts
// folded after each return to the tab.
QWidget* PlausibilityView::guidanceSection()
{
    auto* box = new RoundedBox(Tint::primary, 0.03, 8);
    box->setObjectName(QStringLiteral("guidance"));
    QVBoxLayout* layout = column(8, 10, box);

    auto* header = new PlainButton;
    header->setObjectName(QStringLiteral("guidanceHeader"));
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QHBoxLayout* headerRow = row(6, header);
    headerRow->addWidget(AnalysisPanelStyle::symbol(showGuidance_ ? "chevron.down" : "chevron.right", 9,
                                                    tint(Tint::primary, *this), *this));
    headerRow->addWidget(AnalysisPanelStyle::symbol("book.closed.fill", 12, tint(Tint::accent, *this), *this));
    headerRow->addWidget(text(QString::fromUtf8(guidanceTitle),
                              AnalysisPanelStyle::font(TextStyle::subheadline, QFont::DemiBold),
                              tint(Tint::primary, *this)));
    headerRow->addStretch(1);
    connect(header, &QAbstractButton::clicked, this, &PlausibilityView::toggleGuidance);
    layout->addWidget(header);

    // The texts become widgets only while the section is open; folding it leaves them out of the
    // next build.
    if (showGuidance_) {
        for (const GuidanceItem& item : guidanceItems)
            layout->addWidget(guidanceItem(item.title, item.body));
    }
    return box;
}

QWidget* PlausibilityView::guidanceItem(const char* itemTitle, const char* body)
{
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("guidanceItem"));
    QVBoxLayout* layout = column(2, 0, item);
    layout->setContentsMargins(0, 2, 0, 2);
    // The advice contains characters beyond ASCII, such as the dash and the umlaut, so it is
    // decoded explicitly as UTF-8. The short title stays on one line, while the body below it
    // wraps.
    layout->addWidget(text(QString::fromUtf8(itemTitle), AnalysisPanelStyle::font(TextStyle::caption, QFont::Medium),
                           tint(Tint::primary, *this)));
    layout->addWidget(text(QString::fromUtf8(body), AnalysisPanelStyle::font(TextStyle::caption2),
                           tint(Tint::secondary, *this), true));
    return item;
}
