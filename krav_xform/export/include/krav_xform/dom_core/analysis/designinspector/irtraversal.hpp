#pragma once
// The walk of one inspection phase: it shows every IR object it meets to each inspector of its list in
// turn, every object before anything below it.

#include <list>

#include <boost/regex.hpp>
#include <boost/shared_ptr.hpp>

#include "krav_xform/dom_core/analysis/designinspector/irnodeinspector.hpp"

struct CG_Ctx;
struct MemPool;

namespace CG {
class Scope;
class Fcn;
class Cfg;
class Node;
class Var;
} // namespace CG

namespace CG::analysis {

class IRTraversal {
  public:
    using Inspectors = std::list<boost::shared_ptr<InspectorBase>>;

    IRTraversal() = default;
    IRTraversal(const IRTraversal&) = delete;
    IRTraversal& operator=(const IRTraversal&) = delete;
    virtual ~IRTraversal();

    // Shows aObj (null too) to every inspector in list order, then walks below it: a scope's functions,
    // a function's graph, a graph's live statements in topological order, a statement's expressions,
    // an expression's inputs.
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

// Whether aPattern (Perl syntax) is found anywhere in aText; a null text holds nothing. The walk's own
// patterns are compiled once; this form compiles aPattern on each call.
bool regexSearch(const char* aPattern, const char* aText);
bool regexSearch(const boost::regex& aPattern, const char* aText);
// The names of the converter's logging functions.
const boost::regex& logPattern();
// The name of the function a call calls, or null when its callee is not a function.
const char* calleeName(const CG::Node* aCall);

// The instrumentation the float-to-fixed-point converter inserts (logging calls, range checks and the
// copies of converted variables back into doubles of the same name).
bool isInstrumentationFcnName(const char* aName);
bool isInstrumentationCall(const CG::Node* aExpr);
bool isInstrumentationAssign(const CG::Node* aExpr);
// aExpr is a cast to double of a tree that reads a variable named as aVar but of another type kind;
// then aVar is recorded as optimized in the innermost scope of the walk.
bool isOptimizedVarCast(const CG::Node* aExpr, CG::Var* aVar);

} // namespace CG::analysis
