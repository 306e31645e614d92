// The post-domination test is a search from the node for the end statement that does not pass the
// candidate: the candidate post-dominates exactly when the search fails. It runs from an explicit
// stack, so statement chains of any length are fine.
#include "krav_xform/dom_core/analysis/postdominator.hpp"

#include <cstdio>

#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/tag.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

bool PostDominatorDEPRECATE::postDominates(MemPool* aPool, Node* aPostDom, Node* aNode) {
    if (!aNode)
        return true;
    IdSet<Node*> visited(aPool);
    visited.put(aPostDom);
    GrowableArray<Node*> work(aPool);
    if (visited.put(aNode))
        work.append(aNode);
    while (!work.isEmpty()) {
        Node* n = work.get(work.size() - 1);
        work.removeAt(work.size() - 1);
        if (Core::op(n) == CORE_END)
            return false;
        for (int i = 0; i < Core::noutedges(n); ++i) {
            Node* s = Core::succ(n, i);
            // A free out-port ends its path without reaching the end.
            if (s && visited.put(s))
                work.append(s);
        }
    }
    return true;
}

} // namespace CG

namespace {

using namespace CG;

int tagNumber(const CG_Obj* aObj) {
    const TagList* t = aObj ? aObj->tag() : nullptr;
    return t ? t->kind() : 0;
}

const char* kindName(const Node* aNode) {
    return aNode && aNode->def() && aNode->def()->name() ? cg_string_toascii(aNode->def()->name()) : "none";
}

void listFcn(Fcn* aFcn, MemPool* aPool, std::FILE* aOut) {
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    ReversePostOrder rpo(cfg, aPool);
    Dominator dom(cfg, &rpo);
    if (!aOut)
        return;
    const char* name = aFcn->name();
    std::fprintf(aOut, "function(%s)\n", name && *name ? cg_string_toascii(name) : "noname");
    std::fprintf(aOut, "{\n");
    for (int i = 0; i < rpo.size(); ++i) {
        Stmt* s = rpo.get(i);
        // The start has no immediate dominator: its kind prints as "none", its tag as 0.
        Stmt* d = dom.iDom(s);
        std::fprintf(aOut, "\t%10s:%3d -->\t\t %10s:%3d\n", kindName(s), tagNumber(s), kindName(d),
                     tagNumber(d));
    }
    std::fprintf(aOut, "}\n");
}

void listScope(Scope* aScope, std::FILE* aOut) {
    for (Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (cg_const_is_function(sym))
            listFcn(Fcn::cast(sym), aScope->pool(), aOut);
    for (Scope* child = aScope->firstChild(); child; child = child->nextSibling())
        listScope(child, aOut);
}

} // namespace

void cg_print_dominators(CG::Scope* aScope, bool aPrint) {
    if (!aScope)
        return;
    std::FILE* out = nullptr;
    if (aPrint) {
        out = std::fopen("dominator.txt", "w");
        if (!out)
            std::fprintf(stderr, "%s: open failed on %s; dump skipped\n", "cg_print_dominators",
                         "dominator.txt");
    }
    listScope(aScope, out);
    if (out)
        std::fclose(out);
}
