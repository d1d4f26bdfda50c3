/*
 * Builds the scrolling page that describes one person and decides whether that person may be
 * edited. PersonDetailView keeps its own copy of the record and does not patch a finished page: a
 * view-model signal, a new person or a new editor opener leads to rebuild(), which discards the
 * old page and asks buildContent() for a fresh one. Wording comes from PersonDetailPanelContent
 * and looks from PanelStyle, while the small widgets here lay out or paint what they are given.
 * Clicks go out to the view model or to the opener instead of changing the page directly.
 */
#include "canvas/PersonDetailPanel.hpp"

#include <QDate>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "canvas/CanvasGeometry.hpp"
#include "canvas/PersonDetailPanelContent.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "canvas/ProfileCompletenessBox.hpp"
#include "canvas/SymbolIcons.hpp"
#include "model/shared/Text.hpp"
#include "state/QuillometViewModel.hpp"

// --- PersonEditEntry ----------------------------------------------------------------------

namespace PersonEditEntry {

// True only when an opener is set and the view model allows editing; an empty opener settles it
// without asking the view model.
bool isEnabled(const QuillometViewModel& viewModel, const Opener& opener)
{
    return opener && viewModel.canEditPeople();
}

std::optional<QString> unavailableReason(const QuillometViewModel& viewModel, const Opener&)
{
    return viewModel.editingUnavailableReason();
}

}  // namespace PersonEditEntry

namespace {

using PanelStyle::TextStyle;

// Texts of the tree are cut to a sane length before they are laid out.
using PanelStyle::shownText;

// The gender badge: the symbol on a tinted disc.
class GenderBadge final : public QWidget {
public:
    // The fixed 48 × 48 size is what makes the ellipse drawn over the whole rect a circle.
    GenderBadge(Gender gender, QWidget* parent) : QWidget(parent), gender_(gender) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorSpec tint = CardStyle::genderColor(gender_);
        painter.setPen(Qt::NoPen);
        // The disc uses the gender colour at 15 % opacity, so the symbol, drawn afterwards in the
        // same tint without that reduction, stands out on it.
        painter.setBrush(PanelStyle::color(tint.color, *this, 0.15));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(PanelStyle::color(tint, *this));
        painter.setFont(PanelStyle::systemFont(24, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(symbol(gender_)));
    }

private:
    Gender gender_;
};

// A note's text in a small serif face on a faint rounded background.
class NoteView final : public QLabel {
public:
    NoteView(const QString& note, QWidget* parent) : QLabel(note, parent)
    {
        QFont serif = PanelStyle::systemFont(11);
        serif.setFamilies({QStringLiteral("serif")});
        serif.setStyleHint(QFont::Serif);
        setFont(serif);
        // Without this QLabel would guess the format, and a note that happens to contain markup
        // would be rendered as rich text instead of shown as written.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Keeps the text 8 pixels inside the rounded background, which paintEvent draws over the
        // full rect.
        setContentsMargins(8, 8, 8, 8);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent opens its own, since a
            // widget can have only one active painter at a time. The background also has to come
            // first, or it would tint the text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(PanelStyle::color(CanvasColor::primary, *this, 0.04));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLabel::paintEvent(event);
    }
};

// Returns a layout with no parent and no margins. The caller must add it to another layout, which
// then owns it and gives its widgets their parent.
QVBoxLayout* column(int spacing)
{
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Read anew for each page, so a page built after New Year uses the new year.
int currentYear()
{
    return QDate::currentDate().year();
}

}  // namespace

// --- EventRowView -------------------------------------------------------------------------

EventRowView::EventRowView(const QString& icon, const QString& title, const QString& date,
                           const std::optional<QString>& place, QWidget* parent)
    : QWidget(parent)
{
    // Packs the arguments back into a content row so that the glyph, date line and place line come
    // from the same PersonDetailPanelContent functions; a missing place stays nullopt.
    PersonDetailPanelContent::EventRow row{icon.toStdString(), title.toStdString(), date.toStdString(),
                                           place ? std::optional(place->toStdString()) : std::nullopt};
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* glyph =
        PanelStyle::label(shownText(PersonDetailPanelContent::glyph(row)), PanelStyle::systemFont(13, QFont::Bold),
                          PanelStyle::color(CanvasColor::secondary, *this));
    glyph->setFixedWidth(16);
    glyph->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(glyph, 0, Qt::AlignTop);

    QVBoxLayout* lines = column(1);
    QLabel* dateLine = PanelStyle::label(shownText(PersonDetailPanelContent::dateLine(row)),
                                         PanelStyle::font(TextStyle::subheadline, QFont::Medium),
                                         PanelStyle::color(CanvasColor::primary, *this));
    dateLine->setWordWrap(true);
    lines->addWidget(dateLine);
    // With no place line no label is added, so the row shrinks to its date line instead of keeping
    // a blank second line.
    if (const std::optional<std::string> placeLine = PersonDetailPanelContent::placeLine(row)) {
        QLabel* placeLabel = PanelStyle::label(shownText(*placeLine), PanelStyle::font(TextStyle::caption),
                                               PanelStyle::color(CanvasColor::secondary, *this));
        placeLabel->setWordWrap(true);
        lines->addWidget(placeLabel);
    }
    // The stretch of 1 gives the text all the width left beside the 16-pixel glyph column, which
    // is what its wrapped lines are measured against.
    layout->addLayout(lines, 1);
}

// --- RelativeRow --------------------------------------------------------------------------

namespace {

// Shared by sizeHint(), minimumSizeHint() and paintEvent(); the measured size fits the drawing
// only while all three use the same values.
constexpr int rowPadding = 6;
constexpr int chevronSize = 10;

// This and the next two functions give the row's three fonts to both measuring and painting, so a
// changed size carries through to the row's height.
QFont relationFont()
{
    return PanelStyle::systemFont(9, QFont::DemiBold);
}
QFont nameFont()
{
    return PanelStyle::systemFont(12, QFont::Medium);
}
QFont lifeSpanFont()
{
    return PanelStyle::systemFont(10);
}

}  // namespace

// The name and life span are cut and stored once here, so painting and measuring need not derive
// them again; a changed person needs a new row.
RelativeRow::RelativeRow(const QString& relation, const GrampsPerson& person, std::function<void()> onSelect,
                         QWidget* parent)
    : QAbstractButton(parent), relation_(relation), person_(person), name_(shownText(person.fullName())),
      lifeSpan_(shownText(person.lifeSpanSummary()))
{
    setCursor(Qt::PointingHandCursor);
    // The fixed vertical policy holds the row at the height from sizeHint(), which has room for
    // exactly the three painted lines.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row paints its texts itself and sets no button text, so a screen reader would otherwise
    // have nothing to announce.
    setAccessibleName(relation_ + QStringLiteral(": ") + name_);
    // The callback is moved into the connection and may be empty; calling an empty std::function
    // would throw, hence the test.
    connect(this, &QAbstractButton::clicked, this, [onSelect = std::move(onSelect)] {
        if (onSelect)
            onSelect();
    });
}

QSize RelativeRow::sizeHint() const
{
    // Mirrors paintEvent(): padding, three line heights with one pixel between them, padding. Line
    // heights of 12, 16 and 13 would give 6 + 12 + 1 + 16 + 1 + 13 + 6 = 55.
    const int height = rowPadding + QFontMetrics(relationFont()).height() + 1 + QFontMetrics(nameFont()).height() + 1 +
                       QFontMetrics(lifeSpanFont()).height() + rowPadding;
    const int textWidth = std::max({QFontMetrics(relationFont()).horizontalAdvance(relation_),
                                    QFontMetrics(nameFont()).horizontalAdvance(name_),
                                    QFontMetrics(lifeSpanFont()).horizontalAdvance(lifeSpan_)});
    // The 8 is the gap between text and chevron that paintEvent() subtracts again, so the width is
    // the widest text plus 30.
    return {rowPadding + textWidth + 8 + chevronSize + rowPadding, height};
}

QSize RelativeRow::minimumSizeHint() const
{
    // Lets the row become narrower than its texts, which are then elided. At this minimum of 62
    // the content is 50 wide and 50 - 10 - 8 = 32 pixels remain for text.
    return {rowPadding * 2 + chevronSize + 40, sizeHint().height()};
}

void RelativeRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double backgroundOpacity = isDown() ? 0.08 : 0.03;
    painter.setBrush(PanelStyle::color(CanvasColor::primary, *this, backgroundOpacity));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);

    const QRect content = rect().adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding);
    // Clamped because a row squeezed below the chevron and gap would otherwise give a negative
    // text width.
    const int textWidth = std::max(0, content.width() - chevronSize - 8);
    int y = content.top();
    // Draws one line at y and moves y down by its height plus one pixel, so the calls below must
    // run in top-to-bottom order and match the sum in sizeHint().
    const auto line = [&](const QFont& font, const QColor& color, const QString& value) {
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRect(content.left(), y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(value, Qt::ElideRight, textWidth));
        y += metrics.height() + 1;
    };
    const QColor secondary = PanelStyle::color(CanvasColor::secondary, *this);
    line(relationFont(), secondary, relation_);
    line(nameFont(), PanelStyle::color(CanvasColor::primary, *this), name_);
    line(lifeSpanFont(), secondary, lifeSpan_);

    const QPixmap chevron =
        PanelStyle::symbol("chevron.right", chevronSize, PanelStyle::color(CanvasColor::secondary, *this, 0.6), *this);
    // QRect::right() is left + width - 1, so the + 1 makes the chevron end flush with the content
    // edge: for left 6 and width 50, right is 55 and the chevron covers 46 to 55.
    painter.drawPixmap(QPoint(content.right() - chevronSize + 1, content.center().y() - chevronSize / 2), chevron);
}

// --- PersonDetailView ---------------------------------------------------------------------

PersonDetailView::PersonDetailView(GrampsPerson person, QuillometViewModel& viewModel, QWidget* parent)
    : QScrollArea(parent), person_(std::move(person)), viewModel_(viewModel)
{
    // The page follows the viewport's width, so long texts wrap; with the horizontal scroll bar
    // off, anything wider could not be reached.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumWidth(260);

    // Only what the page shows: the tree (relatives, notes, completeness), the marking (the
    // completeness box) and what decides whether the person can be edited. A new tree (after
    // an edit, say) shows the person's record as that tree has it.
    connect(&viewModel_, &QuillometViewModel::databaseChanged, this, [this] {
        // If there is no database, or it no longer has this handle, the last known record stays on
        // the page. The page is rebuilt either way, because relatives and notes may have changed
        // too.
        const DatabasePtr& database = viewModel_.database();
        if (const GrampsPerson* current = database ? database->person(person_.handle) : nullptr)
            person_ = *current;
        rebuild();
    });
    // The loop works because the three signals share one member-pointer type; a signal with
    // another signature needs its own connect.
    for (auto signal : {&QuillometViewModel::missingDataFilterChanged, &QuillometViewModel::isLoadingChanged,
                        &QuillometViewModel::currentFilePathChanged})
        connect(&viewModel_, signal, this, &PersonDetailView::rebuild);
    rebuild();
}

void PersonDetailView::setPerson(GrampsPerson person)
{
    // Compared before the move below, which overwrites the old handle.
    const bool samePerson = Text::equal(person.handle, person_.handle);
    person_ = std::move(person);
    rebuild();
    // rebuild() restores the old scroll position, which suits a refreshed record of the same
    // person; a different person starts at the top, so this must come after it.
    if (!samePerson)
        verticalScrollBar()->setValue(0);
}

void PersonDetailView::setPersonEditorOpener(PersonEditEntry::Opener opener)
{
    editorOpener_ = std::move(opener);
    // The edit button's enabled state is fixed when the page is built, so a new opener shows only
    // after a rebuild.
    rebuild();
}

QSize PersonDetailView::sizeHint() const
{
    return {290, QScrollArea::sizeHint().height()};
}

void PersonDetailView::rebuild()
{
    // Read before the page is taken out, since removing it changes the scroll bar's range. On the
    // first call there is no page yet and takeWidget() returns null.
    const int scrollPosition = verticalScrollBar()->value();
    // The old page may be the sender of what caused the rebuild (a relative's button, an
    // "Unknown" button): it goes once control has returned to the event loop.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    // setWidget() takes ownership of the new page. The old one belongs to nobody after
    // takeWidget(), which is why it has to be deleted explicitly.
    setWidget(buildContent());
    // The scroll bar clamps the value to its range, so a page that became shorter cannot be
    // scrolled past its end.
    verticalScrollBar()->setValue(scrollPosition);
}

// Returns a page without a parent, which rebuild() hands to the scroll area. Widgets created
// without a parent here get one when their layout joins the page's layout.
QWidget* PersonDetailView::buildContent()
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("personDetailContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(18);

    // A copy of the pointer, held until the page is finished, because the relatives in details are
    // pointers that are dereferenced further down.
    const DatabasePtr database = viewModel_.database();
    const PersonDetailPanelContent::Content details =
        PersonDetailPanelContent::make(person_, database.get(), currentYear());
    const QColor primary = PanelStyle::color(CanvasColor::primary, *content);
    const QColor secondary = PanelStyle::color(CanvasColor::secondary, *content);

    // Header.
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(new GenderBadge(person_.gender, content), 0, Qt::AlignVCenter);
    QVBoxLayout* names = column(3);
    QLabel* name =
        PanelStyle::label(shownText(details.fullName), PanelStyle::font(TextStyle::title2, QFont::Bold), primary);
    name->setObjectName(QStringLiteral("personName"));
    name->setWordWrap(true);
    names->addWidget(name);
    QLabel* caption = PanelStyle::label(shownText(details.caption), PanelStyle::font(TextStyle::caption), secondary);
    caption->setObjectName(QStringLiteral("personCaption"));
    names->addWidget(caption);
    header->addLayout(names, 1);
    layout->addLayout(header);

    // Focus button.
    auto* focus = new QPushButton(QStringLiteral("Set as Tree Focus"), content);
    focus->setObjectName(QStringLiteral("focusButton"));
    focus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    {
        // Prominent: the accent colour with the text and symbol on it.
        QPalette palette = focus->palette();
        palette.setColor(QPalette::Button, PanelStyle::color(CanvasColor::accent, *content));
        // Taken from the highlighted-text role, the one meant to be read on an accent background;
        // the icon below uses the same colour.
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
        focus->setPalette(palette);
        focus->setIcon(
            QIcon(PanelStyle::symbol("star.circle.fill", 14, palette.color(QPalette::HighlightedText), *content)));
    }
    connect(focus, &QPushButton::clicked, this, [this] {
        // Passes a local copy because person_ may be reassigned, by setPerson() or the
        // databaseChanged handler, while the call is still running.
        const GrampsPerson person = person_;
        viewModel_.setFocusPerson(person, true);
    });
    layout->addWidget(focus);

    // Edit button.
    auto* edit = new QPushButton(SymbolIcons::icon("square.and.pencil"), QStringLiteral("Edit Person..."), content);
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit->setEnabled(PersonEditEntry::isEnabled(viewModel_, editorOpener_));
    edit->setToolTip(PersonEditEntry::unavailableReason(viewModel_, editorOpener_)
                         .value_or(QStringLiteral("Open the three-column editor for this person")));
    // Both conditions are tested again at the click, as the button's enabled state dates from the
    // last rebuild. The copy keeps the record steady if person_ is replaced while the opener runs.
    connect(edit, &QPushButton::clicked, this, [this] {
        const GrampsPerson person = person_;
        if (editorOpener_ && viewModel_.canEditPeople())
            editorOpener_(person, viewModel_);
    });
    layout->addWidget(edit);

    layout->addWidget(new ProfileCompletenessBox(person_, viewModel_, content));
    layout->addWidget(PanelStyle::divider(content));

    // Life events; the heading stands even when nothing follows it.
    QVBoxLayout* events = column(10);
    events->addWidget(PanelStyle::label(QStringLiteral("Life Events"), PanelStyle::font(TextStyle::headline), primary));
    for (const PersonDetailPanelContent::EventRow& row : details.events) {
        events->addWidget(new EventRowView(shownText(row.icon), shownText(row.title), shownText(row.date),
                                           row.place ? std::optional(shownText(*row.place)) : std::nullopt, content));
    }
    if (details.ageLine) {
        auto* age = new QHBoxLayout();
        age->setSpacing(8);
        age->addWidget(PanelStyle::symbolLabel("hourglass", 12, secondary, *content, 20));
        QLabel* ageLabel =
            PanelStyle::label(shownText(*details.ageLine), PanelStyle::font(TextStyle::subheadline), secondary);
        ageLabel->setObjectName(QStringLiteral("ageLine"));
        age->addWidget(ageLabel, 1);
        events->addLayout(age);
    }
    layout->addLayout(events);
    layout->addWidget(PanelStyle::divider(content));

    // Relatives, each section followed by a divider.
    for (const PersonDetailPanelContent::RelativeSection& section : details.relatives) {
        QVBoxLayout* sectionLayout = column(8);
        sectionLayout->addWidget(
            PanelStyle::label(shownText(section.heading), PanelStyle::font(TextStyle::headline), primary));
        for (const PersonDetailPanelContent::Relative& relative : section.rows) {
            // A copy: the row must not point into a tree that an edit may replace.
            const GrampsPerson person = *relative.person;
            // The row's callback captures this pointer and its own person, not the panel, so it
            // stays usable while the old page waits for deletion; the view model must outlive the
            // row.
            QuillometViewModel* viewModel = &viewModel_;
            sectionLayout->addWidget(new RelativeRow(
                shownText(relative.relation), person, [viewModel, person] { viewModel->setSelectedPerson(person); },
                content));
        }
        layout->addLayout(sectionLayout);
        layout->addWidget(PanelStyle::divider(content));
    }

    // Notes.
    if (details.showsNotes) {
        QVBoxLayout* notes = column(8);
        notes->addWidget(
            PanelStyle::label(QStringLiteral("Notes & Sources"), PanelStyle::font(TextStyle::headline), primary));
        for (const std::string& note : details.notes)
            notes->addWidget(new NoteView(shownText(note), content));
        layout->addLayout(notes);
    }

    // Takes up spare height, so a short page stays at the top instead of spreading its sections
    // over the viewport.
    layout->addStretch(1);
    return content;
}
