#pragma once
// Moving the contents of one scope into another of the same context: types declared for the source are
// declared again for the target, constants and functions join the target (a constant equal to one the
// context knows already is dropped for it), variables move, and every function of the target is
// rewritten to refer to what was moved or merged. Variables a caller maps to existing ones stay where
// they are and their uses are redirected, a static matrix variable also to a scalar one.
//
// Any map may be null; on return the caller's maps hold what the move recorded.

#include <vector>

#include "voxr/util_prim/map/map.hpp"

namespace CG {

class Const;
class Scope;
class Type;
class Var;

void cg_move_scope_contents_to_another_scope(Scope* aOldScope, Scope* aNewScope, IdMap<Var*, Var*>* aVarMap,
                                             IdMap<Const*, Const*>* aConstMap, IdMap<Type*, Type*>* aTypeMap);

// Only the constants: those of aConstants (every constant symbol of aOldScope when null). The uses of a
// dropped duplicate, in the functions of either scope tree, go to the constant kept in its place.
void cg_move_scope_constants_to_another_scope(Scope* aOldScope, Scope* aNewScope,
                                              const std::vector<Const*>* aConstants);

} // namespace CG
