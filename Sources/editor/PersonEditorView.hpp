#pragma once
// The person editor window's content: a header for the edited person, three columns (the
// person's children, the person's own fields and marriages, the person's parents) and a footer
// with the save status and "Reset Fields", "Apply", "Save to File" and "Close"; with nobody to
// edit, an empty state. Its working state is a PersonEditorState; the widgets show it and the
// view model's tree, and are rebuilt whenever the view model announces a change.
//
// Keys: Return in a field applies, Ctrl+S applies and saves, Escape closes (through the close
// question).
#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "editor/PersonEditorState.hpp"

class DateField;
class LabelledField;
class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QuillometViewModel;

class PersonEditorView final : public QWidget {
    Q_OBJECT

public:
    PersonEditorView(QuillometViewModel& viewModel, std::function<void()> onClose, QWidget* parent = nullptr);
    ~PersonEditorView() override;

    // Makes the program's editor window show this view for every person it opens.
    static void installInEditorWindow();

    PersonEditorState& state() { return state_; }

    // Sheets open for a slot (window-modal over the editor); the sheet clears the slot when it
    // ends and hands its result to the state.
    void openPicker(RelationshipSlot slot);
    void openNewPerson(RelationshipSlot slot);

    // The footer's actions.
    void apply();
    void saveToFile();
    void resetFields();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildEditor();
    QWidget* buildEmptyState();
    QWidget* buildPersonFields();
    // Everything that reads the tree: header, the three lists, spouses, footer.
    void refreshFromTree();
    // The typed fields from the state's drafts.
    void showDraft();
    void refreshFooter();
    void rebuildChildren(const GrampsPerson& person);
    void rebuildParents(const GrampsPerson& person);
    void rebuildSpouses(const GrampsPerson& person);
    void editingPersonChanged();
    void connectField(LabelledField* field, std::string PersonDraft::*member);

    PersonEditorState state_;
    QPointer<QuillometViewModel> viewModel_;
    std::function<void()> onClose_;
    std::string shownHandle_;

    QStackedWidget* pages_ = nullptr;
    QWidget* editorPage_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* childrenColumn_ = nullptr;
    QWidget* parentsColumn_ = nullptr;
    QWidget* spousesList_ = nullptr;

    LabelledField* firstName_ = nullptr;
    LabelledField* surname_ = nullptr;
    QButtonGroup* gender_ = nullptr;
    DateField* birthDate_ = nullptr;
    LabelledField* birthPlace_ = nullptr;
    DateField* deathDate_ = nullptr;
    LabelledField* deathPlace_ = nullptr;
    QPlainTextEdit* note_ = nullptr;

    QLabel* status_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
};
