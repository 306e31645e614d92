// The importer: IR functions into compiled functions. A body is translated node by node in post-order
// over predecessors, so each node's code follows its predecessors' and one of them falls through; the
// others jump. Labels hold CFG nodes until the body is complete and are then resolved to the
// instructions their nodes got.

#include "krav_xform/core_interp/cgi_import.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kq/feature.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_forloopinfo.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/symbolicsize.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"
#include "voxr/var/var.hpp"

namespace {
KqTestingHook gDiagnosticsTesting("DiagnosticsTesting",
                                  "Import overflow diagnostics into the core interpreter",
                                  "krav_xform/core_interp/cgi_import", "Quantix", 0);
constexpr const char* kFile = "krav_xform/core_interp/cgi_import";
} // namespace

KqTestingHook* const KQFEAT_DiagnosticsTesting = &gDiagnosticsTesting;

namespace CGI {

namespace {

// The cast is unchecked, so aObj has to be a symbol or null.
const char* irName(const CG_Obj* aObj) {
    const CG::Symbol* s = static_cast<const CG::Symbol*>(aObj);
    const char* n = s ? s->name() : nullptr;
    return n ? cg_string_toascii(n) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- construction

Importer::Importer(CG_Ctx* aCtx, Machine* aMachine)
    : fCtx(aCtx), fPool(aMachine->pool()), fMachine(aMachine), fInstrBuilder(aMachine->pool()) {
    // The maps are placed in pool memory and so need the explicit destruction that the destructor
    // gives them.
    fTypeProp = poolNew<CG::IdMap<CG::Type*, Type*>>(fPool, fPool);
    fConstProp = poolNew<CG::IdMap<CG::Const*, Const*>>(fPool, fPool);
    fVarProp = poolNew<CG::IdMap<CG::Var*, PointerConst*>>(fPool, fPool);
    fNodeProp = poolNew<CG::IdMap<CG::Node*, std::int32_t>>(fPool, fPool);
    fFunctionCache = poolNew<CG::IdMap<CG::Const*, Function*>>(fPool, fPool);
    fInt32Type = poolNew<IntType>(fPool, 32, true);
    fIgnoredType = poolNew<PointerType>(fPool, fInt32Type);
    // fIgnoredObject is made when first asked for (ignoredObject).
    fBoolType = poolNew<BoolType>(fPool);
    fVoidType = poolNew<VoidType>(fPool);
}

namespace {
template <class T> void poolDestroy(T* aObj) {
    if (aObj) {
        aObj->~T();
        mempool_recycle(aObj);
    }
}
} // namespace

Importer::~Importer() {
    poolDestroy(fTypeProp);
    poolDestroy(fConstProp);
    poolDestroy(fVarProp);
    poolDestroy(fNodeProp);
    poolDestroy(fFunctionCache);
}

// import_function looks in both tables, so they are emptied together. The functions themselves are
// not destroyed here.
void Importer::clear_function_cache() {
    fSpecializations.clear();
    poolDestroy(fFunctionCache);
    fFunctionCache = poolNew<CG::IdMap<CG::Const*, Function*>>(fPool, fPool);
}

// ---------------------------------------------------------------- intrinsics

IntrinsicFunction Importer::map_intrinsic(int aIrIntrinsic) {
    // An entry of 0 means there is no intrinsic, and import_function then translates the
    // function's body instead. The index has to stay within 0 to 44, the 45 entries of the table.
    static const IntrinsicFunction kMap[45] = {2,  0,  3,  0,  4,  0,  5,  6,  7,  8,  9,  10, 0,  16, 14,
                                               15, 11, 12, 1,  25, 24, 26, 13, 17, 18, 19, 21, 20, 23, 22,
                                               34, 35, 36, 27, 28, 29, 30, 31, 0,  37, 0,  32, 33, 38, 0};
    if (aIrIntrinsic < 0 || aIrIntrinsic > 44) {
        client_assertion_failed(kFile, __LINE__, "0");
        return 0;
    }
    return kMap[aIrIntrinsic];
}

// ---------------------------------------------------------------- function import

Function* Importer::import_function(CG::Const* aFcn, CG::Node* aCall) {
    // Null means that the callee is absent, screened out or without a usable definition, and the
    // caller decides what to do about it. A graph that is present but cannot be translated throws
    // instead.
    if (!aFcn)
        return nullptr;
    if (fImportControl && !fImportControl->pre_screen_call(aFcn, aCall))
        return nullptr;
    Function* cached = nullptr;
    if (fFunctionCache->get(aFcn, cached) && cached)
        return cached;
    std::vector<const void*> key;
    std::vector<std::pair<CG::Var*, CG::Type*>> bindings;
    if (fImportControl) {
        if (!fImportControl->import_fcn(aFcn))
            return nullptr;
        aFcn = fImportControl->get_import_fcn(aFcn);
        if (!CG::Fcn::isa(aFcn))
            return nullptr;
    }
    CG::Fcn* fcn = CG::Fcn::cast(aFcn);
    if (!fcn)
        return nullptr;
    if (aCall && bind_open_params(fcn, aCall, bindings)) {
        // A callee with bound open parameters is cached per binding. The key is the function
        // followed by one entry for each input and output, null where nothing is bound: with two
        // inputs, one output and only the second input bound to T it is {fcn, null, T, null}. An
        // empty key later marks the unspecialized case.
        key.push_back(aFcn);
        for (int i = 0; i < fcn->numInputs() + fcn->numOutputs(); ++i) {
            CG::Var* v = i < fcn->numInputs() ? fcn->inputVar(i) : fcn->outputVar(i - fcn->numInputs());
            const void* bound = nullptr;
            for (const auto& b : bindings)
                if (b.first == v)
                    bound = b.second;
            key.push_back(bound);
        }
        if (auto it = fSpecializations.find(key); it != fSpecializations.end())
            return it->second;
    }

    IntrinsicFunction intrinsic = 0;
    if (CG::IntrinsicFcn* in = CG::IntrinsicFcn::cast(fcn))
        intrinsic = map_intrinsic(in->code());
    const bool isTessel = fImportControl && fImportControl->is_tessel_fcn(aFcn);
    const bool hasBody = !isTessel && intrinsic == 0;
    if (hasBody && !fcn->cfg())
        return nullptr;

    int temps = 0;
    // The graph is checked before the function is made or cached, so a refusal here leaves nothing
    // to undo.
    if (hasBody && check_importable_cfg(fcn, &temps)) {
        const char* name = irName(fcn);
        throw makeImportCfgFailedError(InterpError::InvalidProgram, nullptr,
                                       name && *name ? name : "<unnamed function>");
    }
    // Locals are reserved once, so this count has to cover each scope variable and the three
    // temporaries of each for loop; new_local melts down beyond it.
    const int capacity = hasBody ? count_scope_vars(fcn->localScope()) + temps : 0;

    Function* f = poolNew<Function>(fPool, fPool, aFcn, fcn->numInputs(), fcn->numOutputs(), capacity);
    // The entry is made before the body is translated, so that a recursive call finds this
    // function rather than importing it again without end.
    if (key.empty())
        fFunctionCache->put(aFcn, f);
    else
        fSpecializations.emplace(key, f);
    // Translating a body can import a callee through this same method, so the per-function state
    // is saved here and put back on both exits.
    VarEnv* savedEnv = fVarEnv;
    fVarEnv = nullptr;
    Function* savedFunction = fCurrentFunction;
    fCurrentFunction = f;
    // The swap makes this call's bindings current and parks the outer ones in the local vector;
    // the same swap in restore reverses it.
    std::swap(fOpenBindings, bindings);
    auto restore = [&] {
        fVarEnv = savedEnv;
        fCurrentFunction = savedFunction;
        std::swap(fOpenBindings, bindings);
    };
    try {
        import_signature(f, fcn);
        if (hasBody) {
            bind_open_locals(fcn);
            import_locals(f, fcn->localScope());
            import_body(f, fcn);
        }
    } catch (...) {
        // A half-translated function must not stay cached, or the next call to it would be handed
        // incomplete code.
        if (key.empty())
            fFunctionCache->remove(aFcn);
        else
            fSpecializations.erase(key);
        restore();
        throw;
    }
    restore();
    fMachine->addFunction(f);
    f->set_tessel_fcn(isTessel);
    f->set_intrinsic(intrinsic);
    return f;
}

namespace {
// A for loop is irreducible when its body can be entered other than through its entry statement:
// when a start statement reaches the source of its back edge on a path that avoids the entry, i.e.
// when the entry does not dominate that source. One dominator tree (Lengauer-Tarjan, path compression
// from an explicit stack) answers it for every loop of the graph: a body walk per loop would be
// quadratic in the nesting depth.
class ForLoopReducibility {
  public:
    // The order is fixed: the dominator pass works on the depth-first numbers, and the intervals
    // are taken from the finished dominator tree.
    ForLoopReducibility(CG::Cfg* aCfg, MemPool* aPool) : fNumber(aPool) {
        number(aCfg);
        dominators();
        intervals();
    }

    bool isIrreducible(CG::AbstractForEntryStmt* aEntry) const {
        // Without a back edge, or with one that leaves the entry itself, there is no separate
        // source that could be reached around the entry.
        CG::Edge* back = aEntry->loopBackEdge();
        if (!back || back->src() == aEntry)
            return false;
        const int s = numberOf(back->src());
        if (s < 0)
            return false; // no start statement reaches the body
        const int e = numberOf(aEntry);
        // An entry with interval [3, 8] dominates a source with [5, 6], so that loop is reducible.
        // If the entry has no number while the source has one, the body was reached without the
        // entry.
        return e < 0 || !(fIn[e] <= fIn[s] && fOut[s] <= fOut[e]);
    }

  private:
    int numberOf(CG::Stmt* aStmt) const {
        int k = -1;
        return fNumber.get(aStmt, k) ? k : -1;
    }

    // Depth-first numbering from a virtual root (number 0) whose successors are the start statements.
    void number(CG::Cfg* aCfg) {
        // Slot 0 belongs to the virtual root and has no statement, which is why the dominator pass
        // stops at 1 before reading fVertex.
        fVertex.push_back(nullptr);
        fParent.push_back(-1);
        struct Frame {
            CG::Stmt* fStmt;
            int fNext;
        };
        std::vector<Frame> stack;
        auto visit = [&](CG::Stmt* aStmt, int aParent) {
            fNumber.put(aStmt, static_cast<int>(fVertex.size()));
            fVertex.push_back(aStmt);
            fParent.push_back(aParent);
            stack.push_back({aStmt, 0});
        };
        for (CG::Node* n = aCfg->firstNode(); n; n = n->next()) {
            CG::StartStmt* root = CG::StartStmt::cast(n);
            if (!root || n->markedForDeletion() || numberOf(root) >= 0)
                continue;
            visit(root, 0);
            while (!stack.empty()) {
                // f refers into the stack's storage, and visit may reallocate it, so f must not be
                // used after the visit call below.
                Frame& f = stack.back();
                if (f.fNext == f.fStmt->numOutEdges()) {
                    stack.pop_back();
                    continue;
                }
                CG::Edge* e = f.fStmt->outEdge(f.fNext++);
                CG::Stmt* d = e ? e->dst() : nullptr;
                if (d && numberOf(d) < 0)
                    visit(d, numberOf(f.fStmt));
            }
        }
    }

    int eval(int aV) {
        // Returns the vertex with the smallest semidominator on the linked path above and
        // including aV, leaving out the forest root. A vertex not yet linked answers for itself.
        if (fAncestor[aV] < 0)
            return aV;
        // Compress the path to the forest root, from the top down.
        fPath.clear();
        // Vertices directly below the root need no compression. For the chain 4 to 3 to 2 to 1
        // with root 1, the loop collects 4 and 3; handling 3 first lets 4 take over its updated
        // label, and both end up pointing at 1.
        for (int x = aV; fAncestor[fAncestor[x]] >= 0; x = fAncestor[x])
            fPath.push_back(x);
        while (!fPath.empty()) {
            const int x = fPath.back();
            fPath.pop_back();
            const int a = fAncestor[x];
            if (fSemi[fLabel[a]] < fSemi[fLabel[x]])
                fLabel[x] = fLabel[a];
            fAncestor[x] = fAncestor[a];
        }
        return fLabel[aV];
    }

    void dominators() {
        const int n = static_cast<int>(fVertex.size());
        fSemi.resize(n);
        fLabel.resize(n);
        fAncestor.assign(n, -1);
        fIdom.assign(n, 0);
        std::vector<int> bucketHead(n, -1), bucketNext(n, -1);
        for (int i = 0; i < n; ++i)
            fSemi[i] = fLabel[i] = i;
        // Vertices are taken in descending number, so that those with higher numbers are already
        // linked into the forest when eval is asked about them.
        for (int w = n - 1; w >= 1; --w) {
            CG::Stmt* s = fVertex[w];
            if (fParent[w] == 0)
                fSemi[w] = 0; // the virtual root precedes every start statement
            for (int i = 0; i < s->numInEdges(); ++i) {
                CG::Edge* e = s->inEdge(i);
                const int v = e && e->src() ? numberOf(e->src()) : -1;
                // A predecessor without a number is unreachable from the start statements and has
                // no say in dominance.
                if (v < 0)
                    continue;
                const int u = eval(v);
                if (fSemi[u] < fSemi[w])
                    fSemi[w] = fSemi[u];
            }
            // Buckets are lists threaded through one array, which suffices because a vertex sits
            // in a single bucket, that of its semidominator.
            bucketNext[w] = bucketHead[fSemi[w]];
            bucketHead[fSemi[w]] = w;
            const int p = fParent[w];
            fAncestor[w] = p;
            for (int v = bucketHead[p]; v >= 0; v = bucketNext[v]) {
                const int u = eval(v);
                // If a vertex u on the path has a smaller semidominator, v shares u's immediate
                // dominator, which may not be known yet. u is stored in its place and resolved by
                // the last loop.
                fIdom[v] = fSemi[u] < fSemi[v] ? u : p;
            }
            bucketHead[p] = -1;
        }
        // Ascending order matters: the entry that a postponed vertex points to has a smaller
        // number and is already final.
        for (int w = 1; w < n; ++w)
            if (fIdom[w] != fSemi[w])
                fIdom[w] = fIdom[fIdom[w]];
    }

    // Entry and exit times of a walk over the dominator tree: a dominates b when a's interval holds b's.
    void intervals() {
        const int n = static_cast<int>(fVertex.size());
        std::vector<int> firstChild(n, -1), nextSibling(n, -1);
        // The parent links of the tree become child lists, so the walk can go downwards without
        // recursion.
        for (int w = n - 1; w >= 1; --w) {
            nextSibling[w] = firstChild[fIdom[w]];
            firstChild[fIdom[w]] = w;
        }
        fIn.assign(n, 0);
        fOut.assign(n, 0);
        int clock = 0;
        std::vector<int> stack{0};
        fIn[0] = clock++;
        std::vector<int> cursor(firstChild);
        while (!stack.empty()) {
            const int v = stack.back();
            const int c = cursor[v];
            // One clock serves entries and exits, which makes intervals nest: a root with a single
            // child gets [0, 3] and the child [1, 2].
            if (c < 0) {
                fOut[v] = clock++;
                stack.pop_back();
                continue;
            }
            cursor[v] = nextSibling[c];
            fIn[c] = clock++;
            stack.push_back(c);
        }
    }

    CG::IdMap<CG::Stmt*, int> fNumber;
    std::vector<CG::Stmt*> fVertex;
    // These are indexed by depth-first number, except fPath, which is scratch space for eval.
    std::vector<int> fParent, fSemi, fLabel, fAncestor, fIdom, fIn, fOut, fPath;
};
} // namespace

bool Importer::check_importable_cfg(CG::Fcn* aFcn, int* aNumTemps) {
    *aNumTemps = 0;
    // The result is true when the graph cannot be imported. aNumTemps is complete only when the
    // result is false, since a refusal leaves the loop early.
    CG::Cfg* cfg = aFcn->cfg();
    if (!cfg) {
        client_assertion_failed(kFile, __LINE__, "aFcn->cfg()");
        return true;
    }
    // The dominator analysis is built at the first for loop met, so a graph without loops doesn't
    // pay for it.
    std::optional<ForLoopReducibility> loops;
    for (CG::Node* n = cfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion() || !CG::AbstractForEntryStmt::isa(n))
            continue;
        if (cfg->isClassic())
            return true;
        // Every for-entry statement of a core graph is one for loop: index, step, end.
        *aNumTemps += 3;
        if (!loops)
            loops.emplace(cfg, fPool);
        if (loops->isIrreducible(static_cast<CG::AbstractForEntryStmt*>(n)))
            return true;
    }
    return false;
}

// The walk covers the same nested scopes as import_locals. Both have to agree on what counts as a
// variable, or new_local would run out of cells.
int Importer::count_scope_vars(CG::Scope* aScope) {
    if (!aScope)
        return 0;
    int n = 0;
    for (CG::Symbol* s = aScope->head(); s; s = s->next())
        if (s->id() == CG_VAR)
            ++n;
    for (CG::Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        n += count_scope_vars(c);
    return n;
}

CG::Node* Importer::error_node() const {
    if (!fCurrentObject)
        return nullptr;
    if (fCurrentObject->id() == CG_NODE)
        return static_cast<CG::Node*>(fCurrentObject);
    // A variable has no place in the graph, so the first expression that refers to it stands in
    // for one; null is returned if there is none.
    if (CG::Var* v = CG::Var::cast(fCurrentObject)) {
        CG::Fcn* f = v->fcn();
        CG::Cfg* cfg = f ? f->cfg() : nullptr;
        for (CG::Node* n = cfg ? cfg->firstNode() : nullptr; n; n = n->next())
            if (CG::VarExpr* ve = CG::VarExpr::cast(n); ve && ve->var() == v)
                return ve;
    }
    return nullptr;
}

// The assignment is added while the signature and locals are imported, ahead of the body, so it
// runs before the body's statements. The slot has to have its type by then, as the assignment
// takes it from there.
void Importer::import_initial_value(Function* aF, PointerConst* aSlot, CG::Var* aVar) {
    CG::Const* init = aVar->initialValue();
    if (!init)
        return;
    Const* value = import_const(init, aVar);
    if (!value)
        throw makeImportConstFailedError(InterpError::ImportError, nullptr);
    Instr lhs, rhs, assign;
    fInstrBuilder.make_const(lhs, aSlot, nullptr);
    fInstrBuilder.make_const(rhs, value, nullptr);
    fInstrBuilder.make_binary(assign, I_ASSIGN, aSlot->type(), nullptr, lhs, rhs);
    aF->add_instr(assign);
}

void Importer::import_var(Function* aF, PointerConst* aSlot, CG::Var* aVar, bool aIgnored) {
    if (!aVar->type()) {
        // error_node works from fCurrentObject, which is pointed at the variable just long enough
        // to find a node for the error.
        CG_Obj* saved = fCurrentObject;
        fCurrentObject = aVar;
        CG::Node* n = error_node();
        fCurrentObject = saved;
        throw makeUnsupportedTypeError(InterpError::Unsupported, n);
    }
    if (aIgnored) {
        // An ignored variable gets a placeholder type, no entry in fVarProp and no initial value.
        aSlot->setType(fIgnoredType);
        return;
    }
    // The slot is a cell that points at the variable's storage, hence the pointer type around the
    // declared one.
    aSlot->setType(import_type_for(CG::TypeFactory(fCtx).pointerType(aVar->type()), aVar));
    fVarProp->put(aVar, aSlot);
    import_initial_value(aF, aSlot, aVar);
}

void Importer::import_signature(Function* aF, CG::Fcn* aFcn) {
    for (int i = 0; i < aFcn->numInputs(); ++i) {
        CG::Var* v = aFcn->inputVar(i);
        const bool ignored = fImportControl && fImportControl->is_ignored_var(v);
        import_var(aF, aF->input(i), v, ignored);
    }
    for (int j = 0; j < aFcn->numOutputs(); ++j)
        import_var(aF, aF->output(j), aFcn->outputVar(j), false);
}

void Importer::import_locals(Function* aF, CG::Scope* aScope) {
    KRAV_ON_DEEP_STACK(import_locals(aF, aScope));
    if (!aScope)
        return;
    for (CG::Symbol* s = aScope->head(); s; s = s->next())
        if (CG::Var* v = CG::Var::cast(s))
            import_var(aF, aF->new_local(""), v, false);
    for (CG::Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        import_locals(aF, c);
}

void Importer::import_body(Function* aF, CG::Fcn* aFcn) {
    CG::Cfg* cfg = aFcn->cfg();
    ForLoopInfo::RegistrationGuard guard(cfg->ctx());
    if (!cfg->isCore()) {
        const char* name = irName(aFcn);
        throw makeImportCfgFailedError(InterpError::InvalidProgram, nullptr,
                                       name && *name ? name : "<unnamed function>");
    }
    // Marks of this body's walk; a nested import (a callee) walks with marks of its own.
    CG::IdMap<CG::Node*, bool> marks(fPool);
    CG::IdMap<CG::Node*, bool>* savedMarks = fVisited;
    fVisited = &marks;
    try {
        // The start node counts as visited from the outset, so the backward walk ends there and
        // gives it no code or index.
        if (cfg->start())
            marks.put(cfg->start(), true);
        // The walk runs from the end node over predecessors, so a statement that cannot reach the
        // end gets no code.
        import_node(aF, cfg->end());
    } catch (...) {
        fVisited = savedMarks;
        throw;
    }
    fVisited = savedMarks;
    // The closing return also gives jumps to a skipped last statement somewhere to land, because
    // such a node's index is the size of the code at that point.
    Instr ret;
    fInstrBuilder.make_return(ret);
    aF->add_instr(ret);
    resolve_labels(aF);
}

// Labels become addresses into the code array, so this has to come after the last add_instr, which
// may move the array.
void Importer::resolve_labels(Function* aF) {
    Instr* code = aF->code();
    for (std::uint32_t k = 0; k < aF->code_size(); ++k) {
        const unsigned op = code[k].rawOpcode();
        if (op != I_IF && op != I_SWITCH && op != I_GOTO)
            continue;
        for (unsigned i = 0; i < code[k].numInputs(); ++i) {
            Instr operand = code[k].input(static_cast<int>(i));
            if (operand.rawOpcode() != I_LABEL)
                continue;
            CG::Node* target = operand.node();
            std::int32_t index = -1;
            // A target that was never translated has no index, and the import fails instead of
            // leaving an unresolved jump.
            if (!fNodeProp->get(target, index) || index < 0 ||
                static_cast<std::uint32_t>(index) >= aF->code_size())
                throw makeInvalidJumpError(InterpError::InvalidProgram, target);
            *static_cast<void**>(operand.operands()) = &code[index];
        }
    }
}

void Importer::import_node(Function* aF, CG::Node* aNode) {
    KRAV_ON_DEEP_STACK(import_node(aF, aNode));
    if (!aNode || fVisited->containsKey(aNode))
        return;
    // The node is marked before its predecessors are visited; otherwise a loop's back edge would
    // lead the recursion round for ever.
    fVisited->put(aNode, true);
    CG::Stmt* s = CG::Stmt::cast(aNode);
    CG::AbstractForEntryStmt* forEntry = CG::AbstractForEntryStmt::cast(aNode);
    const int n = s ? s->numInEdges() : 0;
    for (int i = 0; i < n; ++i) {
        CG::Edge* e = s->inEdge(i);
        import_node(aF, e ? e->src() : nullptr);
        if (forEntry) {
            // A for entry has no single place for its code: the loop entry edge brings the
            // initialization and the other in-edge the increment, each emitted right after the
            // predecessor it belongs to.
            if (e == forEntry->loopEntryEdge())
                import_for_init(aF, forEntry);
            else
                import_for_increment(aF, forEntry);
            if (i != n - 1) {
                Instr g;
                fInstrBuilder.make_goto(g, make_label(forEntry->outEdge(0)), aNode);
                aF->add_instr(g);
            }
        } else if (i != n - 1) {
            // With three in-edges, jumps follow the code of edges 0 and 1, while edge 2 runs on
            // into this node's own code.
            Instr g;
            fInstrBuilder.make_goto(g, make_label(e), aNode);
            aF->add_instr(g);
        }
    }
    Instr own = import_stmt(aNode);
    // A skipped statement adds no instruction, so its node takes the index of whatever is added
    // next and jumps to it land there.
    std::int32_t index = static_cast<std::int32_t>(aF->code_size());
    if (own.rawOpcode() != I_SKIP)
        index = aF->add_instr(own);
    // A for entry is left out because make_label never aims at it, but at its index start or index
    // step.
    if (!forEntry)
        fNodeProp->put(aNode, index);
}

Instr Importer::make_label(CG::Edge* aEdge) {
    CG::Node* target = aEdge ? aEdge->dst() : nullptr;
    if (CG::AbstractForEntryStmt* forEntry = CG::AbstractForEntryStmt::cast(target)) {
        // The edge decides where a jump into a for loop lands: coming from the body it goes to the
        // increment, otherwise to the initialization. resolve_labels looks these two nodes up, so
        // they need an index of their own.
        if (aEdge == forEntry->bodyExitEdge()) {
            target = forEntry->indexStep();
        } else {
            if (aEdge != forEntry->loopEntryEdge())
                client_assertion_failed(kFile, __LINE__, "aEdge == forEntry->loopEntryEdge()");
            target = forEntry->indexStart();
        }
    }
    Instr label;
    fInstrBuilder.make_label(label, target);
    return label;
}

// ---------------------------------------------------------------- calls for constant folding

Instr Importer::import_call_for_outputs(CG::Node* aCall, CG::GrowableArray<Const*>* aOutputs) {
    // Input 0 of the call is the callee and its arguments start at input 1.
    CG::Node* callee = aCall->inData(0);
    CG::Type* t = callee ? callee->type() : nullptr;
    CG::FcnType* fcnType = CG::FcnType::cast(t);
    if (!fcnType) {
        client_assertion_failed(kFile, __LINE__, "cg_type_is_function(fcnType)");
        Instr a;
        fInstrBuilder.make_abort(a, aCall, nullptr);
        return a;
    }
    const int nOutputs = fcnType->numOutputs();
    const int count = 1 + fcnType->numInputs() + nOutputs;
    // The callee has to be a constant, because the function is looked up now and not when the code
    // runs.
    if (!callee || callee->op() != CG::CORE_CONST)
        throw makeNonConstantError(InterpError::NonConstant, callee);
    CG::Const* c = static_cast<CG::ConstExpr*>(callee)->value();
    Function* f = import_function(CG::Fcn::isa(c) ? c : nullptr, aCall);
    // A missing definition yields an abort instruction rather than an exception, so the import
    // itself carries on.
    if (!f)
        return make_abort(aCall, "Could not find definition of function '%s'", irName(c));
    if (!aOutputs || aOutputs->size() != nOutputs)
        client_assertion_failed(kFile, __LINE__, "outputConsts->size() == nOutputs");
    if (count > Instr::maxNumOfInputs())
        throw makeTooManyInputsError(InterpError::ImportError, aCall);
    // The operands are laid out as function, inputs, outputs. With two inputs and one output that
    // makes 4 slots, and the output sits at 1 + 2 + 0 = 3.
    Instr* block = fInstrBuilder.block(count);
    fInstrBuilder.make_fcn(block[0], f, callee);
    const int nIn = fcnType->numInputs();
    for (int i = 1; i <= nIn; ++i)
        block[i] = import_expr(aCall->inData(i));
    for (int k = 0; k < nOutputs; ++k) {
        Const* out = aOutputs && k < aOutputs->size() ? (*aOutputs)[k] : nullptr;
        if (!out)
            client_assertion_failed(kFile, __LINE__, "k!=0");
        // Results go into constants supplied by the caller and passed as operands, which is why
        // the call is made in its form without an output.
        fInstrBuilder.make_const(block[1 + nIn + k], out, aCall);
    }
    Instr call;
    if (f->is_tessel_fcn())
        fInstrBuilder.make_qz_call_no_output(call, aCall, count, block);
    else
        fInstrBuilder.make_call_no_output(call, aCall, count, block);
    return call;
}

// Takes over the array: its constants are released first, then the array itself, so the caller
// must not use either afterwards.
void Importer::release_outputs(CG::GrowableArray<Const*>* aOutputs) {
    if (!aOutputs)
        return;
    for (int i = 0; i < aOutputs->size(); ++i)
        if (Const* c = (*aOutputs)[i])
            ConstFactory::releaseConst(fPool, c);
    poolDestroy(aOutputs);
}

CG::Array<PointerConst*>* Importer::make_call_output_cells(CG::Node* aCall) {
    CG::AbstractCallExpr* call = CG::AbstractCallExpr::cast(aCall);
    CG::FcnType* ft = call && call->callee() ? CG::FcnType::cast(call->callee()->type()) : nullptr;
    if (!ft)
        return nullptr;
    auto* cells = poolNew<CG::Array<PointerConst*>>(fPool, fPool, ft->numOutputs());
    // All entries are cleared before the first allocation, so that the cleanup after an exception
    // can tell filled entries from unfilled ones.
    for (int i = 0; i < ft->numOutputs(); ++i)
        (*cells)[i] = nullptr;
    try {
        for (int i = 0; i < ft->numOutputs(); ++i) {
            // The nodes for the outputs follow those for the inputs, hence the offset by
            // numInputs.
            Type* t = import_type_for(ft->outputType(i), call->input(call->numInputs() + i));
            if (!t)
                throw makeUnsupportedTypeError(InterpError::Unsupported, aCall);
            PointerConst* cell = poolNew<PointerConst>(fPool, poolNew<PointerType>(fPool, t), nullptr);
            // One output may take at most an eighth of the memory limit: with a limit of 1024, a
            // size of 128 passes and 129 is refused before its target is allocated.
            if (t->size() > (fMachine->memoryLimit() >> 3))
                throw makeObjectTooLargeError(InterpError::OutOfMemory, aCall);
            cell->alloc_target(fPool);
            (*cells)[i] = cell;
            // The check comes after the cell is stored, so that a throw from here releases this
            // cell along with the earlier ones.
            fMachine->checkMemory();
        }
    } catch (...) {
        release_call_output_cells(cells);
        throw;
    }
    return cells;
}

void Importer::release_call_output_cells(CG::Array<PointerConst*>* aCells) {
    if (!aCells)
        return;
    for (int i = 0; i < aCells->size(); ++i)
        if (PointerConst* c = (*aCells)[i]) {
            // The target is reached through the cell, so it has to be freed before the cell is
            // recycled.
            c->free_target(fPool);
            mempool_recycle(c);
        }
    poolDestroy(aCells);
}

} // namespace CGI

// ---------------------------------------------------------------- test entry

void cgi_import_test(const char* aPath, CG::Const* aFcn) {
    // Imports one function into a machine of its own and writes a listing to aPath: a header line
    // with the counts, then one numbered line per instruction.
    CG_Ctx* ctx = aFcn->ctx();
    MemPool* pool = cg_pool_create(ctx);
    {
        // The inner block ends the lives of importer and machine before the pool they allocate
        // from is destroyed.
        CGI::Machine machine(ctx, 0, 0, pool, nullptr, nullptr);
        CGI::Importer importer(ctx, &machine);
        CGI::Function* f = nullptr;
        try {
            f = importer.import_function(CG::Fcn::isa(aFcn) ? aFcn : nullptr, nullptr);
        } catch (const CGI::Meltdown& m) {
            client_assertion_failed(kFile, __LINE__, m.message());
        }
        if (!f) {
            client_assertion_failed(kFile, __LINE__, "fcn != 0");
        } else {
            std::ofstream out(aPath);
            if (!out)
                CGI::meltdown("No open file on write");
            out << "function " << (f->name() ? f->name() : "") << " inputs " << f->num_inputs() << " outputs "
                << f->num_outputs() << " locals " << f->num_locals() << "\n";
            for (std::uint32_t i = 0; i < f->code_size(); ++i)
                out << i << ": " << f->code()[i].toString(f) << "\n";
        }
    }
    cg_pool_destroy(ctx, pool);
}

namespace CGI {

AtomicConst* Importer::ignoredObject() {
    // Created once and then shared, so each caller gets the same int32 constant of value 0.
    if (!fIgnoredObject)
        fIgnoredObject = poolNew<AtomicConst>(fPool, fPool, fInt32Type, 0.0);
    return fIgnoredObject;
}

} // namespace CGI
