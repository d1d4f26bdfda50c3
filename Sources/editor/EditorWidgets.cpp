/*
 * Builds the parts the person editor is put together from: column headers, relative rows, the
 * header with its tools, and captioned text fields. Rows and headers are snapshots, since names,
 * pending marks and undo state are read once while building and a later change needs a new widget.
 * Their clicks run callbacks handed in by the caller, except undo, redo and center, which call the
 * view model. The fields are live: typing is passed on through a signal, and the date field works
 * out its hint again on every change of text.
 */
#include "editor/EditorWidgets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "canvas/PersonDetailPanelStyle.hpp"
#include "canvas/SymbolIcons.hpp"
#include "editor/EditorTexts.hpp"
#include "state/QtText.hpp"
#include "state/QuillometViewModel.hpp"

using PanelStyle::TextStyle;

namespace {

// Shorthand for the quiet text colour, looked up for the widget that will show it.
QColor secondary(const QWidget& widget, double opacity = 1.0)
{
    return PanelStyle::color(CanvasColor::secondary, widget, opacity);
}

QToolButton* symbolButton(const char* symbol, const QString& label, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(SymbolIcons::icon(symbol));
    // An empty label leaves an icon-only button, and the tooltip is then the only text that
    // explains it.
    if (!label.isEmpty()) {
        button->setText(label);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setToolTip(help);
    return button;
}

// The relative row's thin coloured bar.
class AccentBar final : public QWidget {
public:
    AccentBar(QColor color, QWidget* parent) : QWidget(parent), color_(color)
    {
        setFixedWidth(3);
        // Only the width is fixed. The height has just a lower bound, so the bar grows with the
        // lines of text beside it.
        setMinimumHeight(24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawRoundedRect(rect(), 2, 2);
    }

private:
    QColor color_;
};

// A flat button whose label is a layout of widgets; it is as large as that layout asks.
class LayoutButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // QPushButton works out its size from its own text and icon, which are not used here, so the
    // row would be cut off without this. A button without a layout keeps the normal size.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        // The layout's minimum, not its hint, so the button can still shrink as far as its
        // contents allow.
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
};

// A row background: a rounded rectangle in the text colour at 4 % opacity.
class RowFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Looked up on each paint, so it can follow a change of the widget's style; AccentBar
        // keeps the colour it was built with.
        painter.setBrush(PanelStyle::color(CanvasColor::primary, *this, 0.04));
        painter.drawRoundedRect(rect(), 6, 6);
    }
};

}  // namespace

namespace EditorWidgets {

// The colour comes from styleSource, so pass a widget that has the look of the place where it will
// be shown. Unknown gender falls through to the secondary text colour.
QColor genderColor(Gender gender, const QWidget& styleSource, double opacity)
{
    switch (gender) {
    case Gender::male:
        return PanelStyle::color(CanvasColor::blue, styleSource, opacity);
    case Gender::female:
        return PanelStyle::color(CanvasColor::pink, styleSource, opacity);
    case Gender::unknown:
        break;
    }
    return secondary(styleSource, opacity);
}

QWidget* columnHeader(const QString& title, const char* symbol, int count, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(5);
    row->addWidget(PanelStyle::symbolLabel(symbol, 10, secondary(*header), *header));
    row->addWidget(PanelStyle::label(title.toUpper(), PanelStyle::systemFont(10, QFont::Bold), secondary(*header)));
    row->addStretch(1);
    // With a count below 1 there is no number at all, so a child named "columnCount" exists only
    // in a header with something to count.
    if (count >= 1) {
        QFont mono = PanelStyle::systemFont(10);
        // The hint matters when no family called "monospace" is installed: Qt then looks for a
        // fixed-width substitute.
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("monospace"));
        QLabel* number = PanelStyle::label(QString::number(count), mono, secondary(*header));
        number->setObjectName(QStringLiteral("columnCount"));
        row->addWidget(number);
    }
    return header;
}

QWidget* columnPlaceholder(const QString& caption, QWidget* parent)
{
    // Built with an empty colour first, because the real one is looked up from a widget and the
    // label itself serves as that widget on the next line.
    QLabel* label = PanelStyle::label(caption, PanelStyle::font(TextStyle::caption), QColor(), parent);
    PanelStyle::setTextColor(*label, secondary(*label, 0.75));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(0, 20, 0, 20);
    return label;
}

// A prefix "father" names the buttons "father.link" and "father.new". The box only reports clicks;
// picking or creating somebody is up to the callbacks.
QWidget* addRelativeButtons(const QString& objectPrefix, std::function<void()> onPickExisting,
                            std::function<void()> onCreateNew, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    QToolButton* link = symbolButton("link", QStringLiteral("Link..."),
                                     QStringLiteral("Link somebody who is already in the tree"), box);
    link->setObjectName(objectPrefix + QStringLiteral(".link"));
    QToolButton* create =
        symbolButton("plus", QStringLiteral("New..."), QStringLiteral("Create a new person in this role"), box);
    create->setObjectName(objectPrefix + QStringLiteral(".new"));
    // Both callbacks must be set, since a click calls them untested and an empty std::function
    // throws. With box as context, the connection ends when the box is destroyed.
    QObject::connect(link, &QToolButton::clicked, box, [action = std::move(onPickExisting)] { action(); });
    QObject::connect(create, &QToolButton::clicked, box, [action = std::move(onCreateNew)] { action(); });
    row->addWidget(link);
    row->addWidget(create);
    row->addStretch(1);
    return box;
}

// Two buttons side by side in one frame: a wide one that covers the person's details and opens
// them, and a small one that detaches. Neither changes the tree here; both only run their
// callback.
QWidget* relativeRow(const QuillometViewModel& viewModel, const GrampsPerson& person, const std::string& role,
                     const QString& detachLabel, std::function<void()> onOpen, std::function<void()> onDetach,
                     QWidget* parent)
{
    auto* frame = new RowFrame(parent);
    // The id in the object names tells the rows apart: "I0001" gives "relative.I0001",
    // "open.I0001" and "detach.I0001".
    frame->setObjectName(QStringLiteral("relative.") + qtext(person.id));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);

    auto* open = new LayoutButton(frame);
    open->setObjectName(QStringLiteral("open.") + qtext(person.id));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setToolTip(QStringLiteral("Edit ") + qtext(person.fullName()));
    // Takes away the button's own border and padding, so that only the margins of the layout below
    // place the contents.
    open->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
    // The layout makes the bar and labels children of the button. Plain labels do not take mouse
    // presses, so a click on the name still reaches the button.
    auto* content = new QHBoxLayout(open);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addWidget(new AccentBar(genderColor(person.gender, *frame, 0.8), open));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    QLabel* name = PanelStyle::label(qtext(person.fullName()), PanelStyle::systemFont(12, QFont::Medium),
                                     PanelStyle::color(CanvasColor::primary, *frame));
    // A label normally insists on the full width of its text, so a long name would widen the whole
    // column. With the Ignored policy it takes whatever space is left, and the 10 keeps it from
    // vanishing.
    name->setMinimumWidth(10);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameLine->addWidget(name, 1);
    // Tested once while building; the mark does not appear or go away by itself in a row that
    // already exists.
    if (viewModel.hasPendingChanges(person.handle)) {
        QLabel* mark =
            PanelStyle::symbolLabel("pencil.circle.fill", 9, PanelStyle::color(CanvasColor::orange, *frame), *frame);
        mark->setObjectName(QStringLiteral("pendingMark"));
        nameLine->addWidget(mark);
    }
    lines->addLayout(nameLine);
    lines->addWidget(PanelStyle::label(qtext(person.lifeSpanSummary()), PanelStyle::systemFont(10), secondary(*frame)));
    // Without a role the line is left out, so the row is lower and not padded with an empty label.
    if (!role.empty()) {
        QLabel* roleLabel = PanelStyle::label(qtext(role), PanelStyle::systemFont(9), secondary(*frame, 0.8));
        roleLabel->setWordWrap(true);
        lines->addWidget(roleLabel);
    }
    content->addLayout(lines, 1);
    QObject::connect(open, &QPushButton::clicked, frame, [action = std::move(onOpen)] { action(); });
    row->addWidget(open, 1);

    // Lies beside the open button, not inside it, so detaching does not open the person as well.
    // With no label given, detachLabel shows up only as the tooltip.
    QToolButton* detach = symbolButton("minus.circle", QString(), detachLabel, frame);
    detach->setObjectName(QStringLiteral("detach.") + qtext(person.id));
    detach->setAutoRaise(true);
    QObject::connect(detach, &QToolButton::clicked, frame, [action = std::move(onDetach)] { action(); });
    row->addWidget(detach);
    return frame;
}

// Reads the person and the undo state once, so the header has to be built again after an edit, an
// undo or a redo. The person is needed only during the call, apart from the copy that the Center
// button keeps.
QWidget* editorHeader(QuillometViewModel& viewModel, const GrampsPerson& person, std::function<void()> onDelete,
                      QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("editorHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);

    QLabel* badge = PanelStyle::label(QString::fromUtf8(symbol(person.gender)), PanelStyle::systemFont(19, QFont::Bold),
                                      genderColor(person.gender, *header));
    // The fixed 38 by 38 size and the 19 pixel radius in the style sheet belong together: half the
    // side makes the badge a circle. Change both or neither.
    badge->setFixedSize(38, 38);
    badge->setAlignment(Qt::AlignCenter);
    // Passed to the style sheet as four integers from 0 to 255, alpha included; an alpha of 0.15
    // arrives as 38.
    const QColor fill = genderColor(person.gender, *header, 0.15);
    badge->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: 19px;")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alpha()));
    row->addWidget(badge);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* name = PanelStyle::label(qtext(person.fullName()), PanelStyle::font(TextStyle::headline),
                                     PanelStyle::color(CanvasColor::primary, *header));
    name->setObjectName(QStringLiteral("headerName"));
    names->addWidget(name);
    names->addWidget(PanelStyle::label(QStringLiteral("ID ") + qtext(person.id) + QStringLiteral(" \u00b7 ") +
                                           qtext(person.lifeSpanSummary()),
                                       PanelStyle::font(TextStyle::caption), secondary(*header)));
    row->addLayout(names);
    if (viewModel.hasPendingChanges(person.handle)) {
        QLabel* mark =
            PanelStyle::symbolLabel("pencil.circle.fill", 14, PanelStyle::color(CanvasColor::orange, *header), *header);
        mark->setObjectName(QStringLiteral("pendingMark"));
        mark->setToolTip(QStringLiteral("This person has changes that are not written to the file yet."));
        row->addWidget(mark);
    }
    row->addStretch(1);

    // The handlers below keep this plain pointer, so the view model must outlive the header.
    QuillometViewModel* model = &viewModel;
    const std::optional<QString> undoTitle = viewModel.undoTitle();
    QToolButton* undo =
        symbolButton("arrow.uturn.backward", QString(),
                     undoTitle ? QStringLiteral("Undo: ") + *undoTitle : QStringLiteral("Nothing to undo"), header);
    undo->setObjectName(QStringLiteral("undo"));
    // The index counts the applied operations. With 3 operations and an index of 2, undo and redo
    // are both enabled; at 0 there is nothing to undo, at 3 nothing to redo.
    undo->setEnabled(viewModel.operationIndex() >= 1);
    QObject::connect(undo, &QToolButton::clicked, header, [model] { model->undo(); });
    row->addWidget(undo);
    const std::optional<QString> redoTitle = viewModel.redoTitle();
    QToolButton* redo =
        symbolButton("arrow.uturn.forward", QString(),
                     redoTitle ? QStringLiteral("Redo: ") + *redoTitle : QStringLiteral("Nothing to redo"), header);
    redo->setObjectName(QStringLiteral("redo"));
    redo->setEnabled(viewModel.operationIndex() < static_cast<int>(viewModel.operations().size()));
    QObject::connect(redo, &QToolButton::clicked, header, [model] { model->redo(); });
    row->addWidget(redo);

    auto* rule = new QFrame(header);
    rule->setFrameShape(QFrame::VLine);
    rule->setFixedHeight(16);
    row->addWidget(rule);

    QToolButton* center =
        symbolButton("star.circle", QStringLiteral("Center"),
                     QStringLiteral("Make this person the focus of the tree behind this window"), header);
    center->setObjectName(QStringLiteral("center"));
    // Keeps a copy of the person, since the reference may be gone by the time of the click, and
    // uses only its handle to find the current record. If there is no database or the person is no
    // longer in it, nothing happens.
    QObject::connect(center, &QToolButton::clicked, header, [model, person] {
        if (model->database())
            if (const GrampsPerson* current = model->database()->person(person.handle))
                model->setFocusPerson(*current, true);
    });
    row->addWidget(center);
    QToolButton* remove = symbolButton("trash", QString(), QStringLiteral("Delete this person from the tree"), header);
    remove->setObjectName(QStringLiteral("delete"));
    // Only reports the wish to delete; asking for confirmation or removing the person is left to
    // the callback.
    QObject::connect(remove, &QToolButton::clicked, header, [action = std::move(onDelete)] { action(); });
    row->addWidget(remove);
    return header;
}

}  // namespace EditorWidgets

LabelledField::LabelledField(const QString& label, QWidget* parent) : QWidget(parent)
{
    // A vertical layout although there is only one row so far: DateField adds its hint below
    // through this member.
    lines_ = new QVBoxLayout(this);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(3);
    auto* row = new QHBoxLayout;
    // DateField and genderRow() add this 8 to the caption width to line up with the text field, so
    // a new value has to be changed there too.
    row->setSpacing(8);
    QLabel* caption = PanelStyle::label(label, PanelStyle::font(TextStyle::caption), secondary(*this));
    caption->setFixedWidth(EditorWidgets::labelWidth);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    edit_ = new QLineEdit(this);
    // The caption is a separate label, so a screen reader gets the field's name from here.
    edit_->setAccessibleName(label);
    row->addWidget(edit_, 1);
    lines_->addLayout(row);
    // textEdited fires for the user's typing but not for setText(), so filling the field from code
    // is not reported as an edit.
    connect(edit_, &QLineEdit::textEdited, this, &LabelledField::edited);
}

void LabelledField::setText(const QString& value)
{
    // QLineEdit::setText() moves the cursor to the end and drops the field's undo history.
    // Skipping an equal value keeps both when typed text comes back unchanged.
    if (edit_->text() != value)
        edit_->setText(value);
}

DateField::DateField(const QString& label, QWidget* parent) : LabelledField(label, parent)
{
    hintRow_ = new QWidget(this);
    auto* hintLayout = new QHBoxLayout(hintRow_);
    // Under the text field: the caption's width plus the row's spacing.
    hintLayout->setContentsMargins(EditorWidgets::labelWidth + 8, 0, 0, 0);
    hintLayout->setSpacing(4);
    hintSymbol_ = new QLabel(hintRow_);
    hint_ = new QLabel(hintRow_);
    hint_->setObjectName(QStringLiteral("dateHint"));
    hint_->setFont(PanelStyle::systemFont(10));
    hintLayout->addWidget(hintSymbol_);
    hintLayout->addWidget(hint_, 1);
    lines_->addWidget(hintRow_);
    // Unlike edited, the hint listens to textChanged, so it also follows values set from code.
    connect(edit_, &QLineEdit::textChanged, this, &DateField::refreshHint);
    // No change signal has come yet, so this call hides the hint row of the empty field.
    refreshHint();
}

void DateField::refreshHint()
{
    const std::optional<EditorTexts::DateInterpretation> meaning =
        EditorTexts::dateInterpretation(edit_->text().toStdString());
    // A hidden row takes no space in the layout, so a field with nothing to explain is only as
    // high as a plain one.
    hintRow_->setVisible(meaning.has_value());
    if (!meaning) {
        // Keeps the old sentence from staying in the hidden label.
        hint_->clear();
        return;
    }
    // One colour for symbol and sentence: green with a check mark for a date that can be used,
    // orange with a quote mark for one kept as text. The latter is a notice and does not reject
    // the input.
    const QColor tint = meaning->isUsable ? PanelStyle::color(CanvasColor::green, *this, 0.9)
                                          : PanelStyle::color(CanvasColor::orange, *this);
    hintSymbol_->setPixmap(PanelStyle::symbol(meaning->isUsable ? "checkmark.circle" : "text.quote", 9, tint, *this));
    hint_->setText(QString::fromStdString(meaning->message));
    PanelStyle::setTextColor(*hint_, tint);
}
