// The interference graph (see cg_interference_graph.hpp). Charging a variable with a set is one
// word-wise or into its row; the rows are made symmetric at the end in time proportional to the
// interferences found, not to the square of the variables.

#include "krav_xform/dom_core/analysis/cg_interference_graph.hpp"

#include <cstdio>
#include <vector>

#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/cg_liveness_analysis.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
const char kPath[] = "dom_core/analysis/cg_interference_graph";

Expr* stripDerefs(Expr* aExpr) {
    while (DerefExpr::isa(aExpr))
        aExpr = Expr::cast(aExpr->inData(0));
    return aExpr;
}
} // namespace

InterferenceGraph::InterferenceGraph(Fcn* aFcn, AnalyzableTypedVarsIndex* aIndex, const Exclusions* aExclusions,
                                     LivenessIterator* aLiveness, Options aOptions)
    : fFcn(aFcn), fPool(cg_pool_create_(aFcn->ctx(), kPath, 45)), fIndex(aIndex), fExclusions(aExclusions),
      fLiveness(aLiveness), fOptions(aOptions), fNumVars(static_cast<unsigned>(aIndex->numVars())) {
    fRows = static_cast<BitVector**>(
        mempool_alloc_fast(fPool, sizeof(BitVector*) * (static_cast<unsigned long long>(fNumVars) + 1)));
    for (unsigned i = 0; i < fNumVars; ++i)
        fRows[i] = createBitVector(static_cast<int>(fNumVars), fPool);
    fCachedLive = createBitVector(static_cast<int>(fNumVars), fPool);
    fScratch = createBitVector(static_cast<int>(fNumVars), fPool);
    fJoined = createBitVector(static_cast<int>(fNumVars), fPool);
}

InterferenceGraph::~InterferenceGraph() {
    fCachedGlobals.reset();
    cg_pool_destroy(fFcn->ctx(), fPool);
}

void InterferenceGraph::charge(Var* aVar, const BitVector* aSet) {
    if (aVar && aSet && fIndex->hasIndex(aVar)) {
        BitVector* r = fRows[fIndex->getIndex(aVar)];
        if (r)
            r->or1(aSet);
    }
}

void InterferenceGraph::build() {
    for (fLiveness->reset(); fLiveness->hasCurrent(); fLiveness->advance()) {
        fLiveIn = fLiveness->liveIn();
        fLiveOut = fLiveness->liveOut();
        stmt(fLiveness->currentStmt());
    }
    fLiveIn = fLiveOut = nullptr;
    finalize();
}

void InterferenceGraph::stmt(Stmt* aStmt) {
    if (ExprStmt* es = ExprStmt::cast(aStmt)) {
        Expr* e = ExprTools::skipCasts(es->expr());
        if (CallExpr::isa(e))
            call(e);
        else if (AssignExpr::isa(e))
            assignment(e);
        else if (!VirtualAssignExpr::isa(e))
            walk(e);
    } else if (InitStmt* is = InitStmt::cast(aStmt)) {
        charge(is->var(), fLiveOut);
    } else if (StartStmt::isa(aStmt)) {
        // Initial values are written on entry.
        forEachSymbolInScopeTree(fFcn->localScope(), [&](Symbol* aSym) {
            Var* v = Var::cast(aSym);
            if (v && v->initialValue())
                charge(v, fLiveOut);
        });
    } else if (ForEntryStmt* fe = ForEntryStmt::cast(aStmt)) {
        charge(fe->indexVar(), fLiveOut);
    } else {
        for (int k = 0; k < aStmt->numInData(); ++k)
            walk(aStmt->inData(k));
    }
}

void InterferenceGraph::chargeAllIn(Node* aTree) {
    std::vector<Node*> stack{aTree};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n)
            continue;
        if (VarExpr* ve = VarExpr::cast(n)) {
            charge(ve->var(), fLiveIn);
            charge(ve->var(), fLiveOut);
        }
        for (int k = 0; k < n->numInData(); ++k)
            stack.push_back(n->inData(k));
    }
}

void InterferenceGraph::chargeWrittenGlobals(Expr* aCall) {
    ModRefInfo* modRef = fIndex->modRefInfo();
    if (!modRef || fIndex->numGlobals() == 0)
        return;
    Fcn* callee = ExprTools::calledFcn(aCall);
    // A call through a pointer may write every global.
    Ref<GlobalVarSet> globals;
    if (callee) {
        Ref<FunctionModRefInfo> info = modRef->lookup(callee);
        globals = info ? info->getGlobals() : Ref<GlobalVarSet>();
    }
    auto writes = [&](const Ref<GlobalVarSet>& aSet, Var* aVar) {
        return !aSet || aSet->containsVarInCategory(aVar, 4);
    };
    BitVector* s = fScratch;
    s->copy(fLiveIn);
    s->or1(fLiveOut);
    fJoined->copy(s);
    fJoined->or1(fCachedLive);
    const bool withinCache = fCachedCount > 0 && fJoined->equals(fCachedLive);
    if (withinCache && fCachedGlobals && fCachedGlobals->containsAllInCategory(4))
        return;
    unsigned long long weight = 0;
    for (int g = 0; g < fIndex->numGlobals(); ++g) {
        Var* v = fIndex->getGlobal(g);
        if (!writes(globals, v))
            continue;
        ++weight;
        if (!(withinCache && writes(fCachedGlobals, v)))
            charge(v, s);
    }
    if (weight > fCachedCount && globals) {
        fCachedGlobals = globals;
        fCachedLive->copy(s);
        fCachedCount = weight;
    }
}

void InterferenceGraph::arguments(Expr* aCall) {
    auto* call = static_cast<AbstractCallExpr*>(aCall);
    Fcn* callee = ExprTools::calledFcn(aCall);
    // Two writable variables handed to one call may be written through each other's argument.
    std::vector<Var*> writable;
    for (int i = 0; i < call->numInputs(); ++i) {
        Expr* a = stripDerefs(call->input(i));
        a = a ? stripDerefs(const_cast<Expr*>(ExprTools::getPartiallyReferencedExpr(a))) : nullptr;
        VarExpr* ve = VarExpr::cast(a);
        if (ve && ve->var() && ExprTools::isVarExprWritable(ve)) {
            for (Var* w : writable)
                addInterference(w, ve->var());
            writable.push_back(ve->var());
        }
    }
    for (int i = call->numInputs() - 1; i >= 0; --i) {
        Expr* arg = call->input(i);
        Var* param = callee && callee->ioScope() && i < callee->numInputs() ? callee->inputVar(i) : nullptr;
        push(arg, arg && AddressType::isa(arg->type()) && param && param->isReadOnly() ? Task::Place : Task::Walk);
    }
}

void InterferenceGraph::call(Expr* aCall) {
    MemcpyCompleteCopyTag* tag = MemcpyCompleteCopyTag::getTagIfReg(aCall);
    Array<unsigned int>* excluded = tag && fExclusions ? fExclusions->get(aCall) : nullptr;
    if (!excluded) {
        walk(aCall);
        return;
    }
    auto* c = static_cast<AbstractCallExpr*>(aCall);
    const int lhs = tag->lhsArgIndex();
    Var* v = lhs >= 0 && lhs < c->numInputs() ? ExprTools::getPartiallyReferencedVar(c->input(lhs), true) : nullptr;
    if (!v) {
        client_assertion_failed(kPath, 260, "lhsExpr != 0");
        return;
    }
    fScratch->copy(fLiveOut);
    for (int k = 0; k < excluded->size(); ++k)
        fScratch->clear_bit(static_cast<int>(excluded->get(k)));
    charge(v, fScratch);
}

bool InterferenceGraph::elementWise(Node* aExpr) const {
    std::vector<Node*> stack{aExpr};
    while (!stack.empty()) {
        Expr* e = ExprTools::skipCastsAndReshapes(Expr::cast(stack.back()));
        stack.pop_back();
        if (!e)
            return false;
        if (DerefExpr::isa(e) || MatrixExpandExpr::isa(e) || MatrixStaticExpandExpr::isa(e) ||
            MatrixDimsValExpr::isa(e) || MemberValExpr::isa(e))
            continue;
        if (MatrixValExpr* sub = MatrixValExpr::cast(e)) {
            // Index vectors may read any element in any order.
            if (sub->irregularIndexing())
                return false;
            stack.push_back(sub->matrix());
            continue;
        }
        if (CallExpr* call = CallExpr::cast(e)) {
            if (!call->isElementwise())
                return false;
        } else if (AbstractCallExpr::isa(e) || !node_is_simple_element_wise(e)) {
            return false;
        }
        for (int k = 0; k < e->numInData(); ++k) {
            Expr* op = Expr::cast(e->inData(k));
            if (op && !ExprTools::isMatrixFromContext(op))
                stack.push_back(op);
        }
    }
    return true;
}

void InterferenceGraph::assignment(Expr* aAssign) {
    if (!aAssign) {
        client_assertion_failed(kPath, 300, "assignExpr != 0");
        return;
    }
    Expr* p = Expr::cast(aAssign->inData(0));
    if (DerefExpr::isa(p))
        p = Expr::cast(p->inData(0));
    Expr* r = Expr::cast(aAssign->inData(1));
    if (Array<unsigned int>* excluded = fExclusions ? fExclusions->get(aAssign) : nullptr) {
        VarExpr* ve = VarExpr::cast(p);
        fScratch->copy(fLiveOut);
        for (int k = 0; k < excluded->size(); ++k)
            fScratch->clear_bit(static_cast<int>(excluded->get(k)));
        charge(ve ? ve->var() : ExprTools::getPartiallyReferencedVar(p, true), fScratch);
        return;
    }
    AddressType* pointer = p ? AddressType::cast(p->type()) : nullptr;
    if (!pointer) {
        walk(aAssign);
        return;
    }
    if ((!CallExpr::isa(r) || !fOptions.noLiveInAtOutputs) && fOptions.matrixPointerMode == 1 &&
        MatrixType::isa(pointer->base()) && !elementWise(r)) {
        walk(aAssign);
        return;
    }
    definePlace(p);
    walk(r);
}

// The three walks share one loop over an explicit stack (operand trees can be deep); each step
// pushes its operands' tasks, the last one first, so they run in operand order.
void InterferenceGraph::push(Node* aNode, Task aTask) {
    if (aNode)
        fStack.push_back({aNode, aTask});
}

void InterferenceGraph::run(Node* aExpr, Task aTask) {
    const std::size_t base = fStack.size();
    push(aExpr, aTask);
    while (fStack.size() > base) {
        const Pending t = fStack.back();
        fStack.pop_back();
        Node* n = t.node;
        if (!n)
            continue;
        if (t.task == Task::Place) {
            if (CastExpr::isa(n) || MatrixReshapeRefExpr::isa(n) || MemberRefExpr::isa(n)) {
                push(n->inData(0), Task::Place);
            } else if (MatrixRefExpr::isa(n)) {
                for (int k = n->numInData() - 1; k >= 1; --k)
                    push(n->inData(k), Task::Walk);
                push(n->inData(0), Task::Place);
            } else if (!VarExpr::isa(n)) {
                push(n, Task::Walk); // the base's own use is in the live sets already
            }
            continue;
        }
        if (t.task == Task::Define) {
            if (MatrixRefExpr::isa(n)) {
                for (int k = n->numInData() - 1; k >= 1; --k)
                    push(n->inData(k), Task::Walk);
                push(n->inData(0), Task::Define);
            } else if (CastExpr::isa(n) || MatrixReshapeRefExpr::isa(n) || MemberRefExpr::isa(n)) {
                push(n->inData(0), Task::Define);
            } else if (DerefExpr::isa(n)) {
                VarExpr* ve = VarExpr::cast(ExprTools::skipCastsAndReshapes(Expr::cast(n->inData(0))));
                if (ve && ve->var() && ve->var()->isAliasSafe())
                    charge(ve->var(), fLiveOut);
                else
                    push(n, Task::Walk);
            } else if (VarExpr* ve = VarExpr::cast(n)) {
                charge(ve->var(), fLiveOut);
            } else {
                push(n, Task::Walk);
            }
            continue;
        }
        if (CallExpr::isa(n)) {
            chargeWrittenGlobals(static_cast<Expr*>(n));
            Fcn* callee = ExprTools::calledFcn(static_cast<Expr*>(n));
            if (callee && cg_fcn_is_jrk_fcn(callee))
                chargeAllIn(n);
            arguments(static_cast<Expr*>(n));
        } else if (MultiOutputCallExpr* mc = MultiOutputCallExpr::cast(n)) {
            chargeWrittenGlobals(mc);
            for (int k = 0; k < mc->numOutputs(); ++k) {
                Var* v = ExprTools::getPartiallyReferencedVar(mc->output(k), true);
                if (!v || !fIndex->hasIndex(v))
                    continue;
                if (!fOptions.noLiveInAtOutputs)
                    charge(v, fLiveIn);
                charge(v, fLiveOut);
                // The outputs are written together: none may share storage with a later one.
                BitVector* row = fRows[fIndex->getIndex(v)];
                for (int l = k + 1; l < mc->numOutputs(); ++l) {
                    Var* w = ExprTools::getPartiallyReferencedVar(mc->output(l), true);
                    if (w && fIndex->hasIndex(w) && row)
                        row->set_bit(fIndex->getIndex(w));
                }
            }
            arguments(mc);
        } else if (DerefExpr::isa(n)) {
            push(n->inData(0), Task::Place);
        } else if (VarExpr* ve = VarExpr::cast(n)) {
            charge(ve->var(), fLiveOut);
            charge(ve->var(), fLiveIn);
        } else {
            for (int k = n->numInData() - 1; k >= 0; --k)
                push(n->inData(k), Task::Walk);
        }
    }
}

void InterferenceGraph::walk(Node* aExpr) {
    run(aExpr, Task::Walk);
}
void InterferenceGraph::walkPlace(Node* aExpr) {
    run(aExpr, Task::Place);
}
void InterferenceGraph::definePlace(Node* aExpr) {
    run(aExpr, Task::Define);
}

void InterferenceGraph::finalize() {
    for (unsigned i = 0; i < fNumVars; ++i) {
        BitVector* r = fRows[i];
        if (!r)
            continue;
        r->clear_bit(static_cast<int>(i));
        r->forEachSetBit([&](int aJ) {
            if (fIndex->sameTypeClass(static_cast<int>(i), aJ)) {
                if (fRows[aJ])
                    fRows[aJ]->set_bit(static_cast<int>(i));
            } else {
                // Different classes interfere without the rows.
                r->clear_bit(aJ);
            }
        });
    }
}

bool InterferenceGraph::row(int aI, int aJ) const {
    if (!(aI >= 0 && static_cast<unsigned>(aI) < fNumVars)) {
        client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
        return false;
    }
    return fRows[aI] && fRows[aI]->bit_is_set(aJ);
}

bool InterferenceGraph::interferes(int aI, int aJ) const {
    if (!fIndex->sameTypeClass(aI, aJ))
        return true;
    return row(aI, aJ);
}

void InterferenceGraph::addInterference(Var* aA, Var* aB) {
    if (!aA || !aB || !fIndex->hasIndex(aA) || !fIndex->hasIndex(aB))
        return;
    const int a = fIndex->getIndex(aA), b = fIndex->getIndex(aB);
    if (fRows[a])
        fRows[a]->set_bit(b);
    if (fRows[b])
        fRows[b]->set_bit(a);
}

void InterferenceGraph::merge(int aKeep, int aRemove) {
    if (!(aKeep >= 0 && static_cast<unsigned>(aKeep) < fNumVars && aRemove >= 0 &&
          static_cast<unsigned>(aRemove) < fNumVars)) {
        client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
        return;
    }
    BitVector* keep = fRows[aKeep];
    BitVector* gone = fRows[aRemove];
    if (!gone || aKeep == aRemove)
        return;
    gone->forEachSetBit([&](int aK) {
        // A variable does not interfere with itself, also when the two interfered.
        if (aK == aKeep)
            return;
        if (keep)
            keep->set_bit(aK);
        if (BitVector* k = fRows[aK]) {
            k->set_bit(aKeep);
            k->clear_bit(aRemove);
        }
    });
    if (keep)
        keep->clear_bit(aRemove);
    destroyBitVector(gone);
    fRows[aRemove] = nullptr;
}

int InterferenceGraph::degree(int aI) const {
    if (!(aI >= 0 && static_cast<unsigned>(aI) < fNumVars)) {
        client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
        return 0;
    }
    return fRows[aI] ? fRows[aI]->count() : 0;
}

long long InterferenceGraph::numInterferences() const {
    // Pairs of different classes count without their rows: n^2 minus the pairs within each class.
    std::vector<long long> classSize(static_cast<std::size_t>(fIndex->numTypeClasses()) + 1, 0);
    for (unsigned i = 0; i < fNumVars; ++i)
        ++classSize[fIndex->typeClass(static_cast<int>(i))];
    long long total = static_cast<long long>(fNumVars) * fNumVars;
    for (long long s : classSize)
        total -= s * s;
    for (unsigned i = 0; i < fNumVars; ++i)
        if (fRows[i])
            fRows[i]->forEachSetBit([&](int aJ) {
                if (fIndex->sameTypeClass(static_cast<int>(i), aJ))
                    ++total;
            });
    return total;
}

void InterferenceGraph::dumpToString(std::string& aOut) const {
    EnableKravPrettyPrintUniqVar unique(true);
    PrettyPrinter printer(fFcn->ctx(), false);
    // Printing the function once fixes the unique names the lines below use.
    (void)printer.fcnText(fFcn);
    StringBuffer text;
    text.appendFormat("InterferenceGraph for %s:\n", fFcn->name() ? fFcn->name() : "");
    for (unsigned i = 0; i < fNumVars; ++i) {
        Var* v = fIndex->getVar(static_cast<int>(i));
        std::string printed = printer.objText(v);
        const std::size_t first = printed.find_first_not_of(" \t\n");
        printed = first == std::string::npos ? std::string() : printed.substr(first);
        text.appendFormat("%s%05u: %p \"%s\" { ", fIndex->isRequested(v) ? "L" : " ", i, static_cast<void*>(v),
                          printed.c_str());
        if (fRows[i]) {
            fLiveness->appendBitVector(fRows[i], text);
            text.appendFormat(" }\n");
        }
    }
    aOut += text.asString();
}

void InterferenceGraph::dumpToFile(const char* aPath) const {
    FILE* f = aPath ? std::fopen(aPath, "w") : nullptr;
    if (!f) {
        std::fprintf(stderr, "%s: open failed on %s; dump skipped\n", "CG::analysis::InterferenceGraph::dumpToFile",
                     aPath ? aPath : "");
        return;
    }
    std::string text;
    dumpToString(text);
    std::fprintf(f, "%s", text.c_str());
    std::fclose(f);
}

} // namespace CG::analysis
