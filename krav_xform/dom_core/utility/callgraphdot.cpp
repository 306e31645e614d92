// Node and edge identifiers are addresses: they only need to be unique within one file.

#include "krav_xform/dom_core/utility/callgraphdot.hpp"

#include <cstdio>

#include "krav_xform/analysis/callgraph.hpp"
#include "voxr/base/string.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG {

void printCallGraph(Scope* aScope, char const* aFileName) {
    CallGraph graph(aScope);
    printCallGraph(&graph, aFileName);
}

void printCallGraph(CallGraph* aCallGraph, char const* aFileName) {
    std::FILE* out = aFileName ? std::fopen(aFileName, "w+") : nullptr;
    if (!out)
        return;
    std::fprintf(out, "digraph S {\n");
    const int n = aCallGraph->numFcns();
    for (int i = 0; i < n; ++i) {
        const char* name = aCallGraph->fcnOfNode(i)->name();
        std::fprintf(out, "node_%p [label=\"%s\"]\n", aCallGraph->nodeHandle(i),
                     name ? cg_string_toascii(name) : "");
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < aCallGraph->numOutEdges(i); ++k)
            std::fprintf(out, "node_%p -> node_%p [id=\"%p\" label=\"%d\"]\n", aCallGraph->nodeHandle(i),
                         aCallGraph->nodeHandle(aCallGraph->outEdgeTarget(i, k)),
                         aCallGraph->outEdgeHandle(i, k), k);
    std::fprintf(out, "}\n");
    std::fclose(out);
}

} // namespace CG
