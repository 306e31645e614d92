#pragma once
// CG::DotCDFG: a control/data-flow graph as a Graphviz digraph, for debugging hardware code generation.
// Data nodes (the output assignments and what they read) are light blue, predicates yellow-green, data
// edges blue, control edges green and labelled with their kind. A pipelining scheduler passes its stage
// and weight per node and its stage crossings: crossing edges are coloured by their source's stage and
// labelled "(source stage,reader stage)".
//
// File names made from IR names go through dotFileStem, so that no function name can leave the
// directory asked for; a file that cannot be opened is reported and writes nothing.

#include <fstream>
#include <string>

#include "krav_xform/dom_core/utility/cdfg.hpp"

namespace CG {

// aName with every character other than a letter, a digit, '_', '-' or '.' replaced by '_' ("_" for an
// empty or null name): safe as the first part of a file name in a given directory.
std::string dotFileStem(const char* aName);

class DotCDFG {
  public:
    DotCDFG(MemPool* aPool, bool aPrintAddresses);
    DotCDFG(MemPool* aPool, IdMap<Expr*, short>* aStages, IdMap<Expr*, IdLinkedList<Expr*>*>* aStagedEdges,
            IdMap<Expr*, double>* aWeights, bool aPrintAddresses);
    ~DotCDFG();
    DotCDFG(const DotCDFG&) = delete;
    DotCDFG& operator=(const DotCDFG&) = delete;

    void dump(CDFG* aCdfg, std::ostream& aOut);
    // Writes the graph to aFileName; false (and a report) when the file cannot be opened.
    static bool dumpCdfg(CDFG* aCdfg, char const* aFileName, bool aPrintAddresses);
    // The operator label of a node: "=", "+", "matref", "MR=" for a write of a matrix element, "Unknown"
    // for kinds without one.
    static std::string getOpStr(Expr* aExpr);

  private:
    void number(Expr* aExpr, int& aCounter);
    void dumpRecursive(CDFG* aCdfg, int& aCounter, Expr* aExpr, std::ostream& aOut, IdSet<Expr*>& aVisited);
    void dumpNode(Expr* aExpr, std::ostream& aOut, bool aDataNode);
    void dumpEdge(Expr* aSrc, Expr* aDst, std::ostream& aOut);
    void dumpControlEdge(Expr* aPredicate, Expr* aExpr, std::ostream& aOut, CDFG::ControlType aType);
    void dumpEdgeFromInput(Expr* aVarRef, Expr* aRead, std::ostream& aOut);
    void dumpEdgeToOutput(Expr* aAssign, Expr* aLeftSide, std::ostream& aOut);
    static void dumpStr(char const* aText, std::ostream& aOut) { aOut << aText; }

    MemPool* fPool;
    IdMap<Expr*, double>* fNodeWeight = nullptr;
    IdMap<Expr*, short>* fNodeStage = nullptr;
    IdMap<Expr*, IdLinkedList<Expr*>*>* fStagedEdges = nullptr;
    // Running number of each node in first-visit order (int: graphs past 32,767 nodes stay numbered).
    IdMap<Expr*, int>* fNodeIds;
    bool fPrintAddresses;
};

} // namespace CG
