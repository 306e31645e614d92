#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"

#include "voxr/obj/obj.hpp"

namespace CG::analysis {

IRTraversal::~IRTraversal() = default;

void IRTraversal::visit(CG_Obj* aObj) {
    for (const boost::shared_ptr<InspectorBase>& held : fInspectors) {
        boost::shared_ptr<InspectorBase> inspector = held; // stays alive while it looks
        inspector->inspect(aObj);
    }
    // The descent below the object (scope, functions, graphs, statements, expressions) comes with the
    // walk of the IR; until then a phase shows its inspectors the object it is run on.
}

void IRTraversal::visitScope(CG::Scope*) {}
void IRTraversal::visitFcn(CG::Fcn*) {}
void IRTraversal::visitCfg(CG::Cfg*) {}
void IRTraversal::visitStmt(CG::Node*) {}
void IRTraversal::visitExpr(CG::Node*) {}

} // namespace CG::analysis
