// Use-def chains kept through an in-place rewrite of operand trees (see the header for the rule).
#include "krav_xform/dom_core/utility/cg_usedef_through_rewrite.hpp"

#include <array>
#include <type_traits>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"

namespace CG {

namespace {

// How the chains' walk (the reaching-uses engine's steps) takes a node: as a plain value whose
// operands are values too, or in one of the ways a change around which may change what a variable's
// occurrence is. Of the latter, the four that a plain read or a root store is made of are told apart.
enum class Kind : std::uint8_t { Value, Special, Var, Deref, Assign, Cast };

template <class C> constexpr Kind kindOfClass() {
    if constexpr (std::is_base_of_v<VarExpr, C>)
        return Kind::Var;
    else if constexpr (std::is_base_of_v<DerefExpr, C>)
        return Kind::Deref;
    else if constexpr (std::is_base_of_v<AssignExpr, C>)
        return Kind::Assign;
    else if constexpr (std::is_base_of_v<CastExpr, C>)
        return Kind::Cast;
    else if constexpr (std::is_base_of_v<AbstractCallExpr, C> || std::is_base_of_v<VirtualAssignExpr, C> ||
                       std::is_base_of_v<MatrixValExpr, C> || std::is_base_of_v<MemberValExpr, C> ||
                       std::is_base_of_v<MatrixDimsValExpr, C> || std::is_base_of_v<MatrixRefExpr, C> ||
                       std::is_base_of_v<MemberRefExpr, C> || std::is_base_of_v<MatrixDimsRefExpr, C> ||
                       std::is_base_of_v<MatrixReshapeRefExpr, C>)
        return Kind::Special;
    else
        return Kind::Value;
}

constexpr int kFirstOp = UseDefThroughRewrite::kFirstPlainOp, kNumOps = UseDefThroughRewrite::kNumPlainOps;

constexpr std::array<Kind, kNumOps> makeKinds() {
    std::array<Kind, kNumOps> k{};
    for (Kind& x : k)
        x = Kind::Special; // codes without a line: asked of the node itself
#define CG_OP(code, name, cls, label, arity, dispatch) k[(code) - kFirstOp] = kindOfClass<cls>();
#include "voxr/cfg/op.def"
#undef CG_OP
    k[CORE_CELL_REF - kFirstOp] = Kind::Special;
    return k;
}
constexpr std::array<Kind, kNumOps> kKinds = makeKinds();

constexpr std::array<bool, kNumOps> makePlain() {
    std::array<bool, kNumOps> p{};
    for (int i = 0; i < kNumOps; ++i)
        p[i] = kKinds[i] == Kind::Value;
    return p;
}
constexpr std::array<bool, kNumOps> kPlain = makePlain();

Kind kindOf(const Node* aNode) {
    const unsigned k = static_cast<unsigned>(aNode->op() - kFirstOp);
    if (k < static_cast<unsigned>(kNumOps) && kKinds[k] != Kind::Special)
        return kKinds[k];
    // A code defined by library code has the class it was registered with.
    if (VarExpr::isa(aNode))
        return Kind::Var;
    if (DerefExpr::isa(aNode))
        return Kind::Deref;
    if (AssignExpr::isa(aNode))
        return Kind::Assign;
    if (CastExpr::isa(aNode))
        return Kind::Cast;
    if (aNode->op() == CORE_CELL_REF || AbstractCallExpr::isa(aNode) || VirtualAssignExpr::isa(aNode) ||
        MatrixValExpr::isa(aNode) || MemberValExpr::isa(aNode) || MatrixDimsValExpr::isa(aNode) ||
        MatrixRefExpr::isa(aNode) || MemberRefExpr::isa(aNode) || MatrixDimsRefExpr::isa(aNode) ||
        MatrixReshapeRefExpr::isa(aNode))
        return Kind::Special;
    return Kind::Value;
}

// A slot the walk takes as written (or, for a classifier, read by reference) rather than as a value.
bool writtenSlot(const Node* aConsumer, int aSlot) {
    if (aSlot != 0)
        return false;
    if (AssignExpr::isa(aConsumer) || VirtualAssignExpr::isa(aConsumer))
        return true;
    return ForEntryStmt::isa(aConsumer) || InitStmt::isa(aConsumer) || ParallelForEntryStmt::isa(aConsumer) ||
           ParallelVarClassifierStmt::isa(aConsumer);
}

} // namespace

const std::array<bool, UseDefThroughRewrite::kNumPlainOps> UseDefThroughRewrite::kPlainValueOps = kPlain;

bool UseDefThroughRewrite::plainPlace(const Node* aNode) {
    const Kind kind = kindOf(aNode);
    if (kind == Kind::Value)
        return true;
    const Node* consumer = aNode->outData();
    if (!consumer || kind == Kind::Special)
        return false;
    const int slot = aNode->outDataDstIndex();
    switch (kind) {
    case Kind::Var:
        if (DerefExpr::isa(consumer))
            return true;
        if (AssignExpr::isa(consumer))
            return slot == 0 && ExprStmt::isa(consumer->outData());
        return consumer->isStmt() && writtenSlot(consumer, slot) && !ParallelVarClassifierStmt::isa(consumer);
    case Kind::Deref: {
        // An assignment's value is read as any operand is.
        const bool valuePlace = AssignExpr::isa(consumer)
                                    ? slot == 1
                                    : (consumer->isStmt() || kindOf(consumer) == Kind::Value ||
                                       kindOf(consumer) == Kind::Cast) &&
                                          !writtenSlot(consumer, slot);
        return valuePlace && VarExpr::isa(aNode->inData(0));
    }
    case Kind::Assign:
        return ExprStmt::isa(consumer);
    case Kind::Cast:
        // A cast is a value, but on the written side the walk looks through it to what it writes.
        return !writtenSlot(consumer, slot);
    default:
        return false;
    }
}

UseDefThroughRewrite::UseDefThroughRewrite(Fcn* aFcn) : fFcn(aFcn) {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (!cfg || !cfg->listInCreationOrder() || !cfg->lastNode())
        return;
    fChains = analysis::AnalysisManager::useDefAtHand(aFcn);
    // Chains between definitions would name the reads' definitions' kills too: only use-def chains.
    if (!fChains.isNull() && fChains->params().getChainsMode() != UseDefParams::UseDefChains)
        giveUp();
    fFrom = cfg->modCount();
    fLastSerial = cfg->lastNode()->serial();
}

void UseDefThroughRewrite::endStmt(Stmt* aStmt, bool aRewritten) {
    if (!active() || !aRewritten)
        return;
    // A test made constant changes no chain until the next pass bypasses it, which can keep them.
    if (!fStmtPlain)
        giveUp();
    else
        fRewritten.push_back(aStmt);
}

bool UseDefThroughRewrite::editsKeepChains() {
    if (!active())
        return false;
    Cfg* cfg = fFcn->cfg();
    if (!cfg->listInCreationOrder()) {
        giveUp();
        return false;
    }
    // What the rewrite made: values only.
    for (Node* m = cfg->lastNode(); m && m->serial() > fLastSerial; m = m->prev())
        if (!m->markedForDeletion() && (m->isStmt() || kindOf(m) != Kind::Value)) {
            giveUp();
            return false;
        }
    // The rewritten trees hold their variables as plainly as before.
    for (Stmt* s : fRewritten)
        for (int i = 0, n = s->numInData(); i < n; ++i)
            if (!walkOperandTree(s->inData(i), [](Node* aNode) { return plainPlace(aNode); })) {
                giveUp();
                return false;
            }
    return true;
}

void UseDefThroughRewrite::beforeCompaction() {
    if (!editsKeepChains())
        return;
    // What the compaction frees: every node up to the first marked one, or to one in no slot.
    Cfg* cfg = fFcn->cfg();
    std::vector<Node*> roots;
    for (Node* n = cfg->firstNode(); n; n = n->next())
        if (n->isStmt() ? n->markedForDeletion() : n->markedForDeletion() || !n->outData())
            roots.push_back(n);
    dropGoing(roots.data(), roots.size());
}

void UseDefThroughRewrite::beforeCutOff(Node* const* aRoots, std::size_t aCount) {
    if (editsKeepChains())
        dropGoing(aRoots, aCount);
}

void UseDefThroughRewrite::dropGoing(Node* const* aRoots, std::size_t aCount) {
    Cfg* cfg = fFcn->cfg();
    // Those are the roots; below them, the operands each holds. Of them, only whole plain reads (a
    // dereference with its variable) and values, and no statement.
    std::vector<std::uint8_t> goes;
    std::vector<Node*> region;
    if (aCount)
        goes.assign(std::size_t(cfg->lastNode()->serial()) + 1, 0);
    for (std::size_t j = 0; j < aCount; ++j) {
        Node* r = aRoots[j];
        if (r->isStmt()) {
            giveUp();
            return;
        }
        if (goes[r->serial()])
            continue;
        goes[r->serial()] = 1;
        const std::size_t from = region.size();
        region.push_back(r);
        for (std::size_t i = from; i < region.size(); ++i) {
            Node* n = region[i];
            for (int k = 0, c = n->numInData(); k < c; ++k)
                if (Node* o = n->inData(k);
                    o && o->outData() == n && o->outDataDstIndex() == k && !goes[o->serial()]) {
                    goes[o->serial()] = 1;
                    region.push_back(o);
                }
        }
    }
    std::vector<Node*> vars;
    for (Node* n : region) {
        const Kind kind = kindOf(n);
        if (kind == Kind::Value || kind == Kind::Cast)
            continue;
        bool wholeRead = false;
        if (kind == Kind::Var) {
            const Node* d = n->outData();
            wholeRead = d && DerefExpr::isa(d) && d->inData(0) == n && goes[d->serial()];
            if (wholeRead)
                vars.push_back(n);
        } else if (kind == Kind::Deref) {
            const Node* v = n->inData(0);
            wholeRead = v && VarExpr::isa(v) && v->outData() == n;
        }
        if (!wholeRead) {
            giveUp();
            return;
        }
    }
    // Those reads are all the occurrences that go: their entries go with them, without a walk over
    // the rest of the graph and the chains. The compaction frees them either way.
    for (Node* v : vars)
        if (!v->markedForDeletion())
            v->markForDeletion();
    fChains->dropReads(vars.data(), vars.size());
    fKept = true;
}

void UseDefThroughRewrite::afterCompaction() {
    if (active() && (fKept || fFcn->cfg()->modCount() == fFrom))
        analysis::AnalysisManager::keepUseDefSince(fFcn, fFrom);
    fChains.reset();
}

} // namespace CG
