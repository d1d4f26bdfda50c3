/*
 * Serves the person list from a snapshot of the view model's filtered people and paints its rows
 * by hand. A changed list goes through reload, which resets the whole model; a changed focus goes
 * through refreshFocus, which reports only the rows that lost or gained it. The focus is held as a
 * pointer into the snapshot's own tree, so it is tested by address and must be looked up again
 * whenever the snapshot is replaced. The delegate takes the record straight from the model and
 * asks by role only for the focus flag.
 */
#include "canvas/PersonListModel.hpp"

#include <algorithm>

#include <QApplication>
#include <QDate>
#include <QPainter>

#include "canvas/CanvasGeometry.hpp"
#include "canvas/CanvasStyle.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "canvas/SidebarPersonListText.hpp"
#include "canvas/SymbolIcons.hpp"
#include "state/QuillometViewModel.hpp"

// --- PersonListModel ----------------------------------------------------------------------

PersonListModel::PersonListModel(QuillometViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent), viewModel_(viewModel)
{
    connect(&viewModel_, &QuillometViewModel::filteredPeopleChanged, this, &PersonListModel::reload);
    connect(&viewModel_, &QuillometViewModel::focusPersonChanged, this, &PersonListModel::refreshFocus);
    // The signals report later changes only, so the first fill is done by hand.
    reload();
}

int PersonListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat list, and rows have no children. Returning the full
    // count for it would describe a tree in which each row holds the list again.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const GrampsPerson* PersonListModel::person(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    // This is the address of the tree's record, not of a copy, which is what makes the comparison
    // with focus_ work.
    return &rows_[static_cast<std::size_t>(row)];
}

bool PersonListModel::isFocus(int row) const
{
    const GrampsPerson* listed = person(row);
    // The null test is needed: for a row outside the list with no focus set, both pointers are
    // null and would compare equal.
    return listed && listed == focus_;
}

QVariant PersonListModel::data(const QModelIndex& index, int role) const
{
    const GrampsPerson* listed = index.isValid() ? person(index.row()) : nullptr;
    if (!listed)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Also what typing in the list searches: surname first, as the row shows it.
        return PanelStyle::shownText(listed->surname + " " + listed->firstName);
    case Qt::ToolTipRole:
        return PanelStyle::shownText(SidebarPersonListText::rowTooltip(*listed));
    case Qt::AccessibleTextRole:
        return PanelStyle::shownText(listed->fullName());
    case handleRole:
        return QString::fromStdString(listed->handle);
    case isFocusRole:
        // The listed person is not null here, so the answer is false for each row while there is
        // no focus.
        return listed == focus_;
    default:
        return {};
    }
}

const GrampsPerson* PersonListModel::resolve(std::string_view handle) const
{
    // Looks in the tree the rows came from rather than asking the view model, so the result can be
    // compared by address with the rows. Null without a tree or for a handle the tree does not
    // know.
    const DatabasePtr& database = rows_.database();
    return database ? database->person(handle) : nullptr;
}

std::optional<int> PersonListModel::rowOf(std::string_view handle) const
{
    // Rows point into their tree's records, so one lookup by handle and a scan of addresses
    // find the row; no text is compared per row, which keeps a million rows quick.
    const GrampsPerson* record = resolve(handle);
    if (!record)
        return std::nullopt;
    const auto& people = rows_.people();
    const auto it = std::find(people.begin(), people.end(), record);
    // The person is in the tree, but the filter has left them out of the list.
    if (it == people.end())
        return std::nullopt;
    return static_cast<int>(it - people.begin());
}

void PersonListModel::reload()
{
    beginResetModel();
    // The rows are replaced first because resolve reads their tree; resolving the focus before
    // this would give a pointer into the old one. Both changes happen inside the reset, so a view
    // reading the model afterwards finds rows and focus that match.
    rows_ = viewModel_.filteredPeople();
    const auto& focus = viewModel_.focusPerson();
    focus_ = focus ? resolve(focus->handle) : nullptr;
    endResetModel();
}

void PersonListModel::refreshFocus()
{
    const GrampsPerson* previous = focus_;
    const auto& focus = viewModel_.focusPerson();
    focus_ = focus ? resolve(focus->handle) : nullptr;
    // Also true when neither the old nor the new focus is found in this tree: both are null and no
    // row needs repainting.
    if (previous == focus_)
        return;
    // The new focus_ is already stored, so a view that answers the signal by reading isFocusRole
    // gets the new value. Either pointer may be null, when a focus is first set or is cleared, and
    // a person filtered out has no row to report. Moving the focus from row 2 to row 7 sends two
    // changes of one row each.
    for (const GrampsPerson* changed : {previous, focus_}) {
        if (!changed)
            continue;
        if (const std::optional<int> row = rowOf(changed->handle))
            emit dataChanged(index(*row), index(*row), {isFocusRole});
    }
}

// --- PersonListRowDelegate ----------------------------------------------------------------

namespace {

// The vertical sizes are used both by rowHeight and by paint, so a changed value affects the
// reserved space and the drawing together.
constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 3;
constexpr int badgeSize = 28;
constexpr int badgeSpacing = 10;
constexpr int nameSpacing = 4;
constexpr int detailSpacing = 6;
constexpr int lineSpacing = 2;
constexpr int focusStarSize = 9;

// Measuring and drawing call the same font functions, so the heights match the text. They are
// functions rather than global constants because a QFont should not be built before the
// application object exists.
QFont surnameFont()
{
    return PanelStyle::systemFont(13, QFont::Bold);
}
QFont firstNameFont()
{
    return PanelStyle::systemFont(13);
}
QFont detailFont()
{
    return PanelStyle::systemFont(11);
}
QFont ageFont()
{
    return PanelStyle::systemFont(10);
}

// Draws `text` from x, elided to what is left before `right`; returns the x after it.
int drawRun(QPainter& painter, const QFont& font, const QColor& color, const QString& text, int x, int top, int height,
            int right)
{
    // With no room or no text, x comes back unchanged, so the calls can be chained without checks
    // in between.
    if (x >= right || text.isEmpty())
        return x;
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, right - x);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(x, top, right - x, height), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // Advances by the width of the elided text, not the full one. From x 44 with right at 200, a
    // text 300 wide is first shortened to fit 156.
    return x + metrics.horizontalAdvance(shown);
}

}  // namespace

PersonListRowDelegate::PersonListRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int PersonListRowDelegate::rowHeight()
{
    const int nameLine = std::max(QFontMetrics(surnameFont()).height(), QFontMetrics(firstNameFont()).height());
    const int detailLine = std::max(QFontMetrics(detailFont()).height(), QFontMetrics(ageFont()).height());
    // The taller of badge and text block decides. Lines of 16 and 14 give 16 + 2 + 14 = 32, more
    // than the badge's 28, so the row is 3 + 32 + 3 = 38 high; with smaller fonts the badge holds
    // it at 34.
    return verticalPadding + std::max(badgeSize, nameLine + lineSpacing + detailLine) + verticalPadding;
}

QSize PersonListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {std::max(option.rect.width(), 120), rowHeight()};
}

void PersonListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast fails when the index belongs to another model, such as a proxy placed in between;
    // the base class then draws the row.
    const auto* model = qobject_cast<const PersonListModel*>(index.model());
    const GrampsPerson* person = model ? model->person(index.row()) : nullptr;
    if (!person) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    // The row's background: selection, hover and alternating colours as the style draws them.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The option was just filled with the model's display text. It is cleared because only the
    // background is wanted from the style; the names are drawn below.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    // Pen, brush, font and render hints change below, and the view goes on using this painter, so
    // each path from here must reach the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    // On a selected row the text colours would be hard to read against the highlight, so these
    // three become the palette's HighlightedText, told apart by opacity alone. The age, secondary
    // at 0.8, ends at 0.8 * 0.8 = 0.64 of that colour's alpha. Other colours are unaffected by the
    // selection.
    const auto named = [&](CanvasColor color, double opacity) {
        if (selected &&
            (color == CanvasColor::primary || color == CanvasColor::secondary || color == CanvasColor::accent)) {
            QColor text = palette.color(QPalette::HighlightedText);
            text.setAlphaF(static_cast<float>(text.alphaF() * opacity * (color == CanvasColor::secondary ? 0.8 : 1.0)));
            return text;
        }
        return CanvasStyle::color(color, opacity, palette);
    };

    const QRect row = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // Gender badge.
    const QRect badge(row.left(), row.center().y() - badgeSize / 2 + 1, badgeSize, badgeSize);
    const ColorSpec genderColor = CardStyle::genderColor(person->gender);
    painter->setPen(Qt::NoPen);
    painter->setBrush(CanvasStyle::color(genderColor.color, 0.15, palette));
    painter->drawEllipse(QRectF(badge));
    const QPixmap glyph = SymbolIcons::tintedPixmap(SidebarPersonListText::genderSymbolName(person->gender), 13, ratio,
                                                    CanvasStyle::color(genderColor, palette));
    // The integer centre of an even-sized badge is rounded down, hence the added 1. For a badge
    // starting at x 6 the centre is 19 and 13 / 2 is 6, so the glyph starts at 14, with 8 units
    // free on its left and 7 on its right.
    painter->drawPixmap(badge.center().x() - 13 / 2 + 1, badge.center().y() - 13 / 2 + 1, glyph);

    // Name line and detail line, as one block centred beside the badge.
    const int left = badge.right() + 1 + badgeSpacing;
    // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge just
    // past it that drawRun expects. The same holds for the badge: starting at 6 and 28 wide, it
    // ends at 33, and the text begins at 33 + 1 + 10 = 44.
    const int right = row.right() + 1;
    const int nameHeight = std::max(QFontMetrics(surnameFont()).height(), QFontMetrics(firstNameFont()).height());
    const int detailHeight = std::max(QFontMetrics(detailFont()).height(), QFontMetrics(ageFont()).height());
    const int top = row.center().y() - (nameHeight + lineSpacing + detailHeight) / 2 + 1;

    // The focus star keeps its place; the names give way to it.
    const bool isFocus = index.data(PersonListModel::isFocusRole).toBool();
    const int nameRight = isFocus ? right - nameSpacing - focusStarSize : right;
    int x = left;
    x = drawRun(*painter, surnameFont(), named(CanvasColor::primary, 1.0), PanelStyle::shownText(person->surname), x,
                top, nameHeight, nameRight);
    // The gap follows a surname only, so a person with just a first name starts at the left edge
    // of the text.
    if (!person->surname.empty())
        x += nameSpacing;
    x = drawRun(*painter, firstNameFont(), named(CanvasColor::primary, 1.0), PanelStyle::shownText(person->firstName),
                x, top, nameHeight, nameRight);
    if (isFocus && x + nameSpacing + focusStarSize <= right) {
        const QPixmap star =
            SymbolIcons::tintedPixmap("star.fill", focusStarSize, ratio, named(CanvasColor::accent, 1.0));
        painter->drawPixmap(x + nameSpacing, top + (nameHeight - focusStarSize) / 2, star);
    }

    const int detailTop = top + nameHeight + lineSpacing;
    x = left;
    x = drawRun(*painter, detailFont(), named(CanvasColor::secondary, person->birthDate ? 1.0 : 0.6),
                PanelStyle::shownText(SidebarPersonListText::birthText(*person)), x, detailTop, detailHeight, right);
    // Without a death text x stays at the end of the birth text, and the age moves up to take its
    // place.
    if (const std::optional<std::string> death = SidebarPersonListText::deathText(*person))
        x = drawRun(*painter, detailFont(), named(CanvasColor::secondary, 1.0), PanelStyle::shownText(*death),
                    x + detailSpacing, detailTop, detailHeight, right);
    // The year is read at each paint, so an age worked out from it follows the calendar without a
    // model change.
    if (const std::optional<std::string> age = SidebarPersonListText::ageText(*person, QDate::currentDate().year()))
        drawRun(*painter, ageFont(), named(CanvasColor::secondary, 0.8), PanelStyle::shownText(*age), x + detailSpacing,
                detailTop, detailHeight, right);

    painter->restore();
}
