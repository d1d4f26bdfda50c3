#pragma once
// Shared by the widget tests of the person page, the sidebar list and the drop zone: a view
// model on throw-away settings whose importer hands back a prepared tree, optionally held at
// a gate so a test can look at the window while the file is still loading.
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <thread>

#include "state/ViewModelTestSupport.hpp"

namespace PanelTests {

// Holds imports until opened.
struct Gate {
    std::latch release{1};
    std::atomic<int> waiting{0};
    void hold()
    {
        ++waiting;
        release.wait();
    }
    void open()
    {
        if (!release.try_wait())
            release.count_down();
    }
    bool waitUntilHeld()
    {
        for (int i = 0; i < 500 && waiting.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return waiting.load() > 0;
    }
};

// A view model whose loads import `tree` (whatever the file holds) and record the file names
// they were given. Destroy order: the view model goes first, then the gate it may wait on.
class Window {
public:
    explicit Window(DatabasePtr tree = nullptr) : tree_(std::move(tree))
    {
        model = std::make_unique<QuillometViewModel>(false,
                                                     temp.services([this](std::string_view, std::string_view filename) {
                                                         importedNames.push_back(std::string(filename));
                                                         if (gated)
                                                             gate.hold();
                                                         return tree_;
                                                     }));
    }
    ~Window()
    {
        gate.open();
        QuillometViewModel::waitForBackgroundLoads(5000);
        model.reset();
    }

    void setTree(DatabasePtr tree) { tree_ = std::move(tree); }

    // Loads a file holding the prepared tree and waits for it to be shown.
    bool loadFile(const QString& name = QStringLiteral("tree.gramps"))
    {
        const QString path = temp.writeFile(name);
        model->loadFile(path, false);
        return processEventsUntil([&] { return !model->isLoading() && model->currentFilePath() == path; });
    }

    TemporarySettings temp;
    Gate gate;
    bool gated = false;
    std::vector<std::string> importedNames;  // written on the worker thread, read after waits
    std::unique_ptr<QuillometViewModel> model;

private:
    DatabasePtr tree_;
};

}  // namespace PanelTests
