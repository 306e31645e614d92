#pragma once
// The walk of one inspection phase: it shows every IR object it meets to each inspector of its list in
// turn, every object before anything below it.

#include <list>

#include <boost/shared_ptr.hpp>

#include "krav_xform/dom_core/analysis/designinspector/irnodeinspector.hpp"

struct CG_Ctx;
struct MemPool;

namespace CG {
class Scope;
class Fcn;
class Cfg;
class Node;
} // namespace CG

namespace CG::analysis {

class IRTraversal {
  public:
    using Inspectors = std::list<boost::shared_ptr<InspectorBase>>;

    IRTraversal() = default;
    IRTraversal(const IRTraversal&) = delete;
    IRTraversal& operator=(const IRTraversal&) = delete;
    virtual ~IRTraversal();

    // Shows aObj (null too) to every inspector in list order, then walks below it.
    virtual void visit(CG_Obj* aObj);
    virtual void visitScope(CG::Scope* aScope);
    virtual void visitFcn(CG::Fcn* aFcn);
    virtual void visitCfg(CG::Cfg* aCfg);
    virtual void visitStmt(CG::Node* aStmt);
    virtual void visitExpr(CG::Node* aExpr);

    void appendInspector(const boost::shared_ptr<InspectorBase>& aInspector) {
        fInspectors.push_back(aInspector);
    }
    const Inspectors& inspectors() const { return fInspectors; }

  protected:
    CG_Ctx* fCtx = nullptr;
    MemPool* fPool = nullptr;
    CG::Scope* fScope = nullptr;
    Inspectors fInspectors;
};

} // namespace CG::analysis
