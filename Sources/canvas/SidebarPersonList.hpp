#pragma once
// The sidebar, the left pane of a document window: a search field with the person count and
// the gender and sort menus, the list of the tree's people, and the file drop zone.
//
// The sidebar filters and sorts nothing itself: its controls write the view model's search
// text, gender filter and sort order, and it lists the view model's filtered people. A click
// selects a person, a double click makes the person the tree's focus, and a row's context menu
// offers focus, inspection and editing. The list follows the view model's selection but can
// never clear it: deselecting a row leaves the selected person as it was.
#include <QWidget>

#include "canvas/PersonDetailPanel.hpp"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;
class PersonListModel;
class SidebarFileDropZone;
class QuillometViewModel;

class SidebarView final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* searchPlaceholder = "Search name, birth year, place...";

    explicit SidebarView(QuillometViewModel& viewModel, QWidget* parent = nullptr);

    // Connects "Edit Person..." to the person editor.
    void setPersonEditorOpener(PersonEditEntry::Opener opener);

    QListView* listView() const { return list_; }
    PersonListModel* listModel() const { return model_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* countLabel() const { return count_; }
    SidebarFileDropZone* dropZone() const { return dropZone_; }
    // Whether the list is shown (a tree with people is open) rather than the empty state.
    bool isShowingList() const;

    // The context menu of a row, as a right click shows it; the caller owns it.
    QMenu* createContextMenu(int row, QWidget* parent = nullptr);

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();

    void refreshCount();
    void refreshPage();
    void refreshSearchField();
    void refreshMenus();
    // Shows the view model's selection in the list.
    void showSelection();
    // The list's own selection changed (a click, the keyboard, or a deselection).
    void listSelectionChanged();

    QuillometViewModel& viewModel_;
    PersonEditEntry::Opener editorOpener_;
    PersonListModel* model_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* clearSearch_ = nullptr;
    QLabel* count_ = nullptr;
    QToolButton* genderMenu_ = nullptr;
    QToolButton* sortMenu_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QListView* list_ = nullptr;
    SidebarFileDropZone* dropZone_ = nullptr;
    bool showingSelection_ = false;
};
