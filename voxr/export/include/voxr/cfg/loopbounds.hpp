#pragma once
// A counted loop's two answers from its bounds, read once: a pass that asks whether the body ever runs
// and later whether the loop ends need not read the bounds twice.

#include "voxr/cfg/node.hpp"

namespace CG {

// AbstractForEntryStmt::neverRunsBody, with runsFinitely's answer of the same reading in aFinite.
bool cg_for_never_runs_body(const AbstractForEntryStmt* aLoop, AbstractForEntryStmt::BoundReader aRead,
                            void* aCookie, bool& aFinite);

} // namespace CG
