#pragma once
// Helpers of the shell tests: a prompter that answers from a script instead of showing
// dialogs, an edit log whose unsaved edits and save outcome each test sets per document, and
// document windows over throw-away settings.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QStandardPaths>

#include "app/DocumentEditActions.hpp"
#include "app/DocumentWindows.hpp"
#include "app/MainWindow.hpp"
#include "app/ModalPrompter.hpp"
#include "state/ViewModelTestSupport.hpp"

// Nothing the shell writes through the user's own settings (the editor's window frame) may
// land in the real configuration.
inline const bool appTestsUseTestPaths = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

// Answers alerts with the scripted button texts, in order; an alert with no answer left gets
// its first button. Every alert is recorded.
class ScriptedPrompter final : public ModalPrompter {
public:
    std::vector<ModalAlert> alerts;
    std::deque<QString> answers;
    std::deque<std::optional<QString>> chosenFiles;
    int fileChoices = 0;

    int ask(QWidget*, const ModalAlert& alert) override
    {
        alerts.push_back(alert);
        QString answer = alert.buttons.empty() ? QString() : alert.buttons.front();
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
            if (alert.buttons[i] == answer)
                return static_cast<int>(i);
        }
        return -1;
    }

    std::optional<QString> chooseFile(QWidget*, const FileChoice&) override
    {
        ++fileChoices;
        std::optional<QString> file;
        if (!chosenFiles.empty()) {
            file.swap(chosenFiles.front());
            chosenFiles.pop_front();
        }
        return file;
    }

    // Answers for the save dialog, in order; none left: cancelled.
    std::deque<std::optional<QString>> savePaths;
    std::vector<SaveChoice> saveChoices;
    // Runs while the save dialog is open (what the user does meanwhile).
    std::function<void()> whileSaveDialogOpen;

    std::optional<QString> chooseSaveFile(QWidget*, const SaveChoice& choice) override
    {
        saveChoices.push_back(choice);
        if (whileSaveDialogOpen)
            whileSaveDialogOpen();
        if (savePaths.empty())
            return std::nullopt;
        std::optional<QString> path;
        path.swap(savePaths.front());
        savePaths.pop_front();
        return path;
    }

    std::vector<QString> messages() const
    {
        std::vector<QString> result;
        for (const ModalAlert& alert : alerts)
            result.push_back(alert.message);
        return result;
    }
};

// Installs a scripted prompter for the lifetime of the scope.
class PrompterScope {
public:
    PrompterScope() : prompter_(std::make_shared<ScriptedPrompter>()), previous_(ModalPrompter::install(prompter_)) {}
    ~PrompterScope() { ModalPrompter::install(previous_); }
    ScriptedPrompter& operator*() const { return *prompter_; }
    ScriptedPrompter* operator->() const { return prompter_.get(); }

private:
    std::shared_ptr<ScriptedPrompter> prompter_;
    std::shared_ptr<ModalPrompter> previous_;
};

// An edit log whose state each test sets per view model, and which records what was asked of
// it. Installed for the lifetime of the scope.
class FakeEditActions {
public:
    struct Document {
        int applied = 0;
        int total = 0;
        std::optional<QString> undoTitle;
        std::optional<QString> redoTitle;
        // The error a save fails with; none: saving succeeds and clears the edits.
        std::optional<QString> saveError;
    };

    FakeEditActions()
    {
        DocumentEditActions actions;
        actions.appliedCount = [this](const QuillometViewModel& m) { return state(&m).applied; };
        actions.totalCount = [this](const QuillometViewModel& m) { return state(&m).total; };
        actions.undoTitle = [this](const QuillometViewModel& m) { return state(&m).undoTitle; };
        actions.redoTitle = [this](const QuillometViewModel& m) { return state(&m).redoTitle; };
        actions.save = [this](QuillometViewModel& m) {
            calls.push_back({"save", &m});
            Document& d = documents[&m];
            if (d.saveError) {
                m.setErrorMessage(d.saveError);
                return false;
            }
            d.applied = d.total = 0;
            return true;
        };
        actions.discard = [this](QuillometViewModel& m) {
            calls.push_back({"discard", &m});
            documents[&m] = {};
        };
        actions.undo = [this](QuillometViewModel& m) { calls.push_back({"undo", &m}); };
        actions.redo = [this](QuillometViewModel& m) { calls.push_back({"redo", &m}); };
        previous_ = DocumentEditActions::install(std::move(actions));
    }
    ~FakeEditActions() { DocumentEditActions::install(previous_); }

    Document& operator[](const QuillometViewModel* model) { return documents[model]; }

    struct Call {
        std::string what;
        const QuillometViewModel* model;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::map<const QuillometViewModel*, Document> documents;

private:
    Document state(const QuillometViewModel* m) const
    {
        auto it = documents.find(m);
        return it == documents.end() ? Document{} : it->second;
    }
    DocumentEditActions previous_;
};

// A small editable-looking tree: three generations of four people.
inline DatabasePtr smallTree(std::string title = "Test Family")
{
    using namespace TestTrees;
    return tree({{.handle = "h1",
                  .id = "I1",
                  .firstName = "Ada",
                  .surname = "Stone",
                  .gender = Gender::female,
                  .birthDate = year(1900)},
                 {.handle = "h2",
                  .id = "I2",
                  .firstName = "Ben",
                  .surname = "Stone",
                  .gender = Gender::male,
                  .birthDate = year(1898)},
                 {.handle = "h3",
                  .id = "I3",
                  .firstName = "Cleo",
                  .surname = "Stone",
                  .gender = Gender::female,
                  .birthDate = year(1925)},
                 {.handle = "h4",
                  .id = "I4",
                  .firstName = "Dan",
                  .surname = "Stone",
                  .gender = Gender::male,
                  .birthDate = year(1950)}},
                {{"f1", "h2", "h1", {"h3"}}, {"f2", std::nullopt, "h3", {"h4"}}}, "h4", std::move(title));
}

// A document window over throw-away settings; the window deletes itself when closed.
inline MainWindow* makeWindow(TemporarySettings& settings, DatabasePtr database = nullptr,
                              QuillometViewModelServices services = {})
{
    if (!services.settings) {
        QuillometViewModelServices defaults = settings.services();
        defaults.importer = services.importer;
        services = std::move(defaults);
    }
    auto* window =
        new MainWindow(DocumentWindows::makeViewModel(false, std::move(services)), MainWindow::Origin::openedForFile);
    if (database)
        window->viewModel().setDatabase(std::move(database));
    return window;
}
