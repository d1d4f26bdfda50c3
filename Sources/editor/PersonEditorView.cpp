/*
 * Builds the editor's fixed frame once and refills the parts that depend on the tree whenever the
 * tree or the edited person changes. Typing flows from the fields into the drafts of the editor
 * state, and the footer then follows the difference between typed and loaded texts. The person's
 * own fields are written by showDraft, while the header, the relatives and the marriage fields are
 * made anew by refreshFromTree. Because the marriage fields take their text from the drafts, the
 * drafts must be loaded before that refresh. Relatives are linked, created and opened through the
 * state; detaching goes to the view model.
 */
#include "editor/PersonEditorView.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/PersonEditorWindowController.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "canvas/SymbolIcons.hpp"
#include "editor/EditorSheets.hpp"
#include "editor/EditorTexts.hpp"
#include "editor/EditorWidgets.hpp"
#include "state/QtText.hpp"
#include "state/QuillometViewModel.hpp"

using PanelStyle::TextStyle;

namespace {

// A host whose single child is replaced on every rebuild.
QWidget* makeHost(QWidget* parent)
{
    // Without margins or spacing the content fills the host to its edges, so replacing it does not
    // shift the surroundings.
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return host;
}

void replaceContent(QWidget* host, QWidget* content)
{
    // The layout itself stays with the host; its items are taken out until none is left, and then
    // the new content goes in.
    QLayout* layout = host->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // The old content may hold the button being clicked: it leaves now and goes later.
        if (QWidget* old = item->widget()) {
            old->hide();
            // Without a parent the old content is no longer found among the host's children, so a
            // lookup by object name reaches the new widgets and not the ones awaiting deletion.
            old->setParent(nullptr);
            old->deleteLater();
        }
        // takeAt hands the item over to the caller. Deleting it frees the layout's wrapper and not
        // the widget, which deleteLater takes care of.
        delete item;
    }
    layout->addWidget(content);
}

QScrollArea* scrollArea(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    // The content is resized with the viewport; this matters because the horizontal bar is off and
    // anything wider could not be scrolled to.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the usable width the same whether the rows fit or not.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    return area;
}

QFrame* verticalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

QWidget* sideColumn(QWidget* parent)
{
    auto* column = makeHost(parent);
    // Both side columns keep this width, so a wider window benefits the middle column. At the
    // minimum of 980 the middle has 980 - 2 * 250 = 480, less the two dividers, which is above its
    // own minimum of 380.
    column->setFixedWidth(250);
    column->setAutoFillBackground(true);
    column->setBackgroundRole(QPalette::Window);
    return column;
}

QGroupBox* groupBox(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);
    return box;
}

// "Birth" or "Death": a date field and a place field; their text fields are named
// "<key>Date" and "<key>Place".
QGroupBox* eventBox(const QString& title, const QString& key, DateField*& date, LabelledField*& place, QWidget* parent)
{
    // The two fields are handed back through the reference parameters, because the caller connects
    // them to the draft later. The key "birth" gives the names "birthDate" and "birthPlace".
    QGroupBox* box = groupBox(title, parent);
    date = new DateField(QStringLiteral("Date"), box);
    date->lineEdit()->setObjectName(key + QStringLiteral("Date"));
    place = new LabelledField(QStringLiteral("Place"), box);
    place->lineEdit()->setObjectName(key + QStringLiteral("Place"));
    box->layout()->addWidget(date);
    box->layout()->addWidget(place);
    return box;
}

}  // namespace

PersonEditorView::PersonEditorView(QuillometViewModel& viewModel, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), state_(viewModel), viewModel_(&viewModel), onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("personEditorView"));
    setMinimumSize(980, 560);
    state_.setDialogParent(this);

    // The order of adding matters: refreshFromTree selects the pages by number, 0 for the editor
    // and 1 for the empty state.
    pages_ = new QStackedWidget(this);
    editorPage_ = buildEditor();
    pages_->addWidget(editorPage_);
    pages_->addWidget(buildEmptyState());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    // Ctrl+S also closes the program's save command; here it applies the typing first.
    qApp->installEventFilter(this);

    QuillometViewModel* model = &viewModel;
    // Changes to the tree or to the operation index rebuild what is shown from the tree but leave
    // the drafts alone, so typing survives them. A change of the edited person may reload the
    // drafts as well.
    connect(model, &QuillometViewModel::databaseChanged, this, &PersonEditorView::refreshFromTree);
    connect(model, &QuillometViewModel::operationIndexChanged, this, &PersonEditorView::refreshFromTree);
    connect(model, &QuillometViewModel::editingPersonChanged, this, &PersonEditorView::editingPersonChanged);

    // The drafts come first, since everything below shows them. Noting the handle then lets
    // editingPersonChanged recognise this person and keep the typing when the same one is
    // announced again.
    state_.loadDraftIfNeeded();
    shownHandle_ = state_.openedHandle();
    showDraft();
    refreshFromTree();
}

PersonEditorView::~PersonEditorView()
{
    qApp->removeEventFilter(this);
}

void PersonEditorView::installInEditorWindow()
{
    // What is registered is a way to make the view, so each call of the factory yields a new one
    // and points the question about unapplied typing at it.
    PersonEditorWindowController::setEditorViewFactory([](QuillometViewModel& model, std::function<void()> close) {
        auto* view = new PersonEditorView(model, std::move(close));
        // The guard turns null when the view is destroyed. The window's question is then answered
        // with true, as there is no typing left to settle.
        QPointer<PersonEditorView> guard(view);
        PersonEditorWindowController::shared().setResolveDraft(
            [guard] { return guard ? guard->state().resolveDraft() : true; });
        return static_cast<QWidget*>(view);
    });
}

// --- Building -------------------------------------------------------------------------------

QWidget* PersonEditorView::buildEditor()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stays empty until refreshFromTree puts the header in; the same goes for the two side columns
    // below.
    header_ = makeHost(page);
    column->addWidget(header_);
    column->addWidget(PanelStyle::divider(page));

    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    childrenColumn_ = sideColumn(page);
    childrenColumn_->setObjectName(QStringLiteral("childrenColumn"));
    QWidget* fields = buildPersonFields();
    QScrollArea* middle = scrollArea(fields, page);
    middle->setMinimumWidth(380);
    parentsColumn_ = sideColumn(page);
    parentsColumn_->setObjectName(QStringLiteral("parentsColumn"));
    columns->addWidget(childrenColumn_);
    columns->addWidget(verticalDivider(page));
    // The stretch factor gives all spare width to the fields between the fixed side columns.
    columns->addWidget(middle, 1);
    columns->addWidget(verticalDivider(page));
    columns->addWidget(parentsColumn_);
    column->addLayout(columns, 1);
    column->addWidget(PanelStyle::divider(page));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 10, 14, 10);
    footer->setSpacing(10);
    statusSymbol_ = new QLabel(page);
    status_ = new QLabel(page);
    status_->setObjectName(QStringLiteral("saveStatus"));
    status_->setFont(PanelStyle::font(TextStyle::caption));
    footer->addWidget(statusSymbol_);
    footer->addWidget(status_);
    footer->addStretch(1);
    reset_ = new QPushButton(QStringLiteral("Reset Fields"), page);
    reset_->setObjectName(QStringLiteral("resetFields"));
    reset_->setToolTip(QStringLiteral("Undo the typing in this window since the person was opened"));
    apply_ = new QPushButton(QStringLiteral("Apply"), page);
    apply_->setObjectName(QStringLiteral("apply"));
    apply_->setToolTip(QStringLiteral("Show the change in the tree. Nothing is written to disk yet."));
    save_ = new QPushButton(QStringLiteral("Save to File"), page);
    save_->setObjectName(QStringLiteral("saveToFile"));
    save_->setToolTip(
        QStringLiteral("Write every applied change into the .gramps file, after making a timestamped backup"));
    save_->setDefault(true);
    close_ = new QPushButton(QStringLiteral("Close"), page);
    close_->setObjectName(QStringLiteral("close"));
    for (QPushButton* button : {reset_, apply_, save_, close_}) {
        // Inside a dialog, push buttons are auto-default unless told otherwise and could take the
        // Return key, which in the text fields belongs to apply.
        button->setAutoDefault(false);
        footer->addWidget(button);
    }
    column->addLayout(footer);

    connect(reset_, &QPushButton::clicked, this, &PersonEditorView::resetFields);
    connect(apply_, &QPushButton::clicked, this, &PersonEditorView::apply);
    connect(save_, &QPushButton::clicked, this, &PersonEditorView::saveToFile);
    // The callback may be empty, and calling an empty std::function throws, hence the test.
    connect(close_, &QPushButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    return page;
}

// This page has no connections and is not refreshed; it is shown while there is no database or no
// person being edited.
QWidget* PersonEditorView::buildEmptyState()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    QLabel* symbol = PanelStyle::symbolLabel("person.crop.circle.badge.questionmark", 40,
                                             PanelStyle::color(CanvasColor::secondary, *page, 0.4), *page);
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    QLabel* title = PanelStyle::label(QStringLiteral("No Person Selected"), PanelStyle::font(TextStyle::headline),
                                      PanelStyle::color(CanvasColor::secondary, *page));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel* hint =
        PanelStyle::label(QStringLiteral("Pick somebody in the tree or the sidebar and choose Edit Person."),
                          PanelStyle::font(TextStyle::caption), PanelStyle::color(CanvasColor::secondary, *page, 0.8));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addStretch(1);
    return page;
}

// The member pointer lets one function serve the six text fields of the draft. It relies on the
// field announcing keystrokes but not setText, so that filling the fields from the draft does not
// write back into it.
void PersonEditorView::connectField(LabelledField* field, std::string PersonDraft::*member)
{
    connect(field, &LabelledField::edited, this, [this, member](const QString& typed) {
        // The draft is updated before the footer, which compares it with the loaded texts to
        // enable the buttons.
        state_.draft().*member = typed.toStdString();
        refreshFooter();
    });
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, &PersonEditorView::apply);
}

QWidget* PersonEditorView::buildPersonFields()
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("personColumn"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(16);

    QGroupBox* name = groupBox(QStringLiteral("Name"), content);
    firstName_ = new LabelledField(QStringLiteral("First Name"), name);
    firstName_->lineEdit()->setObjectName(QStringLiteral("firstName"));
    surname_ = new LabelledField(QStringLiteral("Surname"), name);
    surname_->lineEdit()->setObjectName(QStringLiteral("surname"));
    name->layout()->addWidget(firstName_);
    name->layout()->addWidget(surname_);
    // Has to come before the click connection and the tab order further down, since both use
    // gender_.
    name->layout()->addWidget(genderRow(gender_, name));
    column->addWidget(name);
    column->addWidget(eventBox(QStringLiteral("Birth"), QStringLiteral("birth"), birthDate_, birthPlace_, content));
    column->addWidget(eventBox(QStringLiteral("Death"), QStringLiteral("death"), deathDate_, deathPlace_, content));

    QGroupBox* noteBox = groupBox(QStringLiteral("Note"), content);
    note_ = new QPlainTextEdit(noteBox);
    note_->setObjectName(QStringLiteral("note"));
    note_->setFont(PanelStyle::systemFont(12));
    note_->setMinimumHeight(64);
    // Tab would otherwise insert a tab character and end the walk through the fields here.
    note_->setTabChangesFocus(true);
    noteBox->layout()->setContentsMargins(4, 4, 4, 4);
    noteBox->layout()->addWidget(note_);
    column->addWidget(noteBox);

    QGroupBox* spouses = groupBox(QStringLiteral("Spouses"), content);
    // Only this list is replaced on a rebuild. The link and new buttons are added below it, so
    // they stay in place as spouses come and go.
    spousesList_ = makeHost(spouses);
    spousesList_->setObjectName(QStringLiteral("spousesBox"));
    spouses->layout()->addWidget(spousesList_);
    spouses->layout()->addWidget(EditorWidgets::addRelativeButtons(
        QStringLiteral("spouse"), [this] { openPicker(RelationshipSlot::spouse); },
        [this] { openNewPerson(RelationshipSlot::spouse); }, spouses));
    column->addWidget(spouses);
    column->addStretch(1);

    // Connected once the fields exist. The two date fields pass as labelled fields, so their typed
    // text goes into the draft unparsed.
    connectField(firstName_, &PersonDraft::firstName);
    connectField(surname_, &PersonDraft::surname);
    connectField(birthDate_, &PersonDraft::birthDateText);
    connectField(birthPlace_, &PersonDraft::birthPlace);
    connectField(deathDate_, &PersonDraft::deathDateText);
    connectField(deathPlace_, &PersonDraft::deathPlace);
    // The button ids are the numeric values of Gender, which showDraft uses in the other
    // direction. The signal comes from clicks and not from setChecked, so showing a draft does not
    // end up here.
    connect(gender_, &QButtonGroup::idClicked, this, [this](int id) {
        state_.draft().gender = static_cast<Gender>(id);
        refreshFooter();
    });
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires when showDraft sets the text. In that case the text equals the
        // draft and there is nothing to store.
        const std::string typed = note_->toPlainText().toStdString();
        if (typed == state_.draft().noteText)
            return;  // shown from the draft, not typed
        state_.draft().noteText = typed;
        refreshFooter();
    });

    // Tab runs through the fields in reading order.
    std::vector<QWidget*> order{firstName_->lineEdit(), surname_->lineEdit()};
    // The gender buttons sit between the surname and the birth date, as they do on screen.
    for (QAbstractButton* button : gender_->buttons())
        order.push_back(button);
    // A braced list in a range loop needs a single element type, so the date fields are cast to
    // their base class.
    for (LabelledField* field :
         {static_cast<LabelledField*>(birthDate_), birthPlace_, static_cast<LabelledField*>(deathDate_), deathPlace_})
        order.push_back(field->lineEdit());
    order.push_back(note_);
    // Each step ties a widget to the one before it: i = 1 puts the surname after the first name,
    // and the last step puts the note after the place of death.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    return content;
}

// --- Showing --------------------------------------------------------------------------------

void PersonEditorView::showDraft()
{
    // Covers the person's own fields alone. The marriage fields are filled by rebuildSpouses,
    // which is why the callers follow this with refreshFromTree.
    const PersonDraft& draft = state_.draft();
    firstName_->setText(qtext(draft.firstName));
    surname_->setText(qtext(draft.surname));
    // An id without a button yields null, and the selection then stays as it was.
    if (QAbstractButton* button = gender_->button(static_cast<int>(draft.gender)))
        button->setChecked(true);
    birthDate_->setText(qtext(draft.birthDateText));
    birthPlace_->setText(qtext(draft.birthPlace));
    deathDate_->setText(qtext(draft.deathDateText));
    deathPlace_->setText(qtext(draft.deathPlace));
    // Setting the text moves the cursor to the start and clears the undo history, so a note that
    // already matches is left untouched.
    if (note_->toPlainText().toStdString() != draft.noteText)
        note_->setPlainText(qtext(draft.noteText));
}

void PersonEditorView::editingPersonChanged()
{
    QuillometViewModel* model = viewModel_.data();
    // No person, or no view model, gives the empty handle. Opening the same person again
    // afterwards therefore counts as a change and reloads the drafts.
    const std::string handle = model && model->editingPerson() ? model->editingPerson()->handle.str() : std::string();
    // The same person announced again, for instance with a newer record, does not reload the
    // drafts, so the typing is kept.
    if (handle != shownHandle_) {
        shownHandle_ = handle;
        state_.loadDraft();
        showDraft();
    }
    refreshFromTree();
}

void PersonEditorView::refreshFromTree()
{
    QuillometViewModel* model = viewModel_.data();
    const GrampsPerson* person = nullptr;
    // Looked up by handle, because the view model's own copy may be older than the tree's record.
    if (model && model->database() && model->editingPerson())
        person = model->database()->person(model->editingPerson()->handle);
    if (!model || !model->database() || !model->editingPerson()) {
        pages_->setCurrentIndex(1);
        return;
    }
    // Selected again on every refresh, which brings the editor back once a person is chosen after
    // the empty state.
    pages_->setCurrentIndex(0);
    // A person missing from the tree shows as last known.
    const GrampsPerson shown = person ? *person : *model->editingPerson();
    replaceContent(header_, EditorWidgets::editorHeader(
                                *model, shown, [this] { state_.confirmDeletion(); }, header_));
    // The three rebuilds use the view model and its database without testing them; the return
    // above ensures that both exist.
    rebuildChildren(shown);
    rebuildParents(shown);
    // Makes new marriage fields, filled from the drafts. Text typed there but not yet applied
    // appears again after a change elsewhere in the tree.
    rebuildSpouses(shown);
    refreshFooter();
}

void PersonEditorView::refreshFooter()
{
    QuillometViewModel* model = viewModel_.data();
    // The operation index serves as the count of applied changes, with 0 standing for none or for
    // no view model.
    const int applied = model ? model->operationIndex() : 0;
    const bool typing = state_.hasUnappliedChanges();
    // From one applied change on, the text and its symbol turn orange; typing alone does not
    // change the colour.
    const QColor tint =
        applied < 1 ? PanelStyle::color(CanvasColor::secondary, *this) : PanelStyle::color(CanvasColor::orange, *this);
    status_->setText(qtext(EditorTexts::saveStatus(applied)));
    PanelStyle::setTextColor(*status_, tint);
    statusSymbol_->setPixmap(
        PanelStyle::symbol(applied < 1 ? "checkmark.circle" : "exclamationmark.circle", 12, tint, *this));
    // With typing and no applied change, all three buttons are enabled. With two applied changes
    // and no typing, Save alone is. With neither, none is.
    reset_->setEnabled(typing);
    apply_->setEnabled(typing);
    save_->setEnabled(applied >= 1 || typing);
}

void PersonEditorView::rebuildChildren(const GrampsPerson& person)
{
    QuillometViewModel& model = *viewModel_;
    const std::vector<const GrampsPerson*> children = model.database()->children(person);
    // The new column is completed aside and swapped in at the end by replaceContent, so the old
    // one stays until its successor is ready.
    auto* column = new QWidget(childrenColumn_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(EditorWidgets::columnHeader(QStringLiteral("Children"), "arrow.turn.right.down",
                                                  static_cast<int>(children.size()), column));
    layout->addWidget(PanelStyle::divider(column));
    auto* list = new QWidget(column);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(6);
    if (children.empty())
        rows->addWidget(EditorWidgets::columnPlaceholder(QStringLiteral("No children recorded."), list));
    for (const GrampsPerson* child : children) {
        // The pointers lead into the database, which may have changed by the time a row is
        // clicked. The functions below therefore keep a copy of the child.
        const GrampsPerson relative = *child;
        rows->addWidget(EditorWidgets::relativeRow(
            model, relative, {}, QStringLiteral("Detach from this parent"),
            [this, relative] { state_.requestNavigation(relative); },
            [this, relative] {
                // The family is looked up on the click and not while building, so it reflects the
                // tree at that moment; a child without one is left alone.
                if (const std::optional<GrampsFamily> family = viewModel_->childFamily(relative))
                    viewModel_->removeChild(relative, *family);
            },
            list));
    }
    // Takes up the spare height, so that a few rows gather at the top instead of spreading out.
    rows->addStretch(1);
    layout->addWidget(scrollArea(list, column), 1);
    layout->addWidget(PanelStyle::divider(column));
    // Placed outside the scroll area, so the buttons remain visible however long the list of
    // children is.
    layout->addWidget(EditorWidgets::addRelativeButtons(
        QStringLiteral("child"), [this] { openPicker(RelationshipSlot::child); },
        [this] { openNewPerson(RelationshipSlot::child); }, column));
    replaceContent(childrenColumn_, column);
}

void PersonEditorView::rebuildParents(const GrampsPerson& person)
{
    QuillometViewModel& model = *viewModel_;
    // Either parent may be null; the count in the header and the blocks below each allow for that.
    const GrampsDatabase::Parents parents = model.database()->parents(person);
    auto* column = new QWidget(parentsColumn_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A known father without a mother gives 1 + 0 = 1.
    layout->addWidget(EditorWidgets::columnHeader(QStringLiteral("Parents"), "arrow.turn.right.up",
                                                  (parents.father ? 1 : 0) + (parents.mother ? 1 : 0), column));
    layout->addWidget(PanelStyle::divider(column));
    auto* list = new QWidget(column);
    auto* blocks = new QVBoxLayout(list);
    blocks->setContentsMargins(10, 10, 10, 10);
    blocks->setSpacing(8);
    // The parameter refers to a local variable of refreshFromTree, which is gone when the minus
    // button is clicked. The function for that click captures this copy instead.
    const GrampsPerson edited = person;
    // Both slots get a block whether filled or not, in this order. The slot is captured by value,
    // so each button opens its sheet for its own parent.
    for (RelationshipSlot slot : {RelationshipSlot::father, RelationshipSlot::mother}) {
        const GrampsPerson* occupant = slot == RelationshipSlot::father ? parents.father : parents.mother;
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        block->addWidget(PanelStyle::label(QString::fromUtf8(title(slot)).toUpper(),
                                           PanelStyle::systemFont(9, QFont::Bold),
                                           PanelStyle::color(CanvasColor::secondary, *list)));
        // A filled slot offers no link or new button, so a parent has to be removed here before
        // another can be chosen for that slot.
        if (occupant) {
            const GrampsPerson parent = *occupant;
            block->addWidget(EditorWidgets::relativeRow(
                model, parent, {}, QStringLiteral("Remove this parent link"),
                [this, parent] { state_.requestNavigation(parent); },
                [this, parent, edited] { viewModel_->removeParent(parent, edited); }, list));
        } else {
            auto* buttons = new QHBoxLayout;
            buttons->setContentsMargins(0, 2, 0, 2);
            buttons->setSpacing(6);
            // The names follow the pattern of addRelativeButtons, the slot's raw value followed by
            // ".link" or ".new", although the buttons are made by hand here.
            const QString prefix = QString::fromUtf8(rawValue(slot));
            auto* link = new QPushButton(QStringLiteral("Link..."), list);
            link->setObjectName(prefix + QStringLiteral(".link"));
            auto* create = new QPushButton(QStringLiteral("New..."), list);
            create->setObjectName(prefix + QStringLiteral(".new"));
            connect(link, &QPushButton::clicked, this, [this, slot] { openPicker(slot); });
            connect(create, &QPushButton::clicked, this, [this, slot] { openNewPerson(slot); });
            buttons->addWidget(link);
            buttons->addWidget(create);
            buttons->addStretch(1);
            block->addLayout(buttons);
        }
        blocks->addLayout(block);
    }
    blocks->addStretch(1);
    layout->addWidget(scrollArea(list, column), 1);
    replaceContent(parentsColumn_, column);
}

void PersonEditorView::rebuildSpouses(const GrampsPerson& person)
{
    QuillometViewModel& model = *viewModel_;
    auto* box = new QWidget(spousesList_);
    auto* entries = new QVBoxLayout(box);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(10);
    const std::vector<GrampsDatabase::Spouse> spouses = model.database()->spouses(person);
    if (spouses.empty()) {
        QLabel* none = PanelStyle::label(QStringLiteral("No spouse recorded."), PanelStyle::font(TextStyle::caption),
                                         PanelStyle::color(CanvasColor::secondary, *box, 0.75));
        entries->addWidget(none);
    }
    for (const GrampsDatabase::Spouse& entry : spouses) {
        // Copies again, for the functions that run on a later click. The family goes along because
        // removing the spouse needs to know which couple is meant.
        const GrampsPerson spouse = *entry.spouse;
        const GrampsFamily family = *entry.family;
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->setContentsMargins(0, 0, 0, 2);
        block->addWidget(EditorWidgets::relativeRow(
            model, spouse, family.relationship.value_or(std::string()), QStringLiteral("Separate this couple"),
            [this, spouse] { state_.requestNavigation(spouse); },
            [this, spouse, family] { viewModel_->removeSpouse(spouse, family); }, box));
        auto* married = new DateField(QStringLiteral("Married"), box);
        married->lineEdit()->setObjectName(QStringLiteral("married.") + qtext(family.id));
        // Taken from the draft and not from the family's record, so unapplied typing is shown
        // after a rebuild. A family without a draft shows an empty field.
        married->setText(qtext(state_.marriageText(family.handle, PersonEditorState::MarriageField::date)));
        auto* place = new LabelledField(QStringLiteral("Place"), box);
        place->lineEdit()->setObjectName(QStringLiteral("marriagePlace.") + qtext(family.id));
        place->setText(qtext(state_.marriageText(family.handle, PersonEditorState::MarriageField::place)));
        // Date and place differ only in the draft field they write to, so one loop connects both.
        for (auto [field, which] : {std::pair<LabelledField*, PersonEditorState::MarriageField>{
                                        married, PersonEditorState::MarriageField::date},
                                    {place, PersonEditorState::MarriageField::place}}) {
            // The handle is captured rather than a pointer to the draft, because applying or
            // reloading replaces the list of drafts while this field may still exist.
            connect(field, &LabelledField::edited, this, [this, handle = family.handle, which](const QString& typed) {
                state_.setMarriageText(handle, which, typed.toStdString());
                refreshFooter();
            });
            connect(field->lineEdit(), &QLineEdit::returnPressed, this, &PersonEditorView::apply);
        }
        block->addWidget(married);
        block->addWidget(place);
        entries->addLayout(block);
    }
    replaceContent(spousesList_, box);
}

// --- Actions --------------------------------------------------------------------------------

void PersonEditorView::apply()
{
    // Return in an unchanged field ends here, without touching the tree or rebuilding the columns.
    if (!state_.hasUnappliedChanges())
        return;
    state_.applyEverything();
    // Applying has reloaded the drafts, so the texts may now differ from what was typed. The
    // person's fields are refilled first, then the refresh remakes the marriage fields and the
    // footer.
    showDraft();
    refreshFromTree();
}

void PersonEditorView::saveToFile()
{
    // There is no early return as in apply, since changes applied earlier must be written even
    // without new typing. Applying comes before saving so that the typing goes into the same save.
    state_.applyEverything();
    showDraft();
    if (viewModel_)
        viewModel_->savePendingEdits();  // a failure reaches the document's "Error" alert
    refreshFromTree();
}

void PersonEditorView::resetFields()
{
    // The drafts are reset first; the two calls after it carry them back into the person's fields
    // and the marriage fields, and the footer then disables Reset and Apply.
    state_.resetFields();
    showDraft();
    refreshFromTree();
}

void PersonEditorView::openPicker(RelationshipSlot slot)
{
    // The slot doubles as the sign that a picker is open, so a second request is ignored until the
    // first sheet has ended.
    if (!viewModel_ || state_.pickerSlot)
        return;
    state_.pickerSlot = slot;
    auto* sheet = new PersonPickerSheet(*viewModel_, slot, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes for every way the dialog ends, so cancelling frees the slot as well.
    connect(sheet, &QDialog::finished, this, [this] { state_.pickerSlot.reset(); });
    connect(sheet, &PersonPickerSheet::chosen, this, [this, slot](const GrampsPerson& person) {
        // Cleared before linking, so the picker no longer counts as open while the tree changes
        // and the columns are rebuilt.
        state_.pickerSlot.reset();
        state_.link(person, slot);
    });
    // Returns at once and leaves the sheet modal to its window. The choice arrives later through
    // the signals, which is why they are connected beforehand.
    sheet->open();
}

void PersonEditorView::openNewPerson(RelationshipSlot slot)
{
    // Tested apart from the picker's slot, as each kind of sheet has its own.
    if (!viewModel_ || state_.newPersonSlot)
        return;
    state_.newPersonSlot = slot;
    // The sheet gets the slot but no view model; it hands back names and gender, and the state
    // creates the person.
    auto* sheet = new NewPersonSheet(slot, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { state_.newPersonSlot.reset(); });
    connect(sheet, &NewPersonSheet::createRequested, this,
            [this, slot](const std::string& first, const std::string& last, Gender gender) {
                // Cleared first, because createRelative may stop at the question about unapplied
                // typing before it opens the new person.
                state_.newPersonSlot.reset();
                state_.createRelative(slot, first, last, gender);
            });
    sheet->open();
}

void PersonEditorView::keyPressEvent(QKeyEvent* event)
{
    // Escape reaches the view when no field takes it: the window's close, with its question.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Returning without the base class keeps the event accepted, so Escape does not travel on
        // to the parent widget.
        if (onClose_)
            onClose_();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PersonEditorView::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+S inside the editor saves through the footer's button, which applies the typing
    // first; the program's own save command would leave it behind.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        // The cast is valid because both event types tested above are delivered as QKeyEvent.
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sits on the application and sees the events of all its objects, so the target
        // is checked. isAncestorOf stops at window borders, which leaves Ctrl+S in an open sheet
        // alone.
        if (key->matches(QKeySequence::Save) && widget && (widget == this || isAncestorOf(widget))) {
            // Accepting the ShortcutOverride tells Qt to deliver the keys as an ordinary press
            // instead of triggering a matching shortcut.
            event->accept();
            // The override and the press both pass through here, and saving on the press alone
            // keeps it to one save. With Save disabled, the keys are still consumed but nothing is
            // written.
            if (event->type() == QEvent::KeyPress && save_->isEnabled())
                saveToFile();
            // Ends the handling here, so the focused field does not receive the keys either.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
