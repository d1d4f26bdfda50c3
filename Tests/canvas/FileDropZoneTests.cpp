// The sidebar's file drop zone: which drags it takes, its highlight, the hand-over of the first
// dropped file to the loader on a later turn of the event loop, and its status corner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include "PersonDetailPanelTestSupport.hpp"
#include "canvas/FileDropZone.hpp"

using namespace TestTrees;

namespace {

// Given in the widget's own coordinates, which is what an event sent straight to that widget
// carries.
QPoint middle(const QWidget& widget)
{
    return widget.rect().center();
}

// Delivers the event synchronously and reports whether the widget took it. The event keeps only a
// pointer to the data, so the caller's object must outlive this call.
bool sendDragEnter(QWidget& target, const QMimeData& data)
{
    QDragEnterEvent event(middle(target), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    // Cleared first, so that a true result can come only from the handling of the event.
    event.setAccepted(false);
    QApplication::sendEvent(&target, &event);
    return event.isAccepted();
}

// Can be sent without a preceding drag enter, which lets a test check the drop's own decision
// separately.
bool sendDrop(QWidget& target, const QMimeData& data)
{
    QDropEvent event(middle(target), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(&target, &event);
    return event.isAccepted();
}

void sendDragLeave(QWidget& target)
{
    QDragLeaveEvent event;
    QApplication::sendEvent(&target, &event);
}

DatabasePtr smallTree()
{
    return tree({{"h1", "I1", "Anna", "Lind"}});
}

}  // namespace

TEST(SidebarFileDropZone, TakesAndHighlightsOnlyDragsOfLocalFiles)
{
    // The zone works on the window's model, so the window is declared first: locals are destroyed
    // in reverse order and the model then outlives the zone.
    PanelTests::Window window;
    SidebarFileDropZone zone(*window.model);

    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"a file", [](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(QStringLiteral("/t/tree.ged"))}); }, true},
        {"a file URL as text", [](QMimeData& m) { m.setText(QStringLiteral("file:///t/tree.ged\n")); }, true},
        {"plain text", [](QMimeData& m) { m.setText(QStringLiteral("Anna Lind")); }, false},
        {"a web address", [](QMimeData& m) { m.setUrls({QUrl(QStringLiteral("https://example.org/t.ged"))}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(sendDragEnter(zone, data), c.accepted);
        EXPECT_EQ(zone.isTargeted(), c.accepted);
        // Sent after refused drags too. The highlight must be off afterwards in either case, which
        // also gives the next row a clean start.
        sendDragLeave(zone);
        EXPECT_FALSE(zone.isTargeted());
    }
}

TEST(SidebarFileDropZone, HandsTheFirstDroppedFileToTheLoaderLater)
{
    PanelTests::Window window(smallTree());
    SidebarFileDropZone zone(*window.model);
    const QString first = window.temp.writeFile(QStringLiteral("first tree.ged"));
    const QString second = window.temp.writeFile(QStringLiteral("second.ged"));

    QMimeData data;
    // The second file is listed twice, so loading every entry would give three imports where
    // exactly one is expected.
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(second)});
    ASSERT_TRUE(sendDragEnter(zone, data));
    ASSERT_TRUE(zone.isTargeted());
    ASSERT_TRUE(sendDrop(zone, data));
    // The drop itself ends the highlight; no drag leave is sent after it.
    EXPECT_FALSE(zone.isTargeted());
    // Nothing has happened yet: the load is queued, not run inside the drop.
    EXPECT_FALSE(window.model->isLoading());
    EXPECT_TRUE(window.importedNames.empty());

    // Running the event loop lets the queued load start and finish. The space in "first tree.ged"
    // must also survive the trip through a URL and back to a path.
    ASSERT_TRUE(processEventsUntil([&] { return window.model->currentFilePath() == first; }));
    EXPECT_EQ(window.importedNames.size(), 1u);
    // Dropped files are remembered for the next start.
    EXPECT_EQ(window.temp.userDefaults().value(QLatin1String(QuillometViewModel::lastOpenedFileKey)).toString(), first);
}

TEST(SidebarFileDropZone, RefusedDropsLoadNothing)
{
    PanelTests::Window window(smallTree());
    SidebarFileDropZone zone(*window.model);
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("http://example.org/tree.ged"))});
    QMimeData words;
    words.setText(QStringLiteral("tree.ged"));
    // No drag enter comes first, so the drop handler has to refuse by itself and not rely on an
    // earlier refusal.
    for (const QMimeData* data : {&web, &words}) {
        EXPECT_FALSE(sendDrop(zone, *data));
        EXPECT_FALSE(zone.isTargeted());
    }
    // A load wrongly queued by a drop would show only once events run. The second pass gives work
    // posted during the first one a chance to run as well.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.model->isLoading());
    EXPECT_TRUE(window.importedNames.empty());
    // A refused drop is silent: it leaves no error for the user to dismiss.
    EXPECT_FALSE(window.model->errorMessage().has_value());
}

TEST(SidebarFileDropZone, StatusShowsProgressThenTheOpenFile)
{
    PanelTests::Window window(smallTree());
    SidebarFileDropZone zone(*window.model);
    // A tree is present here, but it did not come from a file, so there is no name to show.
    EXPECT_EQ(zone.statusText(), QString());

    // Must be set before loadFile. The gate holds the load midway, so that the loading status can
    // be read without a race.
    window.gated = true;
    const QString path = window.temp.writeFile(QStringLiteral("a rather long family tree file name.gramps"));
    window.model->loadFile(path, false);
    // Waits until the load has really reached the gate; reading the status earlier would depend on
    // thread timing.
    ASSERT_TRUE(window.gate.waitUntilHeld());
    EXPECT_EQ(zone.statusText(), QStringLiteral("loading"));

    window.gate.open();
    ASSERT_TRUE(processEventsUntil([&] { return !window.model->isLoading(); }));
    // The name appears in full, without its directory and without being shortened.
    EXPECT_EQ(zone.statusText(), QStringLiteral("a rather long family tree file name.gramps"));
}
