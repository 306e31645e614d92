// Member paths of references; see cg_access_path.hpp.
#include "krav_xform/dom_core/utility/cg_access_path.hpp"

#include "voxr/cfg/node.hpp"
#include "voxr/type/type.hpp"

namespace CG::AccessPath {

// Strips one pointer level only; a pointer to a pointer still yields a pointer.
Type* belowPointer(Type* aType) {
    if (PointerType* p = PointerType::cast(aType))
        return p->base();
    return aType;
}

Type* selectedFrom(const StructMemberExpr* aExpr) {
    Expr* s = aExpr ? aExpr->structure() : nullptr;
    return s ? belowPointer(s->type()) : nullptr;
}

StructType* selectedStruct(const StructMemberExpr* aExpr) { return StructType::cast(selectedFrom(aExpr)); }

// Appends to aPath, outermost step first: a.b.c adds b, then c, and returns the type of a, less
// one pointer level. Any other expression returns null and adds nothing.
Type* memberPath(Expr* aExpr, std::vector<FieldStep>& aPath) {
    StructMemberExpr* m = StructMemberExpr::cast(aExpr);
    if (!m)
        return nullptr;
    Expr* s = m->structure();
    Type* from = selectedFrom(m);
    // Recursing before the push keeps outer steps ahead of inner ones.
    Type* outer = StructMemberExpr::isa(s) ? memberPath(s, aPath) : from;
    aPath.push_back(FieldStep{static_cast<unsigned>(m->fieldIndex()), UnionType::isa(from)});
    return outer;
}

} // namespace CG::AccessPath
