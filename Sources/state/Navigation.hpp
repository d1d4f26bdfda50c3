#pragma once
// The arithmetic behind a window's navigation: the focus history, zoom limits, centring the
// focus card and fitting the whole tree into the view. Pure functions; the view model applies
// their results to its published state.
#include <cstddef>
#include <optional>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/Records.hpp"
#include "state/TreeLayout.hpp"

namespace Navigation {

inline constexpr double minimumZoom = 0.2;
inline constexpr double maximumZoom = 3.0;
inline constexpr double zoomStep = 1.25;
// Centring leaves a zoom factor inside this band alone and resets any other to 1.
inline constexpr double comfortableZoomMinimum = 0.35;
inline constexpr double comfortableZoomMaximum = 2.5;
inline constexpr double fitMargin = 60.0;
inline constexpr std::size_t historyLimit = 100;

// 0.2 for anything at or below 0.2 (NaN included), 3.0 above 3.0, otherwise the value.
double clampZoom(double value);

// Records `person` as the newest focus: drops the entries ahead of `index` (those going
// forward would reach), appends the person, keeps only the newest `historyLimit` entries and
// points `index` at the last one.
void recordVisit(std::vector<GrampsPerson>& history, int& index, const GrampsPerson& person);

// The person a freshly shown tree is focused on: its home person when it holds them, else its
// first person; none for a tree without people.
const GrampsPerson* startingPerson(const GrampsDatabase& database);

// The pan that puts the middle of the first focus card at the middle of the layout's box at
// the given zoom; zero when the layout has no focus card.
LayoutSize centeredPan(const TreeLayoutResult& layout, double zoomScale);

// The zoom that fits `box` into `viewport` with the fit margin, clamped; none when nothing is
// laid out (an empty box).
std::optional<double> fittedZoom(const LayoutRect& box, const LayoutSize& viewport);

}  // namespace Navigation
