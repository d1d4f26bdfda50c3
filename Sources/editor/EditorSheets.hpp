#pragma once
// The person editor's two sheets: the relative picker, which lists the people the edit rules
// accept in a slot, narrowed by a search text, and the new-relative sheet, which asks for the
// names and gender of a person to create in a slot. Both are window-modal dialogs over the
// editor that hand their result back through a signal and close first.
#include <memory>
#include <optional>

#include <QDialog>

#include "editor/RelationshipSlot.hpp"
#include "editor/RelativeCandidates.hpp"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QuillometViewModel;

class PersonPickerSheet final : public QDialog {
    Q_OBJECT

public:
    // At most this many rows are listed; the count covers every candidate.
    static constexpr int maximumRows = 300;

    PersonPickerSheet(QuillometViewModel& viewModel, RelationshipSlot slot, QWidget* parent = nullptr);

    RelationshipSlot slot() const { return slot_; }
    // The candidates for the search text now typed, every one of them.
    const std::vector<const GrampsPerson*>& candidates() const { return candidates_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QLabel* countLabel() const { return count_; }
    QLabel* emptyMessage() const { return empty_; }
    // Chooses the listed person in this row, as a click on it does.
    void chooseRow(int row);

signals:
    // Sent after the sheet has closed.
    void chosen(const GrampsPerson& person);

private:
    // A new finder when the tree or the edited person changes; then the list.
    void rebuildFinder();
    void refresh();

    QuillometViewModel& viewModel_;
    RelationshipSlot slot_;
    std::unique_ptr<RelativeCandidateFinder> finder_;
    std::vector<const GrampsPerson*> candidates_;
    QLineEdit* search_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* count_ = nullptr;
};

class NewPersonSheet final : public QDialog {
    Q_OBJECT

public:
    NewPersonSheet(RelationshipSlot slot, QWidget* parent = nullptr);

    RelationshipSlot slot() const { return slot_; }
    QLineEdit* firstNameField() const;
    QLineEdit* surnameField() const;
    Gender gender() const;
    void setGender(Gender gender);
    QPushButton* createButton() const { return create_; }

signals:
    // Sent after the sheet has closed, with the names exactly as typed.
    void createRequested(const std::string& firstName, const std::string& surname, Gender gender);

private:
    void refreshCreate();

    RelationshipSlot slot_;
    class LabelledField* firstName_ = nullptr;
    class LabelledField* surname_ = nullptr;
    QButtonGroup* gender_ = nullptr;
    QPushButton* create_ = nullptr;
};

// The captioned, segmented gender choice of the editor and the new-relative sheet: "Gender",
// then "Male ♂", "Female ♀", "Unknown ?"; the group's ids are the Gender values.
QWidget* genderRow(QButtonGroup*& group, QWidget* parent);
