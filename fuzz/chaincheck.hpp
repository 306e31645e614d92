#pragma once
// Chains a pass takes from what an earlier one kept or handed over, against a new build of the graph as
// it is then: a keeper that leaves a gone read in them, or misses an edge its edits made, shows here
// even where the result of the passes stays the same (a stale read only makes a definition look used).

#include <string>

namespace CG {
class Fcn;
class UseDef;
class UseDefParams;
} // namespace CG

namespace krav_fuzz {

// "" when aHeld, which answers for aParams, holds what a new build of aFcn with aParams gives, in any
// order: each occurrence's definitions, uses and definition chains of the kinds aParams asks for, the
// uses with one definition, and which of aFcn's variables are analysed; and the new build packed (by the
// build and after it) gives its lists' edges run for run, in their order. Else the first difference.
std::string heldChainsDiffer(CG::Fcn* aFcn, const CG::UseDef& aHeld, const CG::UseDefParams& aParams);

// The analysis manager's check of held chains: a difference is reported as an assertion.
void checkHeldChains(CG::Fcn* aFcn, const CG::UseDef& aHeld, const CG::UseDefParams& aParams);

} // namespace krav_fuzz
