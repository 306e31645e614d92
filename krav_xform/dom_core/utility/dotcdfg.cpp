// DOT text of a control/data-flow graph. The walk starts at each output assignment, draws a node, then
// the edges from its data inputs (entering each input not drawn yet), then climbs its control edge to
// the predicate, which is drawn in its own colour. The walk keeps its own stack: a chain of operators
// as long as the function must not run out of host stack.
#include "krav_xform/dom_core/utility/dotcdfg.hpp"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/utility/dotcdfg";

void nodeName(std::ostream& aOut, const void* aNode) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Node_%p", aNode);
    aOut << buf;
}

void reportUnopened(const std::string& aPath) {
    std::fprintf(stderr, "cannot open %s for writing; no graph written\n", aPath.c_str());
}
} // namespace

std::string dotFileStem(const char* aName) {
    std::string out;
    for (const char* c = aName ? aName : ""; *c; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                    u == '-' || u == '.';
        out += keep ? *c : '_';
    }
    return out.empty() ? "_" : out;
}

DotCDFG::DotCDFG(MemPool* aPool, bool aPrintAddresses)
    : fPool(aPool), fNodeIds(new (aPool) IdMap<Expr*, int>(aPool)), fPrintAddresses(aPrintAddresses) {}

DotCDFG::DotCDFG(MemPool* aPool, IdMap<Expr*, short>* aStages, IdMap<Expr*, IdLinkedList<Expr*>*>* aStagedEdges,
                 IdMap<Expr*, double>* aWeights, bool aPrintAddresses)
    : fPool(aPool), fNodeWeight(aWeights), fNodeStage(aStages), fStagedEdges(aStagedEdges),
      fNodeIds(new (aPool) IdMap<Expr*, int>(aPool)), fPrintAddresses(aPrintAddresses) {}

DotCDFG::~DotCDFG() {
    fNodeIds->~IdMap();
    mempool_recycle(fNodeIds);
}

std::string DotCDFG::getOpStr(Expr* aExpr) {
    if (!aExpr)
        return "Unknown";
    int op = aExpr->op();
    if (op == CORE_VAR) {
        // A variable reference is drawn as a white variable node, never as an operation.
        client_assertion_failed(kPath, 52, "0");
        return "@";
    }
    if (op == CORE_ASSIGN)
        return MatrixRefExpr::isa(AssignExpr::cast(aExpr)->lhs()) ? "MR=" : "=";
    if (op < CORE_ASSIGN || op > CORE_SHIFT_RIGHT_ARITH_ASSIGN)
        return "Unknown";
    return opLabel(op);
}

void DotCDFG::number(Expr* aExpr, int& aCounter) {
    if (!fNodeIds->containsKey(aExpr))
        fNodeIds->put(aExpr, aCounter++);
}

void DotCDFG::dump(CDFG* aCdfg, std::ostream& aOut) {
    aOut << "digraph G{\n";
    int counter = 0;
    IdSet<Expr*> visited(fPool);
    if (IdLinkedList<AssignExpr*>* outs = aCdfg->getCdfgOutExprs())
        for (auto it = outs->iterator(); it.hasCurrent(); it.advance()) {
            AssignExpr* a = it.current();
            number(a, counter);
            dumpEdgeToOutput(a, a->lhs(), aOut);
            dumpRecursive(aCdfg, counter, a, aOut, visited);
        }
    aOut << "\n}";
}

void DotCDFG::dumpRecursive(CDFG* aCdfg, int& aCounter, Expr* aExpr, std::ostream& aOut, IdSet<Expr*>& aVisited) {
    struct Frame {
        Expr* x;
        bool data;
        bool started;
        bool hadInputs;
        int next;
    };
    std::vector<Frame> stack{{aExpr, true, false, false, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        Expr* x = f.x;
        if (!f.started) {
            if (!x) {
                client_assertion_failed(kPath, 469, "currExpr != 0");
                stack.pop_back();
                continue;
            }
            f.started = true;
            aVisited.put(x);
            number(x, aCounter);
            dumpNode(x, aOut, f.data);
            f.hadInputs = aCdfg->numInData(x) != 0;
        }
        if (f.next < aCdfg->numInData(x)) {
            Expr* s = aCdfg->inData(x, f.next++);
            number(s, aCounter);
            dumpEdge(s, x, aOut);
            if (!aVisited.contains(s))
                stack.push_back({s, true, false, false, 0}); // f may dangle from here on
            continue;
        }
        if (!f.hadInputs && DerefExpr::isa(x))
            dumpEdgeFromInput(DerefExpr::cast(x)->expr(), x, aOut);
        Expr* c = aCdfg->inControl(x);
        if (!c) {
            stack.pop_back();
            continue;
        }
        number(c, aCounter);
        dumpControlEdge(c, x, aOut, aCdfg->inControlType(x));
        if (aVisited.contains(c))
            stack.pop_back();
        else
            f = {c, false, false, false, 0};
    }
}

void DotCDFG::dumpNode(Expr* aExpr, std::ostream& aOut, bool aDataNode) {
    nodeName(aOut, aExpr);
    aOut << (aDataNode ? " [color=lightblue,style=filled,label=" : " [color=yellowgreen,style=filled,label=");
    aOut << '"' << getOpStr(aExpr);
    if (fNodeWeight)
        aOut << "(" << fNodeWeight->get(aExpr) << ")";
    if (fPrintAddresses)
        aOut << "\\n" << static_cast<const void*>(aExpr);
    aOut << "\"]" << std::endl;
}

void DotCDFG::dumpEdge(Expr* aSrc, Expr* aDst, std::ostream& aOut) {
    IdLinkedList<Expr*>* readers = fStagedEdges ? fStagedEdges->get(aSrc) : nullptr;
    bool staged = false;
    if (readers)
        for (auto it = readers->iterator(); it.hasCurrent() && !staged; it.advance())
            staged = it.current() == aDst;
    nodeName(aOut, aSrc);
    aOut << " -> ";
    nodeName(aOut, aDst);
    if (!staged) {
        aOut << " [color=blue];" << std::endl;
        return;
    }
    static const char* const kColours[] = {"red", "orange", "yellow", "purple", "pink"};
    int k = fNodeStage ? fNodeStage->get(aSrc) : 0;
    int m = fNodeStage ? fNodeStage->get(aDst) : 0;
    const char* colour = kColours[k >= 0 && k <= 3 ? k : 4];
    aOut << " [fontcolor=" << colour << ",labelfontcolor=" << colour << ",color=" << colour << ",label=\"(" << k
         << "," << m << ")\"];" << std::endl;
}

void DotCDFG::dumpControlEdge(Expr* aPredicate, Expr* aExpr, std::ostream& aOut, CDFG::ControlType aType) {
    // A predicate whose value crosses stages is still drawn by its control edge: the crossing shows on
    // its data edges, and a report here would fire on every pipelined condition.
    char label = CDFG::controlTypeLabel(aType);
    if (label == '?') {
        client_assertion_failed(kPath, 405, "0");
        return;
    }
    nodeName(aOut, aPredicate);
    aOut << " -> ";
    nodeName(aOut, aExpr);
    aOut << " [color=green,fontcolor=green,labelfontcolor=green,label=\"" << label << "\"];" << std::endl;
}

void DotCDFG::dumpEdgeFromInput(Expr* aVarRef, Expr* aRead, std::ostream& aOut) {
    VarExpr* ref = VarExpr::cast(aVarRef);
    if (!ref || !ref->var() || !ref->var()->name() || !*ref->var()->name())
        return;
    nodeName(aOut, ref);
    aOut << " [color=white,style=filled,label=\"" << ref->var()->name();
    if (fPrintAddresses)
        aOut << "\\n" << static_cast<const void*>(ref);
    aOut << "\"]" << std::endl;
    nodeName(aOut, ref);
    aOut << " -> ";
    nodeName(aOut, aRead);
    aOut << " [color = blue];" << std::endl;
}

void DotCDFG::dumpEdgeToOutput(Expr* aAssign, Expr* aLeftSide, std::ostream& aOut) {
    VarExpr* ref = VarExpr::cast(aLeftSide);
    if (!ref)
        return;
    nodeName(aOut, aAssign);
    aOut << " -> " << (ref->var() && ref->var()->name() ? ref->var()->name() : "") << " [color = blue];"
         << std::endl;
}

bool DotCDFG::dumpCdfg(CDFG* aCdfg, char const* aFileName, bool aPrintAddresses) {
    std::ofstream out(aFileName ? aFileName : "", std::ios::out | std::ios::trunc);
    if (!out) {
        reportUnopened(aFileName ? aFileName : "");
        return false;
    }
    DotCDFG writer(aCdfg->pool(), aPrintAddresses);
    writer.dump(aCdfg, out);
    out.close();
    return !out.fail();
}

bool CDFG::dumpDOT(std::string aPath) {
    return DotCDFG::dumpCdfg(this, aPath.c_str(), false);
}

std::string CDFG::dumpDOT(std::string aDir, std::string aSuffix) {
    std::string name = dotFileStem(fFcn ? fFcn->name() : nullptr) + "_CDFG_" +
                       (aSuffix.empty() ? std::string() : dotFileStem(aSuffix.c_str())) + ".dot";
    std::string path = aDir.empty() ? name : (std::filesystem::path(aDir) / name).string();
    return dumpDOT(path) ? name : std::string();
}

std::string CDFG::dumpDOT() {
    return dumpDOT(std::string(), std::string());
}

} // namespace CG
