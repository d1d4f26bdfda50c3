#pragma once
// The application around the document windows: the first window at launch, a window per file
// handed over by the file manager or a later launch, the shared menu bar with its commands, the
// About panel, and the decision whether the program may quit. One instance per process, made
// by main(); main thread only.
//
// The menus of every window share one set of actions. Document commands (zoom, centring,
// minimap, editing, saving) never touch a view model themselves: they are posted to the active
// document (CommandRouter). Open, Settings, About, Quit, the update check and the sidebar
// toggle act directly. Windows opened at launch run the update controller's launch step and
// present the update sheet while the controller asks for it.
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;
class QMainWindow;
class QMenuBar;
class MainWindow;
class UpdateSheet;

class QuillometApp final : public QObject {
    Q_OBJECT

public:
    explicit QuillometApp(QObject* parent = nullptr);
    ~QuillometApp() override;

    // The window opened at launch: it reopens the last opened file.
    MainWindow* openLaunchWindow();
    // A new document window that loads `path` (and remembers it as the last opened file).
    MainWindow* openWindow(const QString& path);
    // A new window per file, in the order given; with no files, the front window comes forward.
    void openFiles(const QStringList& paths);
    // A later launch named files that do not exist: the front window says so.
    void reportMissingFiles(const QStringList& paths);

    // The Open command: loads the chosen file into the active document, or into a new window
    // when no document window is active.
    void openCommand();
    // Asks every open document, in the order they were opened, whether it may be left; the
    // first refusal cancels the quit. When all agree, running loads are invalidated and the
    // event loop ends. Returns whether the program is quitting.
    bool requestQuit();
    void showAbout();

    // Gives a window the program's menu bar.
    void installMenus(QMainWindow* window);
    // The shared action of a menu item, by its text ("Zoom In", "Quit", …); none if unknown.
    QAction* menuAction(const QString& text) const;

    // The document windows still open, oldest first.
    std::vector<MainWindow*> windows() const;
    // Destroys every remaining window without asking (after the event loop has ended).
    void closeAllWithoutAsking();

private:
    struct MenuItem;
    void buildActions();
    MainWindow* adopt(MainWindow* window);
    // The active document window, else the newest; none when no window is open.
    MainWindow* frontWindow() const;
    void toggleSidebarOfActiveWindow();
    // Follows the update controller: the update item's state and the sheet's presentation.
    void followUpdateController();

    std::vector<QPointer<MainWindow>> windows_;
    std::vector<QAction*> actions_;
    // Windows opened at launch: they host the update sheet.
    std::vector<QPointer<MainWindow>> launchWindows_;
    QPointer<UpdateSheet> updateSheet_;
    bool quitting_ = false;
};
