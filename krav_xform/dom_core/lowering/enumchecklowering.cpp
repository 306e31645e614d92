// Removes the unsafe-enumeration markers of a scope's functions, putting a subclass's check in their
// place where it builds one.

#include "krav_xform/dom_core/lowering/enumchecklowering.hpp"

#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

// Walks the functions of one scope, takes out their unsafe-enumeration statements and, where
// constructAssertStmt yields a statement, inserts that ahead of the marker first. The base version
// yields null, so lowering with it only deletes. A null scope or a function without a cfg is
// passed over.
EnumCheckLowering::EnumCheckLowering(Scope* aScope) : fScope(aScope) {}

ExprStmt* EnumCheckLowering::constructAssertStmt(Cfg*, UnsafeEnumStmt*) {
    return nullptr;
}

void EnumCheckLowering::lower() {
    if (!fScope)
        return;
    for (Symbol* s = fScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s))
            transformUnsafeEnumNode(f);
}

void EnumCheckLowering::transformUnsafeEnumNode(Fcn* aFcn) {
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    for (Node* n = cfg->firstNode(); n;) {
        // Read before the rewrite, because removeStmt takes n out of the list being walked.
        Node* next = n->next();
        UnsafeEnumStmt* u = UnsafeEnumStmt::cast(n);
        if (u && !n->markedForDeletion()) {
            if (ExprStmt* check = constructAssertStmt(cfg, u))
                cfg->insertStmt(u->inEdge(0), check);
            cfg->removeStmt(u);
        }
        n = next;
    }
    cfg->makeCompact();
}

} // namespace CG
