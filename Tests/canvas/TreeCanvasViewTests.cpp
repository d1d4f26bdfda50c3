// The tree canvas as a widget: scroll-wheel input, the zoom-to-fit command, clicks and
// double clicks on cards, the card's context menu, the floating controls, and screenshots
// of a real tree in every view mode.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "canvas/CanvasStyle.hpp"
#include "canvas/TreeCanvasView.hpp"
#include "canvas/TreeMinimapView.hpp"
#include "state/ViewModelTestSupport.hpp"

namespace {

using TestTrees::PersonSpec;

// Three generations: Carl's parents Frans and Maria, Frans's father Gustav.
DatabasePtr threeGenerations()
{
    // Family _f1 joins Frans and Maria to their child Carl; _f2 has Gustav as its only parent and
    // Frans as child. The last argument makes Carl the person in focus when the tree is set. The
    // four people are the "4 cards" the minimap test expects.
    return TestTrees::tree(
        {
            {.handle = "_c",
             .id = "I1",
             .firstName = "Carl",
             .surname = "Berg",
             .gender = Gender::male,
             .birthDate = TestTrees::year(1950)},
            {.handle = "_f",
             .id = "I2",
             .firstName = "Frans",
             .surname = "Berg",
             .gender = Gender::male,
             .birthDate = TestTrees::year(1920)},
            {.handle = "_m",
             .id = "I3",
             .firstName = "Maria",
             .surname = "Holm",
             .gender = Gender::female,
             .birthDate = TestTrees::year(1925)},
            {"_g", "I4", "Gustav", "Berg", Gender::male},
        },
        {{"_f1", "_f", "_m", {"_c"}}, {"_f2", "_g", std::nullopt, {"_f"}}}, "_c");
}

void send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt reports in buttons() what is held after the event, so a release of the only pressed
    // button carries none, while a press or double click carries the button itself.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    // sendEvent() delivers at once and returns after the handler has run, so a test can check the
    // result of each step without running the event loop.
    QApplication::sendEvent(&widget, &event);
}

bool wheel(QWidget& widget, QPointF at, QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(at, widget.mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    // Cleared before sending, so that a true result can only come from a handler that accepted the
    // event during delivery.
    event.setAccepted(false);
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

int nodeIndex(const QuillometViewModel& model, const std::string& handle)
{
    // The returned index is what cardRect(), nodeAt() and cardView() use. It holds only for the
    // current layout: after a change of focus, tree or view mode it has to be looked up again. A
    // handle without a card gives -1.
    const auto& nodes = model.layoutResult().nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].person.handle == handle)
            return static_cast<int>(i);
    }
    return -1;
}

QString exampleFile()
{
    return QStringLiteral(QUILLOMET_TESTDATA "/gramps/example.gramps");
}

bool loadInto(QuillometViewModel& model, const QString& path)
{
    model.loadFile(path, false);
    // Both conditions are needed. When a tree is already open, database() alone could still be the
    // old one while the new file loads, and a finished load without a database is a failure, which
    // ends in false.
    return processEventsUntil([&] { return !model.isLoading() && model.database(); });
}

class TreeCanvasViewTest : public ::testing::Test {
protected:
    // Declared before the model because the model is built from its services. Members are
    // destroyed in reverse order, so the settings also outlive the model.
    TemporarySettings settings;
    QuillometViewModel model{false, settings.services()};
};

TEST_F(TreeCanvasViewTest, WheelEventsPanOrZoomAboutThePointerAndAreNeverPassedOn)
{
    model.setDatabase(threeGenerations());
    TreeCanvasView canvas(&model);
    canvas.resize(900, 600);
    // The number of lines per notch is a setting of the desktop, so it is read here instead of
    // assumed. With 3 lines, one notch down (-120) must pan by -30.
    const double lines = QApplication::wheelScrollLines();

    struct Case {
        std::string name;
        QPoint pixels;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        LayoutSize expectedPanShift;  // without the zoom modifier
        double expectedZoom;
    };
    // An angle of 120 is one notch, so 240 pans twice as far. Where a pixel delta is given, it is
    // used in place of the angle: {5, -12} pans by just that. With Ctrl, a pixel delta of 10 gives
    // 1.002 to the power of 30, about 1.06, instead of the fixed 1.12 of a notch.
    const std::vector<Case> cases = {
        {"a wheel notch down pans by ten points per line", {}, {0, -120}, Qt::NoModifier, {0, -10 * lines}, 1.0},
        {"a sideways notch pans sideways", {}, {120, 0}, Qt::NoModifier, {10 * lines, 0}, 1.0},
        {"trackpad deltas pan by themselves", {5, -12}, {10, -24}, Qt::NoModifier, {5, -12}, 1.0},
        {"Shift alone still pans", {}, {0, 240}, Qt::ShiftModifier, {0, 20 * lines}, 1.0},
        {"Ctrl and a notch up zooms in", {}, {0, 120}, Qt::ControlModifier, {}, 1.12},
        {"other modifiers beside Ctrl do not matter", {}, {0, -120}, Qt::ControlModifier | Qt::ShiftModifier, {}, 0.89},
        {"Ctrl and a trackpad delta zoom smoothly", {0, 10}, {0, 20}, Qt::ControlModifier, {}, std::pow(1.002, 30.0)},
        {"Ctrl and a trackpad delta of zero do nothing", {4, 0}, {8, 0}, Qt::ControlModifier, {}, 1.0},
    };
    // Away from the canvas's centre, which is at (450, 300). At the centre, zooming about the
    // pointer and zooming about the middle would look the same.
    const QPointF pointer(700, 150);
    for (const Case& c : cases) {
        model.setZoomScale(1.0);
        // Starts from a pan that is not zero, so that a handler which replaced the pan instead of
        // adding to it would be noticed.
        model.setPanOffset({30, -20});
        const CanvasGeometry::Viewport before = canvas.viewport();
        // Remembers the tree point under the pointer before the zoom. Mapping it back with the new
        // viewport must land on the pointer again, which checks zoom and pan together without
        // repeating the canvas's formula.
        const LayoutPoint underPointer = CanvasGeometry::toTree(before, {pointer.x(), pointer.y()});

        EXPECT_TRUE(wheel(canvas, pointer, c.pixels, c.angle, c.modifiers)) << c.name << ": the canvas keeps the event";

        EXPECT_NEAR(model.zoomScale(), c.expectedZoom, 1e-9) << c.name;
        // With Ctrl the pan has to change to keep the point in place, so only the mapped point is
        // compared; without it the shift is known and is compared directly.
        if (c.modifiers.testFlag(Qt::ControlModifier)) {
            const LayoutPoint shown = CanvasGeometry::toCanvas(canvas.viewport(), underPointer);
            EXPECT_NEAR(shown.x, pointer.x(), 1e-6) << c.name << ": the point under the pointer stays";
            EXPECT_NEAR(shown.y, pointer.y(), 1e-6) << c.name;
        } else {
            EXPECT_NEAR(model.panOffset().width, 30 + c.expectedPanShift.width, 1e-9) << c.name;
            EXPECT_NEAR(model.panOffset().height, -20 + c.expectedPanShift.height, 1e-9) << c.name;
        }
    }

    // At the maximum another notch changes neither zoom nor pan.
    model.setZoomScale(3.0);
    // A step of 1.12 would give 3.36 and is held at 3.0. If the pan were corrected for 3.36, the
    // tree would creep away with each further notch, so the pan must stay exactly as it was.
    model.setPanOffset({12, 34});
    wheel(canvas, pointer, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(model.zoomScale(), 3.0);
    EXPECT_EQ(model.panOffset(), (LayoutSize{12, 34}));
}

TEST_F(TreeCanvasViewTest, AZoomToFitRequestForAnotherViewModelIsIgnored)
{
    model.setDatabase(threeGenerations());
    // Has its own zoom, pan and tree and shares only the settings services, so the two models can
    // be told apart by their zoom after the request.
    QuillometViewModel other(false, settings.services());
    other.setDatabase(threeGenerations());
    TreeCanvasView canvas(&model);
    canvas.resize(400, 300);

    model.setZoomScale(1.7);
    model.setPanOffset({30, 40});
    canvas.zoomToFit(&other);
    // A null view model is ignored in the same way as a foreign one.
    canvas.zoomToFit(nullptr);
    EXPECT_EQ(model.zoomScale(), 1.7);
    EXPECT_EQ(model.panOffset(), (LayoutSize{30, 40}));
    EXPECT_EQ(other.zoomScale(), 1.0);

    canvas.zoomToFit(&model);
    const LayoutRect box = model.layoutResult().boundingBox;
    // The tighter side decides, after 60 is taken off each dimension, and the result is kept
    // between 0.2 and 3.0. For a box of 800 by 480 that is min(340 / 800, 240 / 480) = 0.425.
    const double expected = std::clamp(std::min((400 - 60) / box.width, (300 - 60) / box.height), 0.2, 3.0);
    EXPECT_NEAR(model.zoomScale(), expected, 1e-9);
    EXPECT_EQ(model.panOffset(), (LayoutSize{0, 0}));

    // The zoom bar's fit button acts on the canvas's own view model with the canvas's size.
    model.setZoomScale(2.5);
    // Moves zoom and pan away from the fitted values first; otherwise the checks after the click
    // would pass even if the button did nothing.
    model.setPanOffset({5, 5});
    canvas.findChild<QToolButton*>(QStringLiteral("zoomToFitButton"))->click();
    EXPECT_NEAR(model.zoomScale(), expected, 1e-9);
    EXPECT_EQ(model.panOffset(), (LayoutSize{0, 0}));
}

TEST_F(TreeCanvasViewTest, ADoubleClickFocusesWithoutAlsoCountingAsAClick)
{
    model.setDatabase(threeGenerations());
    TreeCanvasView canvas(&model);
    canvas.resize(1400, 900);
    ASSERT_EQ(model.focusPerson()->handle, "_c");

    // Every change of the selection, with the focus at that moment.
    std::vector<std::pair<std::string, std::string>> selections;
    // The handler reads the focus while the signal is being sent, which makes the order of the two
    // changes visible later. The canvas is the context object, so the connection ends with it.
    QObject::connect(&model, &QuillometViewModel::selectedPersonChanged, &canvas, [&] {
        selections.emplace_back(model.selectedPerson() ? model.selectedPerson()->handle : "",
                                model.focusPerson() ? model.focusPerson()->handle : "");
    });
    const std::size_t historyBefore = model.history().size();

    const int frans = nodeIndex(model, "_f");
    ASSERT_GE(frans, 0);
    const QPointF onFrans = canvas.cardRect(frans).center();
    // Checks that nodeAt() undoes cardRect() and that no other card lies over this point;
    // otherwise the events below would reach a different person.
    ASSERT_EQ(canvas.nodeAt(onFrans), frans);
    // The sequence a desktop delivers for a double click.
    send(canvas, QEvent::MouseButtonPress, onFrans);
    send(canvas, QEvent::MouseButtonRelease, onFrans);
    send(canvas, QEvent::MouseButtonPress, onFrans);
    send(canvas, QEvent::MouseButtonDblClick, onFrans);
    send(canvas, QEvent::MouseButtonRelease, onFrans);
    // Waits longer than the double-click interval, so that a delayed single click left over from
    // the first press would have fired by now and would show up in selections.
    QTest::qWait(QApplication::doubleClickInterval() + 150);

    EXPECT_EQ(model.focusPerson()->handle, "_f");
    EXPECT_EQ(model.history().size(), historyBefore + 1);
    ASSERT_EQ(selections.size(), 1u) << "the first click of the pair must not select on its own";
    // Frans is already the focus when his selection is announced, so a listener never sees him
    // selected with Carl still in focus.
    EXPECT_EQ(selections[0], (std::pair<std::string, std::string>{"_f", "_f"}));

    // A single click selects, once the double-click interval has passed, and focuses nothing.
    selections.clear();
    // Looked up only now, because the focus has moved to Frans and the layout was made anew for
    // him.
    const int gustav = nodeIndex(model, "_g");
    ASSERT_GE(gustav, 0);
    const QPointF onGustav = canvas.cardRect(gustav).center();
    send(canvas, QEvent::MouseButtonPress, onGustav);
    send(canvas, QEvent::MouseButtonRelease, onGustav);
    // Checked straight after the release, before the event loop runs again.
    EXPECT_TRUE(selections.empty()) << "a click waits to see whether it becomes a double click";
    EXPECT_TRUE(processEventsUntil([&] { return !selections.empty(); }));
    EXPECT_EQ(model.selectedPerson()->handle, "_g");
    EXPECT_EQ(model.focusPerson()->handle, "_f");
    EXPECT_EQ(model.history().size(), historyBefore + 1);

    // A drag that starts on a card pans and selects nothing.
    selections.clear();
    const LayoutSize panBefore = model.panOffset();
    const QPointF start = canvas.cardRect(gustav).center();
    send(canvas, QEvent::MouseButtonPress, start);
    // In a move event no button causes the event, so the first argument is NoButton while the left
    // button is listed as held. The distance of (40, 25) is large enough to count as a drag and
    // not as an unsteady click.
    QMouseEvent move(QEvent::MouseMove, start + QPointF(40, 25), canvas.mapToGlobal(start + QPointF(40, 25)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
    // During the drag the canvas adds the movement to its own viewport only. The view model's pan
    // is written once, on release, so its listeners are not called for each mouse move.
    EXPECT_NEAR(canvas.viewport().pan.width, panBefore.width + 40, 1e-9) << "the drag shows while it lasts";
    EXPECT_EQ(model.panOffset(), panBefore) << "the view model learns the pan when the drag ends";
    send(canvas, QEvent::MouseButtonRelease, start + QPointF(40, 25));
    // Outlasts the double-click interval, because a click wrongly started by this press would
    // select only after that delay.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(model.panOffset(), (LayoutSize{panBefore.width + 40, panBefore.height + 25}));
    EXPECT_TRUE(selections.empty());
}

TEST_F(TreeCanvasViewTest, TheCardsContextMenuOffersEditingOnlyForEditableTrees)
{
    auto titles = [](const QMenu& menu) {
        std::vector<std::string> result;
        for (QAction* action : menu.actions())
            result.push_back(action->isSeparator() ? "---" : action->text().toStdString());
        return result;
    };

    // A tree that was not opened from a Gramps file cannot be edited: two entries.
    model.setDatabase(threeGenerations());
    TreeCanvasView canvas(&model);
    canvas.resize(1200, 800);
    {
        QMenu menu;
        // The menu belongs to the test and the card only adds its entries, so each block starts
        // with an empty one and sees the state of that moment.
        canvas.cardView(nodeIndex(model, "_m")).fillContextMenu(menu);
        EXPECT_EQ(titles(menu), (std::vector<std::string>{"Set as Tree Focus", "Show Details"}));
        // Triggered by position, which is sound because the titles and their order have just been
        // checked.
        menu.actions()[0]->trigger();
        EXPECT_EQ(model.focusPerson()->handle, "_m");
    }

    // A read-only Gramps file (as the shared test data is) cannot be edited either.
    const QFileDevice::Permissions writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    ASSERT_TRUE(loadInto(model, exampleFile()));
    ASSERT_FALSE(model.layoutResult().nodes.empty());
    const int node = 0;
    // The checkout decides whether the shared file is read-only, so this part runs only when no
    // write bit is set for owner, group or others.
    if ((QFile::permissions(exampleFile()) & writeBits) == 0) {
        QMenu menu;
        canvas.cardView(node).fillContextMenu(menu);
        EXPECT_EQ(titles(menu), (std::vector<std::string>{"Set as Tree Focus", "Show Details"}));
    }

    // A writable Gramps file: editing is possible once the canvas knows the editor.
    QFile example(exampleFile());
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    // Loads a copy written through the temporary settings, which is writable whatever the
    // permissions of the shared file are.
    ASSERT_TRUE(loadInto(model, settings.writeFile(QStringLiteral("example.gramps"), example.readAll())));
    {
        QMenu menu;
        canvas.cardView(node).fillContextMenu(menu);
        // Still two entries, although the file is writable: without an opener the canvas leaves
        // the edit entry out altogether, where the sidebar's menu shows it disabled.
        EXPECT_EQ(titles(menu), (std::vector<std::string>{"Set as Tree Focus", "Show Details"}));
        menu.actions()[1]->trigger();
        EXPECT_EQ(model.selectedPerson()->handle, model.layoutResult().nodes[node].person.handle);
    }
    std::vector<std::string> edited;
    canvas.setPersonEditorOpener([&](const GrampsPerson& person, QuillometViewModel& owner) {
        EXPECT_EQ(&owner, &model);
        edited.push_back(person.handle);
    });
    {
        QMenu menu;
        // Filled again after the opener was set, with the same card and the same file, so the
        // opener alone accounts for the additional separator and entry.
        canvas.cardView(node).fillContextMenu(menu);
        EXPECT_EQ(titles(menu),
                  (std::vector<std::string>{"Set as Tree Focus", "Show Details", "---", "Edit Person..."}));
        QAction* edit = menu.actions().back();
        ASSERT_TRUE(edit->isEnabled());
        edit->trigger();
        EXPECT_EQ(edited, (std::vector<std::string>{model.layoutResult().nodes[node].person.handle}));
    }
}

TEST_F(TreeCanvasViewTest, FloatingControlsFollowTheViewModel)
{
    TreeCanvasView canvas(&model);
    canvas.resize(900, 600);
    // The visibility checks below depend on this, since a child of a hidden window never counts as
    // visible.
    canvas.show();
    auto* zoomBar = canvas.findChild<QWidget*>(QStringLiteral("zoomBar"));
    auto* showMinimap = canvas.findChild<QWidget*>(QStringLiteral("showMinimapPanel"));
    auto* banner = canvas.findChild<QWidget*>(QStringLiteral("largeTreeBanner"));
    auto* label = canvas.findChild<QLabel*>(QStringLiteral("zoomPercentLabel"));
    // Ends the test if a control was renamed, before its pointer is used.
    ASSERT_TRUE(zoomBar && showMinimap && banner && label);

    // Nothing laid out: only the zoom bar.
    EXPECT_TRUE(zoomBar->isVisible());
    EXPECT_FALSE(canvas.minimap()->isVisible());
    EXPECT_FALSE(showMinimap->isVisible());
    EXPECT_FALSE(banner->isVisible());
    QDir().mkpath(QStringLiteral(QUILLOMET_TEST_ARTIFACTS));
    canvas.grab().save(QStringLiteral(QUILLOMET_TEST_ARTIFACTS "/canvas-empty.png"));

    model.setDatabase(threeGenerations());
    // The canvas was already on screen when the tree arrived, so the minimap must appear by
    // following the view model, without being built or shown anew.
    EXPECT_TRUE(canvas.minimap()->isVisible());
    EXPECT_EQ(canvas.findChild<QLabel*>(QStringLiteral("minimapCount"))->text(), QStringLiteral("4 cards"));
    canvas.findChild<QToolButton*>(QStringLiteral("minimapCloseButton"))->click();
    // The button changes the view model's flag and the panels follow from it, so both are checked:
    // the minimap and the small panel that brings it back are shown in turn, not together.
    EXPECT_FALSE(model.isMinimapVisible());
    EXPECT_FALSE(canvas.minimap()->isVisible());
    EXPECT_TRUE(showMinimap->isVisible());
    canvas.findChild<QToolButton*>(QStringLiteral("showMinimapButton"))->click();
    EXPECT_TRUE(model.isMinimapVisible());
    EXPECT_TRUE(canvas.minimap()->isVisible());
    EXPECT_FALSE(showMinimap->isVisible());

    // Zoom buttons: five steps in reach the maximum; "100%" resets zoom and pan.
    auto* zoomIn = canvas.findChild<QToolButton*>(QStringLiteral("zoomInButton"));
    for (int i = 0; i < 5; ++i)
        zoomIn->click();
    // Compared exactly and not with a tolerance, because a scale held at the limit is the limit
    // itself and not the product of the steps.
    EXPECT_EQ(model.zoomScale(), 3.0);
    EXPECT_EQ(label->text(), QStringLiteral("300%"));
    model.setPanOffset({80, -40});
    canvas.findChild<QToolButton*>(QStringLiteral("actualSizeButton"))->click();
    EXPECT_EQ(model.zoomScale(), 1.0);
    EXPECT_EQ(model.panOffset(), (LayoutSize{0, 0}));
    EXPECT_EQ(label->text(), QStringLiteral("100%"));

    // A click in the minimap's middle at zoom 2 centres the tree: no pan.
    model.setZoomScale(2.0);
    // A pan far from zero, so that the zero expected after the click can only come from the click.
    model.setPanOffset({300, 200});
    auto* map = canvas.findChild<QWidget*>(QStringLiteral("minimapMap"));
    ASSERT_TRUE(map);
    // Uses the size of the drawn map, in the coordinates of the widget that receives the events.
    // Its middle stands for the middle of the tree, which is in the centre of the canvas when the
    // pan is zero.
    const QPointF middle(canvas.minimap()->map().size.width / 2, canvas.minimap()->map().size.height / 2);
    send(*map, QEvent::MouseButtonPress, middle);
    // The press alone starts the drag; a click is simply a drag without movement.
    EXPECT_TRUE(canvas.minimap()->isDragging());
    send(*map, QEvent::MouseButtonRelease, middle);
    EXPECT_FALSE(canvas.minimap()->isDragging());
    EXPECT_NEAR(model.panOffset().width, 0, 1e-9);
    EXPECT_NEAR(model.panOffset().height, 0, 1e-9);

    // A layout cut at the node limit shows the banner.
    std::vector<PersonSpec> people{{"_root", "I0", "Root", "Many", Gender::male}};
    std::vector<std::string> children;
    // With the root this makes 4101 people, just above the limit of 4000 cards that the banner
    // names.
    for (int i = 1; i <= 4100; ++i) {
        people.push_back({"_k" + std::to_string(i), "I" + std::to_string(i), "Kid", "Many"});
        children.push_back("_k" + std::to_string(i));
    }
    // The 4100 people are the root's children, so the view has to run downwards for them to be
    // laid out and the limit to be reached.
    model.setViewMode(TreeViewMode::descendants);
    model.setDatabase(TestTrees::tree(people, {{"_fam", "_root", std::nullopt, children}}, "_root"));
    ASSERT_TRUE(model.layoutResult().isTruncated);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(canvas.findChild<QLabel*>(QStringLiteral("largeTreeBannerText"))
                    ->text()
                    .contains(QStringLiteral("showing the first 4000 cards.")));
    model.setZoomScale(0.2);
    canvas.grab().save(QStringLiteral(QUILLOMET_TEST_ARTIFACTS "/canvas-large-tree.png"));
}

TEST_F(TreeCanvasViewTest, ScreenshotsOfARealTreeShowCardsAndEdgesWhereTheLayoutPutsThem)
{
    ASSERT_TRUE(loadInto(model, exampleFile()));
    TreeCanvasView canvas(&model);
    canvas.resize(1600, 1000);
    canvas.show();
    QDir().mkpath(QStringLiteral(QUILLOMET_TEST_ARTIFACTS));

    const QColor background = CanvasStyle::canvasBackground(canvas.palette());
    const QColor cardFill = CanvasStyle::cardBackground(canvas.palette());
    // The sum of the differences in red, green and blue, from 0 for equal colours to 765 between
    // black and white. The thresholds below are on this scale.
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The checks inside the loop tell card from background by colour, which works only if the
    // theme keeps the two far enough apart.
    ASSERT_GT(distance(background, cardFill), 12) << "cards must stand out from the canvas";

    for (TreeViewMode mode : allTreeViewModes) {
        model.setViewMode(mode);
        if (mode == TreeViewMode::hourglass)
            model.setZoomScale(0.6);  // also look at a smaller zoom
        const auto& layout = model.layoutResult();
        ASSERT_FALSE(layout.nodes.empty()) << toRawValue(mode);
        // Converted to a format with 32 bits per pixel and no transparency, so that each pixel
        // read back is a plain colour whatever format the grab had.
        const QImage image = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grabbed image has more pixels than the widget has points on a dense screen. Card
        // positions are in widget points, so pixel() multiplies them by this ratio.
        const double ratio = image.devicePixelRatio();
        // Only the first word of the mode's name, in lower case, goes into the file name, which
        // keeps spaces out of it.
        const QString name = QStringLiteral(QUILLOMET_TEST_ARTIFACTS "/canvas-") +
                             QString::fromUtf8(toRawValue(mode)).section(QLatin1Char(' '), 0, 0).toLower() +
                             QStringLiteral(".png");
        EXPECT_TRUE(image.save(name)) << name.toStdString();

        std::vector<QRect> overlays;
        // The direct children that are visible are the floating controls. They are painted over
        // the tree, so cards and edges beneath them cannot be judged by colour and are skipped.
        for (QWidget* child : canvas.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                overlays.push_back(child->geometry());
        }
        auto covered = [&](const QRectF& rect) {
            return std::any_of(overlays.begin(), overlays.end(),
                               [&](const QRect& overlay) { return overlay.intersects(rect.toAlignedRect()); });
        };
        auto pixel = [&](double x, double y) {
            return QColor(image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio)));
        };

        const double s = canvas.viewport().scale;
        int checkedCards = 0;
        for (std::size_t i = 0; i < layout.nodes.size(); ++i) {
            const QRectF card = canvas.cardRect(static_cast<int>(i));
            // Cards partly outside the canvas are skipped as well, since reading a pixel beyond
            // the image's edge is not valid.
            if (!QRectF(canvas.rect()).contains(card) || covered(card))
                continue;
            ++checkedCards;
            // Below the texts, inside the tile: the card's fill.
            const QColor inside = pixel(card.x() + 200 * s, card.y() + 64 * s);
            EXPECT_LT(distance(inside, cardFill), 24) << toRawValue(mode) << " card " << i;
            // Close to the card's fill is not enough, because on a theme where the two colours are
            // similar an undrawn card could pass too. The pixel must also differ from the
            // background.
            EXPECT_GT(distance(inside, background), 12) << toRawValue(mode) << " card " << i;
            // The gender bar down the left side.
            const QColor bar = pixel(card.x() + 6 * s, card.y() + 36 * s);
            EXPECT_GT(distance(bar, cardFill), 60) << toRawValue(mode) << " card " << i;
        }
        // Without a minimum, a mode whose cards all lay outside the canvas or under the controls
        // would pass without a single check.
        EXPECT_GE(checkedCards, 3) << toRawValue(mode);

        // Edges: the middle of each visible curve is drawn.
        int checkedEdges = 0;
        int drawnEdges = 0;
        const CanvasGeometry::Viewport shown = canvas.viewport();
        for (const TreeLayoutEdge& edge : layout.edges) {
            // Takes the point halfway between the two ends, which lies on a curve that is
            // symmetric about its centre. It is worked out in tree coordinates and then mapped to
            // the canvas.
            const LayoutPoint middle =
                CanvasGeometry::toCanvas(shown, {(edge.start.x + edge.end.x) / 2, (edge.start.y + edge.end.y) / 2});
            // A margin of 3 on each side keeps the neighbouring pixels read below inside the image
            // and clear of the controls.
            const QRectF around(middle.x - 3, middle.y - 3, 6, 6);
            if (!QRectF(canvas.rect()).contains(around) || covered(around))
                continue;
            ++checkedEdges;
            // A thin line may fall between pixels: look at the pixels around the point.
            int strongest = 0;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    strongest = std::max(strongest, distance(pixel(middle.x + dx, middle.y + dy), background));
            drawnEdges += strongest > 20 ? 1 : 0;
        }
        if (checkedEdges > 0) {
            // At least nine in ten must be drawn, written as a product to stay with whole numbers:
            // of 20 checked edges, 18 are enough. The rest allows for lines too faint at the
            // sampled point.
            EXPECT_GE(drawnEdges * 10, checkedEdges * 9) << toRawValue(mode);
        }
    }
}

}  // namespace

// Centring glides from the old view to the new one, whether the canvas's own button asked for
// it or the toolbar and the menu did (they call the view model directly).
TEST_F(TreeCanvasViewTest, CenteringGlidesWhoeverAsksForIt)
{
    TreeCanvasView canvas(&model);
    canvas.resize(900, 600);
    canvas.show();
    model.setDatabase(threeGenerations());
    // Both ways must behave alike, so the glide has to start from the change in the view model and
    // not from the button's own handler.
    const std::vector<std::pair<const char*, std::function<void()>>> askers{
        {"canvas button", [&] { canvas.findChild<QToolButton*>(QStringLiteral("centerButton"))->click(); }},
        {"toolbar or menu", [&] { model.centerTree(); }},
    };
    for (const auto& [who, ask] : askers) {
        SCOPED_TRACE(who);
        // Sets the old view again for each asker. Values set directly show on the canvas at once,
        // without a glide; otherwise the check of the shown scale below would not find 3.0.
        model.setZoomScale(3.0);
        model.setPanOffset({200, 100});
        ask();
        // The view model takes the final value immediately, and only the canvas's viewport()
        // passes through the values in between.
        EXPECT_EQ(model.zoomScale(), 1.0);
        // The canvas still shows the old view and moves from there.
        EXPECT_NEAR(canvas.viewport().scale, 3.0, 0.2);
        ASSERT_TRUE(processEventsUntil([&] { return std::abs(canvas.viewport().scale - 1.0) < 1e-9; }));
        // The pan must arrive together with the scale: when the scale has reached 1.0, no rest of
        // the old pan of 200 may be left.
        EXPECT_NEAR(canvas.viewport().pan.width, model.panOffset().width, 1e-9);
    }
}
