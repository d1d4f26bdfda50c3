#pragma once
// The program's one settings window. It belongs to no document: it is made on first use,
// closing it only hides it, and showing it again brings back the same window with the page
// that was showing. Its frame is kept between runs. Main thread only.
#include <memory>

#include <QObject>

class QSettings;
class QWidget;
class QuillometSettings;
class SettingsView;
class WindowFrameAutosave;

class SettingsWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* windowTitle = "Quillomet Settings & Preferences";
    static constexpr const char* frameAutosaveName = "QuillometSettingsWindow";
    static constexpr int defaultWidth = 680;
    static constexpr int defaultHeight = 620;

    // The one controller of the process, over the shared settings store.
    static SettingsWindowController& shared();

    // A controller with its window over `settings`; `frameStore` keeps the window frame (none:
    // the user's settings).
    explicit SettingsWindowController(QuillometSettings& settings, std::shared_ptr<QSettings> frameStore = nullptr);
    ~SettingsWindowController() override;

    QWidget* window() const { return window_; }
    SettingsView* view() const { return view_; }

    // Opens the window where it was left (at its own size, centred, the first time) unless it
    // is open already, then brings it to the front and makes it active.
    void show();

private:
    QWidget* window_ = nullptr;
    SettingsView* view_ = nullptr;
    WindowFrameAutosave* frame_ = nullptr;
};
