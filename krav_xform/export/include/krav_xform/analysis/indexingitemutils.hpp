#pragma once
// Single-subscript helpers shared by the section builder and the dependence tests: an affine index at
// a loop's bounds, the intersection of two subscripts, and whether a subscript provably selects nothing.

#include "voxr/cfg/mathmodes.hpp"
#include "voxr/tools/indexinfo.hpp"

namespace CG::analysis {

class ForLoopDesc;

enum LoopBoundWhich : int { LoopBoundLower = 0, LoopBoundStride = 1, LoopBoundLast = 2 };

// aDstII (arriving as a copy of aSrcII) becomes aSrcII at the loop's lower bound (0), the stride the
// loop induces in it (1), or aSrcII at the loop's last index value (2).
void substituteLoopBound(const IndexInfo& aSrcII, IndexInfo& aDstII, int aWhich, ForLoopDesc* aLoop, ToolKit& aKit,
                         const MathModes& aModes);

// A new item on the kit's pool covering what both select, or an inscrutable item when that cannot be
// said as one progression.
IndexingItem* intersectIndexingItems(IndexingItem* aI1, IndexingItem* aI2, ToolKit& aKit, const MathModes& aModes);

// True only when the item provably selects no index.
bool isIndexingItemEmpty(IndexingItem* aItem, ToolKit& aKit, const MathModes& aModes);

} // namespace CG::analysis
