/*
 * Walks the functions of a scope tree for two jobs: replacing the untyped type on expressions with
 * the one the type checker expects, and writing a text report of loop depths. Typing goes
 * statement by statement and bottom up within an operand tree, so the checker is asked about an
 * expression after its operands have been handled. The first missing answer ends the whole pass,
 * and types set before it stay in place. Both jobs share one walk that takes a scope's own
 * functions before its nested scopes.
 */
#include "krav_xform/dom_core/utility/cg_propagate_default_types.hpp"

#include <cstdio>
#include <vector>

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/tag.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {

const char* const kPath = "dom_core/utility/cg_propagate_default_types.cpp";

// The scope's own functions first, then the nested scopes depth first.
template <class F> void forEachFcnOfScopeTree(Scope* aScope, F&& aVisit) {
    forEachFcnOfScope(aScope, aVisit);
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        forEachFcnOfScopeTree(c, aVisit);
}

} // namespace

// The context is kept beside the pool because the destructor needs it to give the pool back, so it
// must outlive this object.
PropagateDefaultTypes::PropagateDefaultTypes(Scope* aScope, TypeChecker* aChecker)
    : fScope(aScope), fChecker(aChecker), fPool(cg_pool_create(aScope->ctx())), fCtx(aScope->ctx()) {}

PropagateDefaultTypes::~PropagateDefaultTypes() { cg_pool_destroy(fCtx, fPool); }

void PropagateDefaultTypes::propagate() {
    // An explicit stack keeps deep trees off the call stack; operands are typed before their consumer.
    std::vector<std::pair<Node*, int>> stack;
    bool failed = false;
    // The scope walk cannot be stopped from inside, so after a failure the flag makes the visits
    // to the remaining functions return at once.
    forEachFcnOfScopeTree(fScope, [&](Fcn* aFcn) {
        if (failed)
            return;
        for (StmtIterator it(aFcn); it.hasCurrent() && !failed; it.advance()) {
            Stmt* s = it.current();
            for (int i = 0; i < s->numInData() && !failed; ++i) {
                if (Node* root = s->inData(i))
                    stack.emplace_back(root, 0);
                while (!stack.empty()) {
                    // Both names refer into the vector's last element, so they are dead after a
                    // push or pop. That is why next is advanced before the operand is pushed, and
                    // n is copied before the pop.
                    auto& [n, next] = stack.back();
                    if (next < n->numInData()) {
                        Node* operand = n->inData(next++);
                        if (operand)
                            stack.emplace_back(operand, 0);
                        continue;
                    }
                    Node* done = n;
                    stack.pop_back();
                    Expr* e = Expr::cast(done);
                    // An expression that already has a type keeps it, so an operand reached
                    // through two consumers is typed once, on the first visit.
                    if (!e || !UntypedType::isa(e->type()))
                        continue;
                    Type* t = fChecker->expectedType(e);
                    if (!t) {
                        client_assertion_failed(
                            kPath, __LINE__,
                            "Internal error in  CG::PropagateDefaultTypes::propagate: expectedType was NULL");
                        stack.clear();
                        failed = true;
                        break;
                    }
                    e->setType(t);
                }
            }
        }
    });
}

void cg_propagate_default_types(Scope* aScope, TypeChecker* aChecker) {
    if (!aScope) {
        client_assertion_failed(kPath, __LINE__, "aScope != 0");
        return;
    }
    if (!aChecker) {
        client_assertion_failed(kPath, __LINE__, "aChecker != 0");
        return;
    }
    ScopeRecorder record(Prof::ALL_PROFILES, "cg_propagate_default_types", __FILE__, __LINE__);
    PropagateDefaultTypes(aScope, aChecker).propagate();
}

// False means only that the report file could not be opened; a null scope or a report not asked
// for counts as success.
bool cg_print_loop_depth(Scope* aScope, bool aWriteFile) {
    if (!aScope || !aWriteFile)
        return true;
    std::FILE* out = std::fopen("loopdepth.txt", "w");
    if (!out) {
        std::fprintf(stderr, "cannot open loopdepth.txt for writing; no loop-depth report written\n");
        return false;
    }
    // Per-graph working storage goes with this call, not with the scope.
    MemPool* pool = cg_pool_create(aScope->ctx());
    forEachFcnOfScopeTree(aScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        LoopDepth depths(cfg, pool);
        const ReversePostOrder* rpo = depths.rpo();
        std::fprintf(out, "function(%s)\n{\n", aFcn->name() ? aFcn->name() : "noname");
        for (int i = 0; i < rpo->size(); ++i) {
            Stmt* s = rpo->get(i);
            TagList* tags = s->tag();
            std::fprintf(out, "\t%10s:%3d -->", s->opName(), tags ? tags->kind() : 0);
            int d = depths.depth(s);
            // Indentation shows nesting: depth 0 gets one tab before the number, depth 2 gets
            // three.
            for (int t = 0; t < d + 1; ++t)
                std::fputc('\t', out);
            std::fprintf(out, "%3d\n", d);
        }
        std::fprintf(out, "}\n");
    });
    cg_pool_destroy(aScope->ctx(), pool);
    std::fclose(out);
    return true;
}

} // namespace CG
