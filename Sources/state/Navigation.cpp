/*
 * Works out history, zoom and pan from the arguments alone; recordVisit edits its arguments in
 * place, and fittedZoom ends in clampZoom.
 */
#include "state/Navigation.hpp"

#include <algorithm>

namespace Navigation {

double clampZoom(double value)
{
    // Negated because every comparison with NaN is false, so NaN lands here.
    if (!(value > minimumZoom))
        return minimumZoom;
    if (value > maximumZoom)
        return maximumZoom;
    return value;
}

void recordVisit(std::vector<GrampsPerson>& history, int& index, const GrampsPerson& person)
{
    // With index 1 of 4 entries, two stay and the new one becomes index 2; an index of -1 drops
    // nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < history.size())
        history.resize(static_cast<std::size_t>(index) + 1);
    history.push_back(person);
    if (history.size() > historyLimit)
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(historyLimit));
    index = static_cast<int>(history.size()) - 1;
}

const GrampsPerson* startingPerson(const GrampsDatabase& database)
{
    // A home handle that finds no person falls through to the first one.
    if (database.homePersonHandle) {
        if (const GrampsPerson* home = database.person(*database.homePersonHandle))
            return home;
    }
    return database.allPeople.empty() ? nullptr : database.allPeople.front();
}

LayoutSize centeredPan(const TreeLayoutResult& layout, double zoomScale)
{
    const auto focus =
        std::find_if(layout.nodes.begin(), layout.nodes.end(), [](const TreeLayoutNode& node) { return node.isFocus; });
    if (focus == layout.nodes.end())
        return {};
    const LayoutRect& box = layout.boundingBox;
    // Midpoint 300 in a box 400 wide at zoom 2 gives -200.
    return {-(focus->rect.midX() - box.width * 0.5) * zoomScale, -(focus->rect.midY() - box.height * 0.5) * zoomScale};
}

std::optional<double> fittedZoom(const LayoutRect& box, const LayoutSize& viewport)
{
    if (box.width <= 0.0 || box.height <= 0.0)
        return std::nullopt;
    // The smaller ratio fits both sides; a viewport under the margin goes negative and clamps to
    // 0.2.
    return clampZoom(std::min((viewport.width - fitMargin) / box.width, (viewport.height - fitMargin) / box.height));
}

}  // namespace Navigation
