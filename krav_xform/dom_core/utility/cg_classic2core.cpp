#include "krav_xform/dom_core/utility/cg_classic2core.hpp"

#include <vector>

#include "krav_xform/dom_core/utility/cg_core2classic.hpp"
#include "krav_xform/dom_core/utility/cg_utility_internal.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/utility/cg_classic2core";

bool isAddressAccess(int aOp) {
    return aOp == CORE_MATRIX_REF || aOp == CORE_MATRIX_DIMS_REF || aOp == CORE_MATRIX_RESHAPE_REF ||
           aOp == CORE_MEMBER_REF;
}

int valueOpOf(int aOp) {
    switch (aOp) {
    case CORE_MATRIX_REF:
        return CORE_MATRIX_VAL;
    case CORE_MEMBER_REF:
        return CORE_MEMBER_VAL;
    case CORE_MATRIX_DIMS_REF:
        return CORE_MATRIX_DIMS_VAL;
    case CORE_MATRIX_RESHAPE_REF:
        return CORE_MATRIX_RESHAPE_VAL;
    default:
        client_assertion_failed(kPath, 180, "This code should be unreachable!");
        return CORE_MATRIX_VAL;
    }
}

// The pointee of a pointer type without qualifiers; a type that is no pointer stands for itself.
Type* valueTypeOf(CG_Ctx* aCtx, Type* aType) {
    if (!aType)
        return nullptr;
    const PointerType* p = PointerType::cast(aType);
    Type* base = p ? p->base() : aType;
    return base ? TypeFactory(aCtx).stripQualifiersHelper(base) : nullptr;
}

// A pointer chain that ends in an unknown type (one through a host array is accepted).
bool endsInUnknown(Type* aType) {
    for (Type* t = aType; t;) {
        if (PointerType::isanQyArrayType(t))
            return false;
        if (cg_type_is_unknown(t))
            return true;
        const PointerType* p = PointerType::cast(t);
        if (!p)
            return false;
        t = p->base();
    }
    return false;
}

std::vector<Node*> nodeList(Cfg* aCfg) {
    std::vector<Node*> nodes;
    nodes.reserve(aCfg->numNodes());
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        nodes.push_back(n);
    return nodes;
}

} // namespace

ClassicToCore::ClassicToCore(Const* aFcn, bool aMatrixRefsOnly)
    : TranslationCtx(aFcn), matrixRefsOnly(aMatrixRefsOnly) {}

ClassicToCore::~ClassicToCore() = default;

void ClassicToCore::exprStmts() {
    // An expression standing in the control flow gets an expression statement. Control edges join
    // statements only here, so expressions never stand in the flow; the test is kept for the form.
    for (Node* n : nodeList(fCfg)) {
        if (n->isStmt() || noutdata(n) != 1 || n->outData() || ninedges(n) != 1 || noutedges(n) != 1)
            continue;
        Node* stmt = cg_node_create_in_cfg_from_def(fCfg, cg_ctx_def(fCtx, CORE_EXPR_STMT));
        stmt->setInData(0, n);
        if (!in_data(stmt, 0))
            client_assertion_failed(kPath, 120, "in_data(exprStmt,0) != 0");
    }
}

void ClassicToCore::leavesToNodes() {
    for (Node* n : nodeList(fCfg)) {
        if (n->markedForDeletion())
            continue;
        const int count = n->numInData();
        for (int i = 0; i < count; ++i) {
            if (n->inData(i))
                continue;
            CG_Obj* obj = cg_node_in_data_classic(n, i);
            Node* leaf = nullptr;
            if (Var* v = Var::cast(obj))
                leaf = var_node(v);
            else if (obj && obj->id() == CG_CONST)
                leaf = const_node(static_cast<Const*>(obj));
            else
                leaf = null_node();
            set_in_data(n, i, leaf);
            leaf->derivedFrom(n);
        }
        cg_node_clear_classic_inputs(n);
    }
}

// An address access read through a dereference becomes its value form; gives the node whose operands
// are walked next.
Node* ClassicToCore::convertAddressNode(Node* aNode) {
    bool match = isAddressAccess(op(aNode)) && aNode->inData(0) && aNode->inData(0)->type() &&
                 PointerType::isa(aNode->inData(0)->type());
    Node* deref = nullptr;
    std::vector<Node*> casts;
    if (match) {
        for (Node* up = aNode->outData(); up; up = up->outData()) {
            if (op(up) == CORE_DEREF && !up->isStmt()) {
                deref = up;
                break;
            }
            if (op(up) != CORE_STRIP)
                break;
            casts.push_back(up);
        }
        match = deref != nullptr;
    }
    Type* vt = match ? valueTypeOf(fCtx, aNode->type()) : nullptr;
    match = match && vt && !UntypedType::isa(vt);
    Type* baseType = match ? aNode->inData(0)->type() : nullptr;
    match = match && !endsInUnknown(baseType);
    Type* bt = match ? valueTypeOf(fCtx, baseType) : nullptr;
    match = match && bt && !UntypedType::isa(bt);
    if (match && matrixRefsOnly && op(aNode) != CORE_MEMBER_REF)
        match = cg_type_is_any_matrix(bt);
    if (match) {
        for (Node* c : casts) {
            Type* castType = valueTypeOf(fCtx, c->type());
            if (!castType) {
                client_assertion_failed(kPath, 240, "castType != 0");
                continue;
            }
            Expr::cast(c)->setType(castType);
        }
        if (Node* consumer = deref->outData())
            consumer->setInData(deref->outDataDstIndex(), deref->inData(0));
        else
            deref->setInData(0, nullptr);
        deref->markForDeletion();
        Node* value = cg_node_replace_op(aNode, valueOpOf(op(aNode)));
        Expr::cast(value)->setType(vt);
        Node* base = value->inData(0);
        value->setInData(0, deref_node(base));
        aNode = value;
    }
    return aNode;
}

// Pre-order from an explicit stack, each operand's tree done before the next operand's; nodes made
// for an operand's tree take that operand's source location, as the creators' location is set on
// entering it and given back on leaving it.
void ClassicToCore::convertAddress(Node* aRoot) {
    TagHandlerForSourceLocation* locations = TagHandlerForSourceLocation::of(aRoot->ctx());
    const std::size_t base = fAddressWork.size();
    fAddressWork.push_back({convertAddressNode(aRoot), 0, nullptr, false});
    while (fAddressWork.size() > base) {
        AddressFrame& f = fAddressWork.back();
        if (f.fNext >= f.fNode->numInData()) {
            if (f.fRestore)
                locations->setCurrentSource(f.fSaved);
            fAddressWork.pop_back();
            continue;
        }
        Node* operand = f.fNode->inData(f.fNext++);
        if (!operand)
            continue;
        const Tag* saved = nullptr;
        if (locations) {
            saved = locations->currentSource();
            locations->setCurrentSource(locations->getTag(operand));
        }
        Node* next = convertAddressNode(operand);
        fAddressWork.push_back({next, 0, saved, locations != nullptr});
    }
}

void ClassicToCore::replaceRefWithVal() {
    for (Node* n : nodeList(fCfg)) {
        if (n->markedForDeletion() || !is_root(n))
            continue;
        // New nodes take the source location of the statement they serve.
        TagCreatorSourceLocationPropagator location(n);
        for (int i = 0; i < n->numInData(); ++i)
            if (Node* operand = n->inData(i))
                convertAddress(operand);
    }
    fCfg->makeCompact();
}

void ClassicToCore::initialValuesToStmts(Scope* aScope) {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next()) {
        Var* var = Var::cast(s);
        if (!var || !var->initialValue())
            continue;
        Const* value = var->initialValue();
        if (value->id() != CG_CONST) {
            client_assertion_failed(
                kPath, 300, "(((initialValue)!=0?((CG_ObjId)(initialValue)->id()):CG_BOGUS) == CG_CONST)");
            continue;
        }
        TagCreatorSourceLocationPropagator location(var);
        Node* c = const_node(value);
        var->setInitialValue(nullptr);
        init_node(cg_cfg_start_edge(fCfg), var, c);
    }
    for (Scope* child = aScope->firstChild(); child; child = child->nextSibling())
        initialValuesToStmts(child);
}

void ClassicToCore::fixedPointOpsBack() {
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        // The definitions that carried actual types give way to the ones they were made from.
        if (const CG_NodeDef* base = cg_node_def_typed_base(n->def()))
            cg_node_set_def(n, base);
        const int plain = opClassicFixptToCore(op(n));
        if (!plain)
            continue;
        // The plain operation's own definition when it is of the node's class, so nodes share it again.
        const CG_NodeDef* def = cg_ctx_def(fCtx, plain);
        cg_node_set_def(n,
                        def && def->nodeClass() == n->nodeClass() ? def : def_clone(fCtx, n->def(), plain));
    }
    fCfg->makeCompact();
}

void ClassicToCore::removeTraceChecks() {
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        CheckExpr* check = CheckExpr::cast(n);
        if (!check || check->markedForDeletion() || check->checkKind() != CoreToClassic::kTraceCheckKind)
            continue;
        Node* operand = check->inData(0);
        if (Node* consumer = check->outData())
            consumer->setInData(check->outDataDstIndex(), operand);
        check->markForDeletion();
    }
    fCfg->makeCompact();
}

void ClassicToCore::typeCheck() {
    TypeFactory types(fCtx);
    CoreDomainTypeChecker checker(fCtx, &types);
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        Expr* e = Expr::cast(n);
        if (!e || n->def()->numOutData() < 1)
            continue;
        utility::adoptExpectedType(checker, e, kPath, 420);
    }
}

void ClassicToCore::convert(bool aTypeCheck) {
    cg_cfg_unchain(fCfg);
    // Variables of nested scopes move up into the local scope.
    if (Scope* local = fFcn->localScope()) {
        std::vector<Symbol*> moving;
        std::vector<Scope*> pending;
        for (Scope* c = local->firstChild(); c; c = c->nextSibling())
            pending.push_back(c);
        while (!pending.empty()) {
            Scope* s = pending.back();
            pending.pop_back();
            for (Symbol* sym = s->head(); sym; sym = sym->next())
                if (Var::isa(sym))
                    moving.push_back(sym);
            for (Scope* c = s->firstChild(); c; c = c->nextSibling())
                pending.push_back(c);
        }
        for (Symbol* sym : moving)
            cg_var_move_to_new_scope(Var::cast(sym), local);
    }
    exprStmts();
    leavesToNodes();
    replaceRefWithVal();
    initialValuesToStmts(fFcn->localScope());
    fixedPointOpsBack();
    removeTraceChecks();
    fCfg->markCore();
    if (aTypeCheck)
        typeCheck();
    cg_log_ct_fcn_event(38, fFcn, nullptr);
}

namespace {

void convertFcn(Const* aFcn, bool aMatrixRefsOnly, bool aTypeCheck) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_classic2core_internal");
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg() || fcn->cfg()->isCore())
        return;
    ClassicToCore(aFcn, aMatrixRefsOnly).convert(aTypeCheck);
}

void convertScope(Scope* aScope, bool aMatrixRefsOnly, bool aTypeCheck) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_scope_classic2core_internal");
    utility::forEachFcnWithCfg(aScope, [&](Fcn* f) { convertFcn(f, aMatrixRefsOnly, aTypeCheck); });
}

} // namespace

void cg_classic2core(Const* aFcn, bool aMatrixRefsOnly) {
    convertFcn(aFcn, aMatrixRefsOnly, false);
}
void cg_scope_classic2core(Scope* aScope, bool aMatrixRefsOnly) {
    convertScope(aScope, aMatrixRefsOnly, false);
}
void cg_scope_classic2core_typecheck(Scope* aScope, bool aMatrixRefsOnly) {
    convertScope(aScope, aMatrixRefsOnly, true);
}
void cg_classic2core_replaceRefWithVal(Fcn* aFcn) {
    if (!aFcn || !aFcn->cfg())
        return;
    ClassicToCore(aFcn, false).replaceRefWithVal();
}

void cg_scope_pre_classic2core_insert_strip_nodes(Scope* aScope) {
    utility::forEachFcnWithCfg(aScope, [&](Fcn* f) {
        Cfg* cfg = f->cfg();
        if (!cfg->isClassic())
            return;
        for (Node* n : nodeList(cfg)) {
            if (n->markedForDeletion() || n->op() == CORE_CALL)
                continue;
            for (int i = 0; i < n->numInData(); ++i) {
                CG_Obj* obj = cg_node_in_obj(n, i);
                if (!obj)
                    continue;
                Type* actual = utility::obj_type(obj);
                Type* declared = cg_node_def_in_type(n->def(), i);
                if (!actual || !declared || !cg_type_is_numeric(actual) || !cg_type_is_numeric(declared) ||
                    cg_type_equals_type(actual, declared))
                    continue;
                Node* strip = cg_node_create_in_cfg_from_def(cfg, cg_ctx_def(cfg->ctx(), CORE_STRIP));
                if (obj->id() == CG_NODE)
                    strip->setInData(0, static_cast<Node*>(obj));
                else
                    cg_node_set_in_data_classic(strip, 0, obj);
                Expr::cast(strip)->setType(declared);
                if (obj->id() != CG_NODE)
                    cg_node_set_in_data_classic(n, i, nullptr);
                n->setInData(i, strip);
                // Expressions hang from their statements here, so the strip is evaluated with n.
            }
        }
    });
}

} // namespace CG
