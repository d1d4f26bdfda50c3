#pragma once
// Lays out the family tree around a focus person: ancestors in columns to the right,
// descendants in columns to the left, or both (hourglass). A pure function of its inputs;
// it keeps no state between calls and never fails.
#include "model/GrampsDatabase.hpp"
#include "state/TreeLayout.hpp"

namespace TreeLayoutEngine {

inline constexpr double cardWidth = 220.0;
inline constexpr double cardHeight = 72.0;
inline constexpr double horizontalGap = 80.0;  // between generation columns
inline constexpr double verticalGap = 20.0;    // between rows
inline constexpr int maximumNodes = 4000;      // node cap of one placement run

// The deepest generation shown for a requested limit: 1 to 998 as given, anything else
// (0, negative, 999 or more: "all generations") 100.
int effectiveGenerationLimit(int maxGenerations);

// The layout of `focusPerson` in `database`. Relatives come from database.parents() (father,
// then mother) and database.children(), in their order.
TreeLayoutResult computeLayout(const GrampsDatabase& database, const GrampsPerson& focusPerson, TreeViewMode mode,
                               int maxGenerations);

}  // namespace TreeLayoutEngine
