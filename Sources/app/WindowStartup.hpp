#pragma once
// The start-up set-up of a window: its size and place on the screen, and the dividers of its
// side-by-side split view. The rules are pure functions of rectangles and widths; `configure`
// applies them to a real window, retrying the dividers while the split view is not laid out.
#include <optional>
#include <vector>

#include <QMargins>
#include <QRect>
#include <QSize>

class QSplitter;
class QWidget;

namespace WindowStartup {

// How many times the dividers are tried in all, and the pause between tries.
inline constexpr int dividerAttempts = 5;
inline constexpr int dividerRetryMilliseconds = 120;

// The content size a window opens with on a screen whose usable area is `visible`: as wide as
// the area but at most 1900, as high as the area less 50 but at most 980.
QSize startupContentSize(const QRect& visible);

// The window frame (decorations included, `frameMargins` around the content) for the start-up
// content size, centred on `visible` but never left of or above its edges.
QRect startupFrame(const QRect& visible, const QMargins& frameMargins);

// Divider positions for a split view `width` wide with `paneCount` panes and side panes
// `sideWidth` wide: the first divider at sideWidth and, with more than two panes, the second at
// width − sideWidth. None unless 2 × sideWidth + 100 < width.
std::optional<std::vector<int>> dividerPositions(int width, int sideWidth, int paneCount);

// Pane sizes for a splitter `width` wide whose dividers (each `handleWidth` wide) start at the
// given positions.
std::vector<int> paneSizes(int width, const std::vector<int>& positions, int handleWidth);

// The first splitter in `root` (itself included) that puts its panes side by side, depth first.
QSplitter* findSideBySideSplitter(QWidget* root);

// Sets the dividers of the window's side-by-side splitter; false when there is none or it is
// not wide enough yet. A splitter not yet sized uses the window's width.
bool applySplitDividers(QWidget* window, int sideWidth);

// Centres the window at its start-up size on its screen (the primary screen when it has none).
void centerOnScreen(QWidget* window);

// Centres the window, then sets its dividers, trying again every 120 ms until five tries in
// all were made.
void configure(QWidget* window, int sideWidth);

}  // namespace WindowStartup
