/*
 * Builds the statistics page of a tree from a TreeAnalyticsData value and handles the marking of
 * people with missing data. TreeAnalyticsView takes the numbers from the view model, or an empty
 * set without one, and buildContent stacks one widget per section, each of which reads the
 * statistics for itself. The small badge, row and chip widgets get their values once, in the
 * constructor, so a change of numbers or marking shows only through a rebuild. A click on a gap
 * row goes to the view model's missing data filter, whose change signal leads back to rebuild and
 * so to new rows.
 */
#include "analysis/TreeStatisticsPanel.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "analysis/TreeAnalytics.hpp"
#include "canvas/SymbolIcons.hpp"
#include "state/QuillometViewModel.hpp"

using AnalysisPanelStyle::CapsuleBar;
using AnalysisPanelStyle::ClampedText;
using AnalysisPanelStyle::column;
using AnalysisPanelStyle::decimal;
using AnalysisPanelStyle::PlainButton;
using AnalysisPanelStyle::qtext;
using AnalysisPanelStyle::RoundedBox;
using AnalysisPanelStyle::row;
using AnalysisPanelStyle::TextStyle;
using AnalysisPanelStyle::Tint;

namespace {

// Resolves a Tint to a plain QColor for the given widget at the moment of the call. A label made
// with it keeps that colour until it is built again, while Dot stores the Tint itself and asks
// anew at each paint.
QColor tint(Tint tint, const QWidget& widget, double opacity = 1.0)
{
    return AnalysisPanelStyle::color(tint, widget, opacity);
}

QLabel* text(const QString& content, const QFont& font, const QColor& color, bool wrap = false)
{
    return AnalysisPanelStyle::label(content, font, color, wrap);
}

// Every share and bar of the page divides by the number of people, and by 1 for an empty
// tree, so an empty tree shows 0 % rather than dividing by zero.
std::int64_t referenceTotal(const TreeAnalyticsData& data)
{
    return std::max<std::int64_t>(data.totalPeople, 1);
}

// Share of count in total for the bars: 25 of 200 gives 0.125. The casts matter, since integer
// division would give 0 for every count below the total. The total is raised to at least 1 here
// too, so a caller may pass 0 and 0 of 0 gives 0.
double fraction(std::int64_t count, std::int64_t total)
{
    return static_cast<double>(count) / static_cast<double>(std::max<std::int64_t>(total, 1));
}

// One line of the research gaps list. The count is a pointer to a member of TreeAnalyticsData, not
// a number, so the table can be constant and researchGaps reads the current value through it with
// data.*(gap.count).
struct GapRow {
    const char* title;
    std::int64_t TreeAnalyticsData::*count;
    const char* icon;
    Tint color;
    MissingDataFilter filter;
};

// The rows appear on the page in this order. The size is written out, so it must grow with the
// list: a size larger than the number of entries would leave a zeroed row whose null member
// pointer researchGaps would then follow. The titles also go into the tooltip of each chip, after
// "persons without".
constexpr std::array<GapRow, 5> gapRows{{
    {"Parents Unknown (End of Line)", &TreeAnalyticsData::missingParents, "person.2.slash", Tint::orange,
     MissingDataFilter::parents},
    {"Unknown Birth Date", &TreeAnalyticsData::missingBirthDate, "asterisk", Tint::purple,
     MissingDataFilter::birthDate},
    {"Unknown Birth Place", &TreeAnalyticsData::missingBirthPlace, "mappin.slash", Tint::indigo,
     MissingDataFilter::birthPlace},
    {"Unknown Death Date", &TreeAnalyticsData::missingDeathDate, "cross", Tint::gray, MissingDataFilter::deathDate},
    {"Unknown Death Place", &TreeAnalyticsData::missingDeathPlace, "mappin.and.ellipse", Tint::teal,
     MissingDataFilter::deathPlace},
}};

// A caption at the leading edge and a value at the trailing edge.
QHBoxLayout* valueRow(const QString& caption, QLabel* value, const QWidget& styleSource)
{
    // The layout and its labels have no parent widget yet. They get one when the caller adds the
    // layout to that of a section, so the result has to be added and not dropped. The style source
    // only supplies the colours of the caption.
    QHBoxLayout* layout = row(8);
    layout->addWidget(text(caption, AnalysisPanelStyle::font(TextStyle::caption), tint(Tint::secondary, styleSource)));
    layout->addStretch(1);
    layout->addWidget(value);
    return layout;
}

// A small caption above a value.
QVBoxLayout* captionedBlock(const QString& caption, QWidget* value, int spacing, const QWidget& styleSource)
{
    // The value can be a single label or a whole container, such as the gender badges or the
    // surname chips. As in valueRow, the caller must add the returned layout to a section for the
    // widgets to gain an owner.
    QVBoxLayout* layout = column(spacing, 0);
    layout->addWidget(text(caption, AnalysisPanelStyle::font(TextStyle::caption2), tint(Tint::secondary, styleSource)));
    layout->addWidget(value);
    return layout;
}

// The coloured dot in front of a chip's text.
class Dot final : public QWidget {
public:
    Dot(Tint color, QWidget* parent = nullptr) : QWidget(parent), color_(color) { setFixedSize(5, 5); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The brush is resolved here and not in the constructor, so the dot takes the colour that
        // holds for the widget at the time of painting. Without a pen the circle has no outline
        // and stays within the 5 by 5 square.
        painter.setBrush(tint(color_, *this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    Tint color_;
};

}  // namespace

// --- MetricBadge --------------------------------------------------------------------------

MetricBadge::MetricBadge(const QString& title, const QString& value, const char* icon, QWidget* parent)
    : QWidget(parent), title_(title), value_(value)
{
    auto* box = new RoundedBox(Tint::primary, 0.04, 8, this);
    QVBoxLayout* outer = column(0, 0, this);
    outer->addWidget(box);
    QVBoxLayout* layout = column(4, 0, box);
    layout->setContentsMargins(2, 6, 2, 6);
    layout->addWidget(AnalysisPanelStyle::symbol(icon, 12, tint(Tint::accent, *this), *this));
    // The value comes first, large and bold, with the title small below it. Both tuples must have
    // the same element types, or the braced list has no single type to loop over; that is why the
    // list carries Tint values and the colour is resolved inside the loop.
    for (auto [content, font, colour] :
         {std::tuple{value, AnalysisPanelStyle::systemFont(14, QFont::Bold), Tint::primary},
          std::tuple{title, AnalysisPanelStyle::systemFont(9), Tint::secondary}}) {
        QLabel* label = text(content, font, tint(colour, *this));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
}

// --- GenderCountBadge ---------------------------------------------------------------------

GenderCountBadge::GenderCountBadge(const QString& label, std::int64_t count, std::int64_t total, Tint color,
                                   QWidget* parent)
    : QWidget(parent), label_(label), count_(count),
      shareText_(AnalysisPanelStyle::percent(count, total) + QStringLiteral("%"))
{
    // The count and its share stand under the label in one tinted box, with only the count in the
    // badge's own colour. The share was worked out in the initializer list from the parameters and
    // not from count_, so it does not depend on the order in which the members are declared.
    auto* box = new RoundedBox(color, 0.08, 6, this);
    QVBoxLayout* outer = column(0, 0, this);
    outer->addWidget(box);
    QVBoxLayout* layout = column(2, 0, box);
    layout->setContentsMargins(2, 5, 2, 5);
    const std::array<std::tuple<QString, QFont, QColor>, 3> lines{{
        {label, AnalysisPanelStyle::systemFont(9), tint(Tint::secondary, *this)},
        {decimal(count), AnalysisPanelStyle::systemFont(11, QFont::Bold), tint(color, *this)},
        {shareText_, AnalysisPanelStyle::systemFont(8), tint(Tint::secondary, *this)},
    }};
    for (const auto& [content, font, colour] : lines) {
        QLabel* line = text(content, font, colour);
        line->setAlignment(Qt::AlignCenter);
        layout->addWidget(line);
    }
}

// --- MissingDataRow -----------------------------------------------------------------------

MissingDataRow::MissingDataRow(const QString& title, std::int64_t count, std::int64_t total, const char* icon,
                               Tint color, bool isActive, std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), title_(title), count_(count), isActive_(isActive),
      shareText_(QStringLiteral("(") + AnalysisPanelStyle::percent(count, total) + QStringLiteral("%)"))
{
    // The active state is fixed for the life of the row and decides the box, the chip and the bar
    // together: red and outlined when this gap is being marked on the tree, otherwise nearly
    // neutral with the row's own colour on icon and bar. Switching it takes a new row, not a
    // setter.
    auto* box = new RoundedBox(isActive ? Tint::red : Tint::primary, isActive ? 0.06 : 0.02, 8, this);
    if (isActive)
        box->setBorder(Tint::red, 0.4);
    QVBoxLayout* outer = column(0, 0, this);
    outer->addWidget(box);
    QVBoxLayout* layout = column(6, 8, box);

    QHBoxLayout* top = row(6);
    top->addWidget(AnalysisPanelStyle::symbol(icon, 12, tint(color, *this), *this, 16));
    // The title has the stretch and the chip a fixed size policy, so a narrow panel takes its
    // space from the title, which is limited to one line, and the count in the chip stays whole.
    top->addWidget(
        new ClampedText(title, AnalysisPanelStyle::systemFont(11, QFont::Medium), tint(Tint::primary, *this), 1), 1);

    auto* chip = new PlainButton;
    chip->setObjectName(QStringLiteral("missingDataChip"));
    chip->setBackground(isActive ? Tint::red : Tint::primary, isActive ? 1.0 : 0.06, 6);
    // A checkable button flips its own check mark on a click. That agrees with the filter because
    // a filter change rebuilds the page, and the new chip is set from isActive again.
    chip->setCheckable(true);
    chip->setChecked(isActive);
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    chip->setToolTip(isActive ? QStringLiteral("Click to disable red highlighting")
                              : QStringLiteral("Click to highlight persons without ") + title +
                                    QStringLiteral(" in red on the tree"));
    chip->setAccessibleName(title);
    QHBoxLayout* chipRow = row(4, chip);
    chipRow->setContentsMargins(8, 3, 8, 3);
    const QColor foreground = tint(isActive ? Tint::white : Tint::primary, *this);
    chipRow->addWidget(text(decimal(count), AnalysisPanelStyle::systemFont(13, QFont::Bold), foreground));
    chipRow->addWidget(
        text(shareText_, AnalysisPanelStyle::systemFont(10), tint(isActive ? Tint::white : Tint::secondary, *this)));
    if (isActive)
        chipRow->addWidget(AnalysisPanelStyle::symbol("checkmark.circle.fill", 10, foreground, *this));
    // The callback is moved into the lambda, which then owns it, as the parameter ends with the
    // constructor. With the row as context object the connection goes when the row is destroyed.
    // An empty callback is allowed and makes the click do nothing; calling it unchecked would
    // throw.
    QObject::connect(chip, &QAbstractButton::clicked, this, [onToggle = std::move(onToggle)] {
        if (onToggle)
            onToggle();
    });
    top->addWidget(chip);
    chip_ = chip;
    layout->addLayout(top);

    // The bar shows the same share as the text in the chip: 30 of 120 people fill a quarter. When
    // active it turns fully red instead of using the row's colour at reduced opacity.
    bar_ = new CapsuleBar(fraction(count, total), 3, isActive ? Tint::red : color, isActive ? 1.0 : 0.75, 5);
    layout->addWidget(bar_);
}

// --- FlowChips ----------------------------------------------------------------------------

FlowChips::FlowChips(const QStringList& items, Tint color, QWidget* parent) : QWidget(parent), items_(items)
{
    // The chips are stacked one per line and not wrapped side by side. Left alignment keeps each
    // box as wide as its text; without it the column would stretch every box to the full width. An
    // empty list gives an empty widget.
    QVBoxLayout* layout = column(4, 0, this);
    for (const QString& item : items) {
        auto* chip = new RoundedBox(color, 0.08, 4);
        QHBoxLayout* chipRow = row(4, chip);
        chipRow->setContentsMargins(6, 2, 6, 2);
        chipRow->addWidget(new Dot(color), 0, Qt::AlignVCenter);
        chipRow->addWidget(text(item, AnalysisPanelStyle::systemFont(11), tint(Tint::primary, *this)));
        layout->addWidget(chip, 0, Qt::AlignLeft);
    }
}

// --- TreeAnalyticsView --------------------------------------------------------------------

TreeAnalyticsView::TreeAnalyticsView(QuillometViewModel* viewModel, QWidget* parent)
    : Page(QStringLiteral("treeAnalyticsView"), parent), viewModel_(viewModel)
{
    // The view model may be null, in which case nothing is connected and the page shows the empty
    // statistics. New statistics go through scheduleRebuild, while a changed marking calls rebuild
    // directly, so the clicked row answers without that detour. The signal also covers a marking
    // set elsewhere in the program.
    if (viewModel_) {
        connect(viewModel_, &QuillometViewModel::analyticsChanged, this, &TreeAnalyticsView::scheduleRebuild);
        connect(viewModel_, &QuillometViewModel::missingDataFilterChanged, this, &TreeAnalyticsView::rebuild);
    }
    // Built when first shown.
}

// Rebuilds on each showing, which also makes the first content. The scroll position is reset after
// the rebuild, so that it applies to the new content and the page opens at its top.
void TreeAnalyticsView::tabShown()
{
    rebuild();
    verticalScrollBar()->setValue(0);
}

// Only one gap can be marked at a time. With birthDate set, a click on birthDate sets none, and a
// click on deathDate replaces it with deathDate. No widget is touched here: the row changes its
// look when the view model reports the new filter and the page is rebuilt.
void TreeAnalyticsView::toggleFilter(MissingDataFilter filter)
{
    if (!viewModel_)
        return;
    viewModel_->setMissingDataFilter(viewModel_->missingDataFilter() == filter ? MissingDataFilter::none : filter);
}

void TreeAnalyticsView::clearFilter()
{
    if (viewModel_)
        viewModel_->setMissingDataFilter(MissingDataFilter::none);
}

// Returns a new page without a parent, so the caller has to take ownership. The order of the calls
// is the order on screen, and the stretch at the end keeps the sections at the top when the panel
// is taller than they are.
QWidget* TreeAnalyticsView::buildContent()
{
    const TreeAnalyticsData& data = viewModel_ ? viewModel_->analytics() : TreeAnalyticsData::empty();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("treeAnalyticsPage"));
    QVBoxLayout* layout = column(18, 16, page);
    layout->addWidget(header());
    layout->addWidget(totals());
    layout->addWidget(AnalysisPanelStyle::divider());
    layout->addWidget(demographics());
    layout->addWidget(AnalysisPanelStyle::divider());
    layout->addWidget(timeline());
    layout->addWidget(AnalysisPanelStyle::divider());
    // The names section brings its own divider with it. If the divider stood outside the
    // condition, a tree with neither surnames nor places would show two dividers in a row.
    if (!data.topSurnames.empty() || !data.topPlaces.empty()) {
        layout->addWidget(names());
        layout->addWidget(AnalysisPanelStyle::divider());
    }
    layout->addWidget(researchGaps());
    layout->addWidget(AnalysisPanelStyle::divider());
    layout->addWidget(dataQuality());
    layout->addStretch(1);
    return page;
}

QWidget* TreeAnalyticsView::header()
{
    auto* box = new QWidget;
    QVBoxLayout* layout = column(4, 0, box);
    layout->addLayout(AnalysisPanelStyle::headerRow("tree.fill", 18, Tint::accent, QString::fromUtf8(title),
                                                    AnalysisPanelStyle::font(TextStyle::title3, QFont::Bold), *this));
    layout->addWidget(text(QStringLiteral("Demographics, timeline, longevity, top names, and research gaps."),
                           AnalysisPanelStyle::font(TextStyle::caption), tint(Tint::secondary, *this), true));
    return box;
}

QWidget* TreeAnalyticsView::totals()
{
    const TreeAnalyticsData& data = viewModel_ ? viewModel_->analytics() : TreeAnalyticsData::empty();
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("totals"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(6);
    // The badges start without a parent and pass to the grid widget when its layout takes them.
    // The numbers of events and notes are part of the statistics but are not shown here.
    const std::array<MetricBadge*, 4> badges{
        new MetricBadge(QStringLiteral("People"), decimal(data.totalPeople), "person.2.fill"),
        new MetricBadge(QStringLiteral("Families"), decimal(data.totalFamilies), "house.fill"),
        new MetricBadge(QStringLiteral("Surnames"), decimal(data.totalSurnames), "tag.fill"),
        new MetricBadge(QStringLiteral("Places"), decimal(data.totalPlaces), "mappin.and.ellipse"),
    };
    // Equal stretch lets the four columns share the width evenly. The grid counts columns in int
    // and the array in size_t, hence the casts; a further badge needs only a larger array.
    for (int index = 0; index < static_cast<int>(badges.size()); ++index) {
        layout->addWidget(badges[static_cast<std::size_t>(index)], 0, index);
        layout->setColumnStretch(index, 1);
    }
    return grid;
}

// Each line stands under its own condition, so a figure that could not be computed leaves no
// caption behind. Only the gender badges are always there, with 0 in each for an empty tree.
QWidget* TreeAnalyticsView::demographics()
{
    const TreeAnalyticsData& data = viewModel_ ? viewModel_->analytics() : TreeAnalyticsData::empty();
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("demographics"));
    QVBoxLayout* layout = column(12, 0, section);
    layout->addLayout(AnalysisPanelStyle::headerRow("heart.text.square.fill", 14, Tint::red,
                                                    QStringLiteral("Demographics & Longevity"),
                                                    AnalysisPanelStyle::font(TextStyle::headline), *this));
    if (data.averageLifespan) {
        layout->addLayout(
            valueRow(QStringLiteral("Average Lifespan:"),
                     text(AnalysisPanelStyle::fixed(*data.averageLifespan, 1) + QStringLiteral(" years"),
                          AnalysisPanelStyle::font(TextStyle::subheadline, QFont::Bold), tint(Tint::primary, *this)),
                     *this));
    }
    if (data.oldestPersonName) {
        // Name and age are separate optionals and only the name is tested, so the age falls back
        // to 0 if it is absent. The label wraps, since a long name would otherwise force the panel
        // wider.
        QLabel* oldest =
            text(qtext(*data.oldestPersonName) + QStringLiteral(" (") + decimal(data.oldestPersonAge.value_or(0)) +
                     QStringLiteral(" yrs)"),
                 AnalysisPanelStyle::font(TextStyle::caption, QFont::DemiBold), tint(Tint::primary, *this), true);
        layout->addLayout(captionedBlock(QStringLiteral("Longest Lived Person:"), oldest, 2, *this));
    }
    if (data.centenariansCount >= 1) {
        layout->addLayout(
            valueRow(QStringLiteral("Centenarians (100+ yrs):"),
                     text(decimal(data.centenariansCount) + QStringLiteral(" people"),
                          AnalysisPanelStyle::font(TextStyle::caption, QFont::DemiBold), tint(Tint::purple, *this)),
                     *this));
    }
    if (data.averageChildrenPerFamily) {
        layout->addLayout(
            valueRow(QStringLiteral("Avg. Children / Family:"),
                     text(AnalysisPanelStyle::fixed(*data.averageChildrenPerFamily, 1),
                          AnalysisPanelStyle::font(TextStyle::caption, QFont::DemiBold), tint(Tint::primary, *this)),
                     *this));
    }
    if (data.largestFamilyName) {
        QLabel* largest =
            text(qtext(*data.largestFamilyName), AnalysisPanelStyle::font(TextStyle::caption, QFont::DemiBold),
                 tint(Tint::primary, *this), true);
        layout->addLayout(captionedBlock(QStringLiteral("Largest Family Branch:"), largest, 2, *this));
    }
    // All three badges divide by the number of people in the tree, not by the people of known
    // gender. With 200 people, 90 of them male, the male share is 45 % even when 50 are of unknown
    // gender.
    const std::int64_t total = referenceTotal(data);
    auto* genders = new QWidget;
    genders->setObjectName(QStringLiteral("genderDistribution"));
    QHBoxLayout* genderRow = row(6, genders);
    genderRow->addWidget(new GenderCountBadge(QStringLiteral("Male"), data.maleCount, total, Tint::blue), 1);
    genderRow->addWidget(new GenderCountBadge(QStringLiteral("Female"), data.femaleCount, total, Tint::pink), 1);
    genderRow->addWidget(
        new GenderCountBadge(QStringLiteral("Unknown"), data.unknownGenderCount, total, Tint::secondary), 1);
    layout->addLayout(captionedBlock(QStringLiteral("Gender Distribution:"), genders, 4, *this));
    return section;
}

QWidget* TreeAnalyticsView::timeline()
{
    const TreeAnalyticsData& data = viewModel_ ? viewModel_->analytics() : TreeAnalyticsData::empty();
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("timeline"));
    QVBoxLayout* layout = column(10, 0, section);
    layout->addLayout(AnalysisPanelStyle::headerRow("calendar.badge.clock", 14, Tint::orange,
                                                    QStringLiteral("Timeline & Generations"),
                                                    AnalysisPanelStyle::font(TextStyle::headline), *this));
    // The range needs both ends, so both lines are left out together if either is missing. With a
    // single dated birth the two ends are the same year.
    if (data.earliestBirthYear && data.latestBirthYear) {
        layout->addLayout(
            valueRow(QStringLiteral("Birth Year Range:"),
                     text(qtext(GrampsDate::yearText(*data.earliestBirthYear)) + QStringLiteral(" \u2013 ") +
                              qtext(GrampsDate::yearText(*data.latestBirthYear)),
                          AnalysisPanelStyle::font(TextStyle::caption, QFont::Bold), tint(Tint::primary, *this)),
                     *this));
        // The span stored with the statistics comes first, and it is worked out from the two years
        // only when absent. GrampsDate::yearsBetween does this instead of a plain subtraction, so
        // the counting of years stays in one place.
        const std::int64_t span =
            data.timeSpanYears.value_or(GrampsDate::yearsBetween(*data.earliestBirthYear, *data.latestBirthYear));
        layout->addLayout(
            valueRow(QStringLiteral("Recorded Time Span:"),
                     text(decimal(span) + QStringLiteral(" years"),
                          AnalysisPanelStyle::font(TextStyle::caption, QFont::Bold), tint(Tint::accent, *this)),
                     *this));
    }
    if (!data.centuryDistribution.empty()) {
        // These bars are measured against the fullest century and not against the number of
        // people. Buckets of 40 and 10 births give bars of 1.0 and 0.25, so the largest always
        // fills its line. Starting at 1 keeps the divisor positive.
        std::int64_t scale = 1;
        for (const TreeAnalyticsData::CenturyCount& bucket : data.centuryDistribution)
            scale = std::max(scale, bucket.count);
        auto* box = new RoundedBox(Tint::primary, 0.03, 8);
        box->setObjectName(QStringLiteral("centuries"));
        QVBoxLayout* bars = column(6, 8, box);
        bars->addWidget(text(QStringLiteral("Births by Century:"), AnalysisPanelStyle::font(TextStyle::caption2),
                             tint(Tint::secondary, *this)));
        for (const TreeAnalyticsData::CenturyCount& bucket : data.centuryDistribution) {
            auto* line = new QWidget;
            line->setObjectName(QStringLiteral("centuryRow"));
            QHBoxLayout* lineRow = row(8, line);
            QLabel* century =
                text(qtext(bucket.century), AnalysisPanelStyle::systemFont(10), tint(Tint::primary, *this));
            // A fixed width makes the bars of all rows begin at the same place, whatever the
            // length of the century's name.
            century->setFixedWidth(85);
            lineRow->addWidget(century);
            lineRow->addWidget(new CapsuleBar(fraction(bucket.count, scale), 4, Tint::orange, 0.85, 6), 1);
            QLabel* count = text(decimal(bucket.count), AnalysisPanelStyle::systemFont(10, QFont::Bold),
                                 tint(Tint::primary, *this));
            // 30 wide holds four digits; a larger count widens its column rather than losing
            // its leading digits.
            count->setFixedWidth(std::max(30, count->sizeHint().width()));
            count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            lineRow->addWidget(count);
            bars->addWidget(line);
        }
        layout->addWidget(box);
    }
    return section;
}

// Needs a view model, as viewModel_ is used here without the test the other sections make.
// buildContent calls this only when at least one of the two lists has entries; the other may still
// be empty, so each is tested again below.
QWidget* TreeAnalyticsView::names()
{
    const TreeAnalyticsData& data = viewModel_->analytics();
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("topNames"));
    QVBoxLayout* layout = column(10, 0, section);
    layout->addLayout(AnalysisPanelStyle::headerRow("list.number", 14, Tint::blue,
                                                    QStringLiteral("Top Names & Locations"),
                                                    AnalysisPanelStyle::font(TextStyle::headline), *this));
    // Makes texts such as "Smith (12)" from the entries, in the order in which they come. Sorting
    // and the limit on the length belong to the computation of the statistics, so nothing is cut
    // or reordered here.
    const auto chipTexts = [](const std::vector<TreeAnalyticsData::NameCount>& entries) {
        QStringList items;
        for (const TreeAnalyticsData::NameCount& entry : entries)
            items << qtext(entry.name) + QStringLiteral(" (") + decimal(entry.count) + QStringLiteral(")");
        return items;
    };
    if (!data.topSurnames.empty()) {
        auto* chips = new FlowChips(chipTexts(data.topSurnames), Tint::blue);
        chips->setObjectName(QStringLiteral("topSurnames"));
        layout->addLayout(captionedBlock(QStringLiteral("Most Frequent Surnames:"), chips, 4, *this));
    }
    if (!data.topPlaces.empty()) {
        auto* chips = new FlowChips(chipTexts(data.topPlaces), Tint::green);
        chips->setObjectName(QStringLiteral("topPlaces"));
        layout->addLayout(captionedBlock(QStringLiteral("Key Geographic Centers:"), chips, 4, *this));
    }
    return section;
}

// Compares the view model's current filter with that of each row. The filters in gapRows differ
// from each other, so at most one row is active, and none is when the filter is none.
QWidget* TreeAnalyticsView::researchGaps()
{
    const TreeAnalyticsData& data = viewModel_ ? viewModel_->analytics() : TreeAnalyticsData::empty();
    const MissingDataFilter current = viewModel_ ? viewModel_->missingDataFilter() : MissingDataFilter::none;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("researchGaps"));
    QVBoxLayout* layout = column(12, 0, section);
    layout->addLayout(AnalysisPanelStyle::headerRow("exclamationmark.triangle.fill", 14, Tint::orange,
                                                    QStringLiteral("Research Gaps & Missing Data"),
                                                    AnalysisPanelStyle::font(TextStyle::headline), *this));
    layout->addWidget(text(QStringLiteral("Click any category below to mark affected persons in red on the canvas."),
                           AnalysisPanelStyle::font(TextStyle::caption2), tint(Tint::secondary, *this), true));
    const std::int64_t total = referenceTotal(data);
    for (const GapRow& gap : gapRows) {
        // The lambda keeps its own copy of the filter, because it runs on a later click, long
        // after this loop has ended.
        const MissingDataFilter filter = gap.filter;
        layout->addWidget(new MissingDataRow(QString::fromUtf8(gap.title), data.*(gap.count), total, gap.icon,
                                             gap.color, current == filter, [this, filter] { toggleFilter(filter); }));
    }
    // Shown for any marking, also one set elsewhere that no row stands for.
    if (current != MissingDataFilter::none) {
        const QColor red = tint(Tint::red, *this);
        // The icon is coloured when its pixmap is drawn, so the text colour has to be set
        // separately through the palette to match it. Passing the device pixel ratio keeps the
        // icon sharp on high density screens.
        auto* clear = new QPushButton(QIcon(SymbolIcons::tintedPixmap("xmark.circle", 14, devicePixelRatioF(), red)),
                                      QString::fromUtf8(clearTitle));
        clear->setObjectName(QStringLiteral("clearHighlightingButton"));
        clear->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QPalette palette = clear->palette();
        palette.setColor(QPalette::ButtonText, red);
        clear->setPalette(palette);
        connect(clear, &QPushButton::clicked, this, &TreeAnalyticsView::clearFilter);
        // The holder exists only for its top margin, which sets the button 4 pixels further from
        // the last row than the spacing of the section alone would.
        auto* holder = new QWidget;
        QVBoxLayout* holderLayout = column(0, 0, holder);
        holderLayout->setContentsMargins(0, 4, 0, 0);
        holderLayout->addWidget(clear);
        layout->addWidget(holder);
    }
    return section;
}

// The number of anomalies picks the look of the whole box: green with one line of text at zero,
// otherwise orange with the count and the samples. The note on possibly living people does not
// depend on it and can appear in either case.
QWidget* TreeAnalyticsView::dataQuality()
{
    const TreeAnalyticsData& data = viewModel_ ? viewModel_->analytics() : TreeAnalyticsData::empty();
    const std::int64_t anomalies = data.potentialAnomaliesCount;
    auto* box = new RoundedBox(anomalies != 0 ? Tint::orange : Tint::green, 0.06, 8);
    box->setObjectName(QStringLiteral("dataQuality"));
    QVBoxLayout* layout = column(6, 10, box);
    layout->addLayout(AnalysisPanelStyle::headerRow(
        anomalies != 0 ? "shield.lefthalf.filled.trianglebadge.exclamationmark" : "checkmark.shield.fill", 14,
        anomalies != 0 ? Tint::orange : Tint::green, QStringLiteral("Data Quality & Consistency"),
        AnalysisPanelStyle::font(TextStyle::headline), *this));
    const QFont caption2 = AnalysisPanelStyle::font(TextStyle::caption2);
    if (anomalies == 0) {
        QLabel* clean = text(QStringLiteral("\u2713 Zero chronological conflicts detected (no negative lifespans or "
                                            "extreme outliers)."),
                             caption2, tint(Tint::secondary, *this), true);
        clean->setObjectName(QStringLiteral("qualitySummary"));
        layout->addWidget(clean);
    } else {
        QLabel* flagged = text(QStringLiteral("\u26a0 ") + decimal(anomalies) + QStringLiteral(" potential record ") +
                                   (anomalies == 1 ? QStringLiteral("anomaly") : QStringLiteral("anomalies")) +
                                   QStringLiteral(" flagged."),
                               caption2, tint(Tint::orange, *this), true);
        flagged->setObjectName(QStringLiteral("qualitySummary"));
        layout->addWidget(flagged);
        auto* samples = new QWidget;
        samples->setObjectName(QStringLiteral("anomalySamples"));
        QVBoxLayout* sampleLines = column(3, 0, samples);
        sampleLines->setContentsMargins(0, 2, 0, 0);
        for (const std::string& sample : data.anomalySamples) {
            QHBoxLayout* line = row(5);
            // Top alignment keeps the bullet beside the first line when the sample text wraps;
            // centred, it would slide down the side of a long entry.
            line->addWidget(text(QStringLiteral("\u2022"), caption2, tint(Tint::secondary, *this)), 0, Qt::AlignTop);
            QLabel* sampleText = text(qtext(sample), caption2, tint(Tint::secondary, *this), true);
            sampleText->setObjectName(QStringLiteral("anomalySample"));
            line->addWidget(sampleText, 1);
            sampleLines->addLayout(line);
        }
        // The samples are a limited list while the count covers every anomaly, so the rest is
        // given as a number: 20 anomalies with 12 samples add "… and 8 more." The cast makes the
        // comparison and the subtraction signed, like the count. When all are listed, the line is
        // left out.
        const auto shown = static_cast<std::int64_t>(data.anomalySamples.size());
        if (shown < anomalies) {
            QLabel* more = text(QStringLiteral("\u2026 and ") + decimal(anomalies - shown) + QStringLiteral(" more."),
                                caption2, tint(Tint::secondary, *this), true);
            more->setObjectName(QStringLiteral("moreAnomalies"));
            sampleLines->addWidget(more);
        }
        layout->addWidget(samples);
    }
    // At zero both the note and the divider above it are left out, so the box does not end in an
    // empty rule. The divider sits in a widget of its own to get 2 pixels of space above and
    // below.
    if (data.possiblyLivingCount >= 1) {
        auto* rule = new QWidget;
        QVBoxLayout* ruleLayout = column(0, 0, rule);
        ruleLayout->setContentsMargins(0, 2, 0, 2);
        ruleLayout->addWidget(AnalysisPanelStyle::divider());
        layout->addWidget(rule);
        QHBoxLayout* living = row(5);
        living->addWidget(AnalysisPanelStyle::symbol("hand.raised.fill", 10, tint(Tint::secondary, *this), *this), 0,
                          Qt::AlignTop);
        QLabel* livingText =
            text(decimal(data.possiblyLivingCount) + QStringLiteral(" ") +
                     (data.possiblyLivingCount == 1 ? QStringLiteral("person") : QStringLiteral("people")) +
                     QStringLiteral(" may still be living and are protected by default in HTML exports."),
                 caption2, tint(Tint::secondary, *this), true);
        livingText->setObjectName(QStringLiteral("possiblyLiving"));
        living->addWidget(livingText, 1);
        layout->addLayout(living);
    }
    return box;
}
