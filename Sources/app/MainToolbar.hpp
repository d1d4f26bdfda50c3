#pragma once
// The toolbar of a document window: history navigation and centring at the leading edge, the
// layout-mode picker in the middle, and at the trailing edge the missing-data and generations
// menus, editing, undo, redo, saving, the minimap, opening a file and the inspector. It acts
// only on its window's view model, and everything it shows is recomputed from that view model
// (ToolbarModel) whenever one of the properties it reads changes.
#include <functional>
#include <map>

#include <QPointer>
#include <QToolBar>

#include "app/ToolbarModel.hpp"
#include "state/TreeLayout.hpp"

class QAction;
class QMenu;
class QToolButton;
class QuillometViewModel;

class MainToolbar final : public QToolBar {
    Q_OBJECT

public:
    struct Actions {
        // Opens the person editor on the selected person.
        std::function<void()> openEditor;
        // Shows the window's file chooser.
        std::function<void()> openFile;
    };

    MainToolbar(QuillometViewModel& viewModel, Actions actions, QWidget* parent = nullptr);

    // Recomputes and shows the state; runs by itself on every relevant change.
    void refresh();
    const ToolbarModel::State& state() const { return state_; }

    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QAction* centerAction() const { return center_; }
    QAction* editAction() const { return edit_; }
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    QAction* saveAction() const { return save_; }
    QAction* minimapAction() const { return minimap_; }
    QAction* openAction() const { return open_; }
    QAction* websiteAction() const { return website_; }
    QAction* printAction() const { return print_; }
    QAction* pdfAction() const { return pdf_; }
    QAction* inspectorAction() const { return inspector_; }
    QAction* settingsAction() const { return settings_; }
    QToolButton* viewModeButton(TreeViewMode mode) const;
    QToolButton* missingDataButton() const { return missingData_; }
    QToolButton* generationsButton() const { return generations_; }
    // The menus are filled each time they are about to show.
    QMenu* missingDataMenu() const { return missingDataMenu_; }
    QMenu* generationsMenu() const { return generationsMenu_; }

private:
    QAction* addButton(const char* name, std::function<void()> onTrigger);
    QWidget* buildViewModePicker();
    void fillMissingDataMenu();
    void fillGenerationsMenu();
    void apply(QAction* action, const ToolbarModel::Item& item);

    QuillometViewModel& viewModel_;
    Actions actions_;
    ToolbarModel::State state_;

    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* center_ = nullptr;
    QAction* edit_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* save_ = nullptr;
    QAction* minimap_ = nullptr;
    QAction* open_ = nullptr;
    QAction* website_ = nullptr;
    QAction* print_ = nullptr;
    QAction* pdf_ = nullptr;
    QAction* inspector_ = nullptr;
    QAction* settings_ = nullptr;
    std::map<TreeViewMode, QToolButton*> modeButtons_;
    QToolButton* missingData_ = nullptr;
    QToolButton* generations_ = nullptr;
    QMenu* missingDataMenu_ = nullptr;
    QMenu* generationsMenu_ = nullptr;
};
