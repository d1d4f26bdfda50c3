#pragma once
// The person page of the inspector: for one person of the open tree, a header with a gender
// badge, name and identifier; buttons that make the person the tree's focus and open the person
// editor; the completeness box; the life events; the parents, partners, children and siblings,
// each a button that selects that relative; and the person's notes.
//
// The page keeps no state of its own. It is rebuilt from its person and the view model
// whenever the tree, the missing-data marking, the loading state or the open file changes.
// Clicking a relative only changes the selection; whoever shows the page for the selected
// person (the inspector) then shows the relative's page, so the user walks through the family
// without touching the tree.
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "model/Records.hpp"

class QuillometViewModel;

// The "Edit Person..." entries of the person page and the sidebar list. The widgets are given
// the person editor's opener; without one the entry stays disabled.
namespace PersonEditEntry {

// Opens the person editor on a person for a view model.
using Opener = std::function<void(const GrampsPerson& person, QuillometViewModel& viewModel)>;

// Whether the entry is enabled for this view model now.
bool isEnabled(const QuillometViewModel& viewModel, const Opener& opener);
// Why the tree cannot be edited (the view model's reason); none when it can.
std::optional<QString> unavailableReason(const QuillometViewModel& viewModel, const Opener& opener);

}  // namespace PersonEditEntry

// One line of the life events: a glyph, "Birth: <date>" and, with a place, "Place: <place>".
class EventRowView final : public QWidget {
    Q_OBJECT

public:
    EventRowView(const QString& icon, const QString& title, const QString& date, const std::optional<QString>& place,
                 QWidget* parent = nullptr);
};

// One clickable relative: the relation, the name and the life span, on a faint rounded
// background that is all click target.
class RelativeRow final : public QAbstractButton {
    Q_OBJECT

public:
    RelativeRow(const QString& relation, const GrampsPerson& person, std::function<void()> onSelect,
                QWidget* parent = nullptr);

    const QString& relation() const { return relation_; }
    const GrampsPerson& person() const { return person_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString relation_;
    GrampsPerson person_;
    QString name_;
    QString lifeSpan_;
};

class PersonDetailView final : public QScrollArea {
    Q_OBJECT

public:
    PersonDetailView(GrampsPerson person, QuillometViewModel& viewModel, QWidget* parent = nullptr);

    const GrampsPerson& person() const { return person_; }
    // Shows another person (or the same person's newer record).
    void setPerson(GrampsPerson person);
    // Connects "Edit Person..." to the person editor.
    void setPersonEditorOpener(PersonEditEntry::Opener opener);

    QSize sizeHint() const override;

private:
    void rebuild();
    QWidget* buildContent();

    GrampsPerson person_;
    QuillometViewModel& viewModel_;
    PersonEditEntry::Opener editorOpener_;
};
