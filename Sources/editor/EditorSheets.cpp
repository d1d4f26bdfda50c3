/*
 * Builds the two dialogs that fill a relationship slot, plus the gender choice used in one of
 * them. In the picker, a change of database or edited person makes a new finder, the finder turns
 * the search text into candidate pointers, and the list shows the leading ones, so a row number is
 * also an index into that vector. In the new-relative dialog every change of a name decides again
 * whether Create is enabled, and the gender lives as the checked id of a button group. Both
 * dialogs read their result before accept() and emit it afterwards.
 */
#include "editor/EditorSheets.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "canvas/PersonDetailPanelStyle.hpp"
#include "editor/EditorTexts.hpp"
#include "editor/EditorWidgets.hpp"
#include "state/QtText.hpp"
#include "state/QuillometViewModel.hpp"

using PanelStyle::TextStyle;

namespace {

// The row has no parent yet; the caller's addLayout() gives it to the dialog's column, which then
// owns it.
QHBoxLayout* paddedRow(int padding)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(padding, padding, padding, padding);
    return row;
}

}  // namespace

// Hands the new group back through the reference; the returned box owns it, so the pointer is
// valid only as long as the box lives. No segment is checked here, so the caller has to choose
// one.
QWidget* genderRow(QButtonGroup*& group, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Lined up with the captions of the text fields.
    QLabel* caption = PanelStyle::label(QStringLiteral("Gender"), PanelStyle::font(TextStyle::caption),
                                        PanelStyle::color(CanvasColor::secondary, *box));
    // The 8 stands for the gap that LabelledField puts between caption and text field. Spacing is
    // 0 in this row to keep the segments together, so the caption itself has to be wider.
    caption->setFixedWidth(EditorWidgets::labelWidth + 8);
    row->addWidget(caption);
    group = new QButtonGroup(box);
    group->setExclusive(true);
    for (Gender gender : {Gender::male, Gender::female, Gender::unknown}) {
        auto* segment = new QPushButton(QString::fromStdString(EditorTexts::genderSegmentLabel(gender)), box);
        segment->setCheckable(true);
        segment->setObjectName(QStringLiteral("gender.") + QString::fromUtf8(toRawValue(gender)));
        // The explicit id is what lets gender() cast checkedId() straight back and setGender()
        // find a button by value. Without it the group would number the buttons itself, with
        // negative ids.
        group->addButton(segment, static_cast<int>(gender));
        row->addWidget(segment);
    }
    row->addStretch(1);
    return box;
}

// --- Relative picker ----------------------------------------------------------------------

PersonPickerSheet::PersonPickerSheet(QuillometViewModel& viewModel, RelationshipSlot slot, QWidget* parent)
    : QDialog(parent), viewModel_(viewModel), slot_(slot)
{
    setObjectName(QStringLiteral("personPickerSheet"));
    setWindowTitle(qtext(EditorTexts::pickerTitle(slot)));
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout* header = paddedRow(12);
    header->addWidget(PanelStyle::label(qtext(EditorTexts::pickerTitle(slot)), PanelStyle::font(TextStyle::headline),
                                        PanelStyle::color(CanvasColor::primary, *this)));
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(PanelStyle::divider(this));

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("pickerSearch"));
    search_->setPlaceholderText(QStringLiteral("Search by name, ID or birth year"));
    search_->setClearButtonEnabled(true);
    QHBoxLayout* searchRow = paddedRow(10);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    column->addWidget(PanelStyle::divider(this));

    // Two pages share this space, and refresh() decides which one is in front: the list, or the
    // message that tells why there is nothing to list.
    body_ = new QStackedWidget(this);
    list_ = new QListWidget(body_);
    list_->setObjectName(QStringLiteral("pickerList"));
    list_->setAlternatingRowColors(true);
    // Lets the view measure one item for all, which holds because refresh() gives each row the
    // same two-line form.
    list_->setUniformItemSizes(true);
    empty_ = new QLabel(body_);
    empty_->setObjectName(QStringLiteral("pickerEmpty"));
    empty_->setFont(PanelStyle::font(TextStyle::caption));
    PanelStyle::setTextColor(*empty_, PanelStyle::color(CanvasColor::secondary, *this));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(20, 20, 20, 20);
    body_->addWidget(list_);
    body_->addWidget(empty_);
    column->addWidget(body_, 1);
    column->addWidget(PanelStyle::divider(this));

    QHBoxLayout* footer = paddedRow(12);
    count_ = PanelStyle::label(QString(), PanelStyle::font(TextStyle::caption),
                               PanelStyle::color(CanvasColor::secondary, *this));
    count_->setObjectName(QStringLiteral("pickerCount"));
    footer->addWidget(count_);
    footer->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("pickerCancel"));
    // Push buttons in a QDialog are auto-default, so Return in the search field would otherwise
    // press Cancel and close the sheet.
    cancel->setAutoDefault(false);
    footer->addWidget(cancel);
    column->addLayout(footer);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textChanged also fires for setText() from code, so the list follows the field however its
    // text changes.
    connect(search_, &QLineEdit::textChanged, this, &PersonPickerSheet::refresh);
    // Return in the search field does nothing.
    connect(search_, &QLineEdit::returnPressed, this, [] {});
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chooseRow(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { chooseRow(list_->row(item)); });
    // The finder is made for one database and one edited person, and candidates_ holds pointers,
    // not copies, so a change of either calls for a new finder and a new list at once.
    connect(&viewModel_, &QuillometViewModel::databaseChanged, this, &PersonPickerSheet::rebuildFinder);
    connect(&viewModel_, &QuillometViewModel::editingPersonChanged, this, &PersonPickerSheet::rebuildFinder);
    // Has to come last: it ends in refresh(), which uses the search field, the stack, the list and
    // both labels.
    rebuildFinder();
}

void PersonPickerSheet::rebuildFinder()
{
    // Stays empty when nobody is being edited; the finder is then built without a handle.
    std::optional<std::string> edited;
    if (viewModel_.editingPerson())
        edited = viewModel_.editingPerson()->handle;
    finder_ = std::make_unique<RelativeCandidateFinder>(viewModel_.database(), std::move(edited), slot_);
    refresh();
}

// Runs after each change of the text and after each new finder. The count is taken before the rows
// are capped, so 1200 candidates read "1200 possible" above 300 rows.
void PersonPickerSheet::refresh()
{
    const QString typed = search_->text();
    candidates_ = finder_->candidates(typed.toStdString());
    count_->setText(qtext(EditorTexts::candidateCount(candidates_.size())));
    if (candidates_.empty()) {
        empty_->setText(qtext(EditorTexts::emptyPickerMessage(typed.toStdString())));
        body_->setCurrentWidget(empty_);
        // Keeps rows of the previous search from staying in the hidden list, where they would no
        // longer match candidates_.
        list_->clear();
        return;
    }
    body_->setCurrentWidget(list_);
    // Holds back repainting while up to 300 rows are replaced. The early return above comes before
    // this, so updates are always switched on again below.
    list_->setUpdatesEnabled(false);
    list_->clear();
    // The type is spelled out because maximumRows is an int and std::min needs both sides alike.
    // 1200 candidates give 300 rows, 12 give 12.
    const std::size_t shown = std::min<std::size_t>(candidates_.size(), maximumRows);
    // Rows are added in candidate order with none skipped; chooseRow() relies on row i being
    // candidates_[i].
    for (std::size_t i = 0; i < shown; ++i) {
        const GrampsPerson& person = *candidates_[i];
        auto* item = new QListWidgetItem(QString::fromUtf8(symbol(person.gender)) + QStringLiteral("   ") +
                                         qtext(person.fullName()) + QStringLiteral("\n      ") + qtext(person.id) +
                                         QStringLiteral(" \u00b7 ") + qtext(person.lifeSpanSummary()));
        item->setData(Qt::UserRole, qtext(person.handle));
        list_->addItem(item);
    }
    list_->setUpdatesEnabled(true);
}

void PersonPickerSheet::chooseRow(int row)
{
    // Ignores a row that is not listed, such as -1 for no row. Row 300 of 1200 candidates is
    // refused too, because the list ends at row 299.
    if (row < 0 || row >= list_->count() || static_cast<std::size_t>(row) >= candidates_.size())
        return;
    // Copied before closing, because slots run by accept() or chosen may change the tree, and
    // refresh() would then replace the pointers in candidates_.
    const GrampsPerson person = *candidates_[static_cast<std::size_t>(row)];
    accept();
    emit chosen(person);
}

// --- New relative -------------------------------------------------------------------------

NewPersonSheet::NewPersonSheet(RelationshipSlot slot, QWidget* parent) : QDialog(parent), slot_(slot)
{
    setObjectName(QStringLiteral("newPersonSheet"));
    setWindowTitle(qtext(EditorTexts::newRelativeTitle(slot)));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(PanelStyle::label(qtext(EditorTexts::newRelativeTitle(slot)),
                                        PanelStyle::font(TextStyle::headline),
                                        PanelStyle::color(CanvasColor::primary, *this)));
    firstName_ = new LabelledField(QStringLiteral("First Name"), this);
    firstName_->lineEdit()->setObjectName(QStringLiteral("newFirstName"));
    surname_ = new LabelledField(QStringLiteral("Surname"), this);
    surname_->lineEdit()->setObjectName(QStringLiteral("newSurname"));
    column->addWidget(firstName_);
    column->addWidget(surname_);

    // Sets gender_, so it must run before setGender(), which looks up its button in that group.
    column->addWidget(genderRow(gender_, this));
    setGender(genderPreset(slot));

    QLabel* note = PanelStyle::label(
        QStringLiteral("Dates and places can be filled in afterwards \u2014 the new person opens in the editor."),
        PanelStyle::font(TextStyle::caption), PanelStyle::color(CanvasColor::secondary, *this, 0.8));
    note->setWordWrap(true);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("newCancel"));
    cancel->setAutoDefault(false);
    create_ = new QPushButton(QStringLiteral("Create"), this);
    create_->setObjectName(QStringLiteral("newCreate"));
    // Return in either name field presses Create. While the button is disabled, Return does
    // nothing.
    create_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(create_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, [this] {
        if (!create_->isEnabled())
            return;
        // Names and gender are read while the sheet is still open, so slots that run on accept()
        // cannot alter what is sent.
        const std::string first = firstName_->lineEdit()->text().toStdString();
        const std::string last = surname_->lineEdit()->text().toStdString();
        const Gender chosen = gender();
        accept();
        emit createRequested(first, last, chosen);
    });
    connect(firstName_->lineEdit(), &QLineEdit::textChanged, this, &NewPersonSheet::refreshCreate);
    connect(surname_->lineEdit(), &QLineEdit::textChanged, this, &NewPersonSheet::refreshCreate);
    // Both fields start empty, so this first call leaves Create disabled until a name is typed.
    refreshCreate();
}

QLineEdit* NewPersonSheet::firstNameField() const
{
    return firstName_->lineEdit();
}

QLineEdit* NewPersonSheet::surnameField() const
{
    return surname_->lineEdit();
}

Gender NewPersonSheet::gender() const
{
    // Valid because genderRow() uses the Gender values as ids. With nothing checked the id would
    // be -1, which is why the constructor applies the slot's preset.
    return static_cast<Gender>(gender_->checkedId());
}

void NewPersonSheet::setGender(Gender gender)
{
    // The group is exclusive, so checking one segment releases the other. A value without a
    // segment leaves the choice as it was.
    if (QAbstractButton* button = gender_->button(static_cast<int>(gender)))
        button->setChecked(true);
}

void NewPersonSheet::refreshCreate()
{
    create_->setEnabled(EditorTexts::canCreateRelative(firstName_->lineEdit()->text().toStdString(),
                                                       surname_->lineEdit()->text().toStdString()));
}
