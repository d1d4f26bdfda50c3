/*
 * Works out a window's opening size, position and pane widths, and applies them to the real
 * widgets. The geometry is computed by functions that touch no widget; others find the splitter,
 * read its state and set the results. Centring comes first, since it gives the window the width
 * that the dividers fall back on. If the split view is still too narrow or missing, a chain of
 * single-shot timers tries the dividers again a limited number of times.
 */
#include "app/WindowStartup.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace WindowStartup {

QSize startupContentSize(const QRect& visible)
{
    // An area of 1920 × 1040 gives 1900 × 980, and one of 1366 × 728 gives 1366 × 678.
    return {std::min(visible.width(), 1900), std::min(visible.height() - 50, 980)};
}

QRect startupFrame(const QRect& visible, const QMargins& frameMargins)
{
    const QSize content = startupContentSize(visible);
    const QSize frame(content.width() + frameMargins.left() + frameMargins.right(),
                      content.height() + frameMargins.top() + frameMargins.bottom());
    // Integer halves of the area's extent keep the centring exact for even sizes.
    const int centreX = visible.x() + visible.width() / 2;
    const int centreY = visible.y() + visible.height() / 2;
    // When the frame is larger than the area, the maximum pins its left and top edges to the area,
    // so the title bar stays reachable and the excess goes off to the right and bottom.
    const int x = std::max(visible.x(), centreX - frame.width() / 2);
    const int y = std::max(visible.y(), centreY - frame.height() / 2);
    return {QPoint(x, y), frame};
}

std::optional<std::vector<int>> dividerPositions(int width, int sideWidth, int paneCount)
{
    // The comparison is strict: with side panes of 300, a width of 700 gives none and 701 is
    // enough.
    if (paneCount < 2 || !(2 * sideWidth + 100 < width))
        return std::nullopt;
    std::vector<int> positions{sideWidth};
    // For width 1200 and side panes of 300, two panes give {300} and three give {300, 900}. More
    // than three panes still get just two positions.
    if (paneCount > 2)
        positions.push_back(width - sideWidth);
    return positions;
}

std::vector<int> paneSizes(int width, const std::vector<int>& positions, int handleWidth)
{
    std::vector<int> sizes;
    int start = 0;
    for (int position : positions) {
        // Width 1200, positions {300, 900} and handles of 5 give 300, then 900 - 305 = 595, then
        // 1200 - 905 = 295; with both handles that adds up to 1200 again. A negative size becomes
        // 0.
        sizes.push_back(std::max(0, position - start));
        start = position + handleWidth;
    }
    sizes.push_back(std::max(0, width - start));
    return sizes;
}

QSplitter* findSideBySideSplitter(QWidget* root)
{
    if (!root)
        return nullptr;
    // Qt calls a splitter horizontal when its panes stand side by side. A vertical one is not
    // returned, but its panes are still searched below.
    if (auto* splitter = qobject_cast<QSplitter*>(root); splitter && splitter->orientation() == Qt::Horizontal)
        return splitter;
    for (QObject* child : root->children()) {
        // The children include layouts and other objects that are not widgets; this check makes
        // the cast below valid.
        if (child->isWidgetType()) {
            if (QSplitter* found = findSideBySideSplitter(static_cast<QWidget*>(child)))
                return found;
        }
    }
    return nullptr;
}

bool applySplitDividers(QWidget* window, int sideWidth)
{
    if (!window)
        return false;
    QSplitter* splitter = findSideBySideSplitter(window);
    if (!splitter)
        return false;
    int width = splitter->width();
    if (width <= 0 || !splitter->isVisible())
        width = window->width();
    // Panes hidden on purpose (the inspector while it is switched off) do not count.
    std::vector<int> shown;
    for (int i = 0; i < splitter->count(); ++i) {
        // Asks whether the pane would show if the splitter did, so panes are counted rightly even
        // before the window is on screen.
        if (splitter->widget(i)->isVisibleTo(splitter))
            shown.push_back(i);
    }
    const std::optional<std::vector<int>> positions =
        dividerPositions(width, sideWidth, static_cast<int>(shown.size()));
    if (!positions)
        return false;
    const std::vector<int> sizes = paneSizes(width, *positions, splitter->handleWidth());
    // One entry is needed for each pane, hidden ones included, and those stay at 0. With the last
    // of three panes hidden, width 1200, sides of 300 and a handle of 5, the list is {300, 895,
    // 0}.
    QList<int> list(splitter->count(), 0);
    for (std::size_t k = 0; k < shown.size() && k < sizes.size(); ++k)
        list[shown[k]] = sizes[k];
    splitter->setSizes(list);
    return true;
}

void centerOnScreen(QWidget* window)
{
    if (!window)
        return;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Decorations are known only once the window is shown; before that, none.
    QMargins margins;
    // The native window handle is null until Qt has created it, so it is tested before use.
    if (window->windowHandle() && window->isVisible())
        margins = window->windowHandle()->frameMargins();
    const QRect frame = startupFrame(screen->availableGeometry(), margins);
    // Resizing takes the size without decorations while moving places the outer frame, so the
    // margins are taken off for the one and kept for the other.
    const QSize content(frame.width() - margins.left() - margins.right(),
                        frame.height() - margins.top() - margins.bottom());
    window->resize(content.expandedTo(window->minimumSize()));
    window->move(frame.topLeft());
}

namespace {

void retryDividers(QPointer<QWidget> window, int sideWidth, int attemptsLeft)
{
    if (attemptsLeft <= 0)
        return;
    // The window is also the timer's context object, so a pending try is dropped when the window
    // is destroyed.
    QTimer::singleShot(dividerRetryMilliseconds, window, [window, sideWidth, attemptsLeft] {
        if (!window || applySplitDividers(window, sideWidth))
            return;
        retryDividers(window, sideWidth, attemptsLeft - 1);
    });
}

}  // namespace

void configure(QWidget* window, int sideWidth)
{
    centerOnScreen(window);
    if (applySplitDividers(window, sideWidth))
        return;
    // One try has already been made above, so four of the five are left, the last about 480 ms
    // after the first.
    retryDividers(window, sideWidth, dividerAttempts - 1);
}

}  // namespace WindowStartup
