#include "krav_xform/dom_core/utility/cg_core2classic.hpp"

#include <vector>

#include "krav_xform/dom_core/utility/cg_utility_internal.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/utility/cg_core2classic";

int addressOpOf(int aOp) {
    switch (aOp) {
    case CORE_MATRIX_VAL:
        return CORE_MATRIX_REF;
    case CORE_MATRIX_RESHAPE_VAL:
        return CORE_MATRIX_RESHAPE_REF;
    case CORE_MATRIX_DIMS_VAL:
        return CORE_MATRIX_DIMS_REF;
    case CORE_MEMBER_VAL:
        return CORE_MEMBER_REF;
    default:
        return 0;
    }
}

bool containsFixpt(const Type* aType) {
    return aType && cg_type_contains_fixed_point_type(aType);
}

} // namespace

Node* cg_node_replace_op(Node* aNode, int aOp) {
    Cfg* cfg = aNode->cfg();
    Node* copy = cfg->createNode(cg_ctx_def(cfg->ctx(), aOp));
    copy->copyNodeAttributes(aNode);
    copy->derivedFrom(aNode);
    for (int i = 0; i < aNode->numInData(); ++i)
        if (Node* operand = aNode->inData(i))
            copy->setInData(i, operand);
    if (Node* consumer = aNode->outData())
        consumer->setInData(aNode->outDataDstIndex(), copy);
    aNode->markForDeletion();
    return copy;
}

CoreToClassic::CoreToClassic(Const* aFcn, bool aPreserveTraceability)
    : TranslationCtx(aFcn), preserveTraceability(aPreserveTraceability) {}

CoreToClassic::~CoreToClassic() = default;

void CoreToClassic::prepare() {
    // Aggregate constants need no elimination here: the IR keeps them as constants of their own and
    // every later step treats them like any other constant.
    for (Node *n = fCfg->firstNode(), *next = nullptr; n; n = next) {
        next = n->next();
        if (n->markedForDeletion())
            continue;
        if (InitStmt* init = InitStmt::cast(n)) {
            Node* varNode = init->inData(0);
            if (!varNode || op(varNode) != CORE_VAR) {
                client_assertion_failed(kPath, 215, "op(varNode) == CORE_VAR");
                continue;
            }
            Var* var = var_node_var(varNode);
            Node* value = init->inData(1);
            if (ConstExpr* c = ConstExpr::cast(value)) {
                var->setInitialValue(c->value());
            } else if (NullExpr::isa(value)) {
                var->setInitialValue(nullptr);
            } else {
                // Keep the statement: removing it would lose the value it assigns.
                client_assertion_failed(kPath, 247, "0");
                continue;
            }
            utility::remove_sese(init);
        } else if (op(n) == CORE_OUTPUT) {
            utility::remove_sese(n);
        }
    }
    fCfg->makeCompact();
}

// An address access becomes its address form, read through a dereference unless the address is
// wanted; gives the node whose operands are walked next.
Node* CoreToClassic::convertOperand(Node* aNode, bool aAddressWanted) {
    if (const int addrOp = addressOpOf(op(aNode))) {
        Type* valueType = aNode->type();
        fixBase(aNode);
        Node* addr = cg_node_replace_op(aNode, addrOp);
        Expr::cast(addr)->setType(valueType ? TypeFactory(fCtx).pointerType(valueType) : nullptr);
        if (!aAddressWanted) {
            Node* deref = new_node(CORE_DEREF);
            deref->derivedFrom(addr);
            Expr::cast(deref)->setType(valueType);
            insert_node_above(addr, deref, 0);
            Expr::cast(deref)->setType(valueType);
        }
        return addr;
    }
    return aNode;
}

// Pre-order from an explicit stack, each operand's tree done before the next operand's. fixBase may
// start a walk of its own from inside this one; it works above this walk's frames.
void CoreToClassic::visitOperand(Node* aNode, bool aAddressWanted) {
    if (!aNode)
        return;
    const std::size_t base = fOperandWork.size();
    Node* first = convertOperand(aNode, aAddressWanted);
    fOperandWork.push_back({first, 0});
    while (fOperandWork.size() > base) {
        OperandFrame& f = fOperandWork.back();
        if (f.fNext >= f.fNode->numInData()) {
            fOperandWork.pop_back();
            continue;
        }
        Node* operand = f.fNode->inData(f.fNext++);
        if (!operand)
            continue;
        Node* next = convertOperand(operand, false);
        fOperandWork.push_back({next, 0});
    }
}

void CoreToClassic::fixBase(Node* aAccess) {
    // Chains of address bases come back here once a link.
    KRAV_ON_DEEP_STACK(fixBase(aAccess));
    for (int guard = 0; guard < 2; ++guard) {
        Node* base = aAccess->inData(0);
        if (!base)
            return;
        if (op(base) == CORE_DEREF) {
            aAccess->setInData(0, base->inData(0));
            base->markForDeletion();
            return;
        }
        if (op(base) == CORE_STRIP) {
            if (Type* t = base->type())
                Expr::cast(base)->setType(TypeFactory(fCtx).pointerType(t));
            fixBase(base);
            return;
        }
        if (addressOpOf(op(base))) {
            visitOperand(base, true);
            return;
        }
        // Any other base is computed into a temporary first; its slot then holds a dereference of it.
        if (!insert_temp(in_edge(root(aAccess), 0), base, 0, nullptr))
            return;
    }
}

void CoreToClassic::valuesToAddresses() {
    for (Node *n = fCfg->firstNode(), *next = nullptr; n; n = next) {
        next = n->next();
        if (n->markedForDeletion() || !is_root(n))
            continue;
        for (int i = 0; i < n->numInData(); ++i)
            visitOperand(n->inData(i), false);
    }
}

void CoreToClassic::leavesToObjects() {
    for (Node *n = fCfg->firstNode(), *next = nullptr; n; n = next) {
        next = n->next();
        if (n->markedForDeletion())
            continue;
        const int code = op(n);
        if (code != CORE_CONST && code != CORE_VAR && code != CORE_NULL)
            continue;
        Node* consumer = n->outData();
        const int port = n->outDataDstIndex();
        if (code == CORE_NULL) {
            if (consumer)
                consumer->setInData(port, nullptr);
            n->markForDeletion();
            continue;
        }
        CG_Obj* obj = code == CORE_CONST ? static_cast<CG_Obj*>(const_node_const(n)) : var_node_var(n);
        if (consumer) {
            if (preserveTraceability) {
                CheckExpr* check = fCfg->createCheck(kTraceCheckKind);
                check->setType(n->type());
                cg_node_set_in_data_classic(check, 0, obj);
                consumer->setInData(port, check);
                check->derivedFrom(n);
            } else {
                cg_node_set_in_data_classic(consumer, port, obj);
            }
        }
        n->markForDeletion();
    }
    fCfg->makeCompact();
}

void CoreToClassic::fixedPointOps() {
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        const int code = op(n);
        if (code == CORE_CAST && n->type() && PointerType::isa(n->type()))
            continue;
        bool fixpt = containsFixpt(n->type());
        bool allIntegral = true;
        for (int i = 0; i < n->numInData(); ++i) {
            Type* t = utility::obj_type(cg_node_in_obj(n, i));
            fixpt = fixpt || containsFixpt(t);
            allIntegral = allIntegral && t && cg_type_is_integral(t);
        }
        if (code == CORE_MUL && n->flagsTest(kClassicMulFlag))
            fixpt = true;
        if (code == CORE_DIV && allIntegral && n->type() && cg_type_is_integral(n->type()))
            fixpt = true;
        if (!fixpt)
            continue;
        const int mapped = opCoreToClassicFixpt(code);
        // A fresh definition that remembers the one it was made from, so the way back restores it.
        CG_NodeDef* def = cg_node_def_clone_with_types(fCtx, n->def(), nullptr, 0, nullptr, 0);
        def->fOp = mapped ? mapped : code;
        cg_node_set_def(n, def);
    }
}

void CoreToClassic::actualTypesIntoDefs() {
    std::vector<Type*> in;
    std::vector<Type*> out;
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        in.assign(n->numInData(), nullptr);
        for (int i = 0; i < n->numInData(); ++i)
            in[i] = utility::obj_type(cg_node_in_obj(n, i));
        const int numOut = n->def()->numOutData();
        out.assign(numOut > 0 ? numOut : 0, nullptr);
        if (numOut > 0)
            out[0] = n->type();
        cg_node_set_def(n,
                        cg_node_def_clone_with_types(fCtx, n->def(), in.data(), static_cast<int>(in.size()),
                                                     out.data(), static_cast<int>(out.size())));
    }
}

void CoreToClassic::convert(bool aLowerLoops) {
    prepare();
    // For loops stay as they are: the counted loop is a statement of both forms here.
    (void)aLowerLoops;
    valuesToAddresses();
    fCfg->makeCompact();
    leavesToObjects();
    fixedPointOps();
    actualTypesIntoDefs();
    fCfg->markClassic();
    cg_cfg_chain(fCfg);
    cg_log_ct_fcn_event(37, fFcn, nullptr);
}

namespace {

enum class Mode { Full, NoLoops, Trace, CDomain };

void convertFcn(Const* aFcn, Mode aMode) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg())
        return;
    if (aMode == Mode::CDomain) {
        CoreToClassic(aFcn).prepare();
        return;
    }
    if (!fcn->cfg()->isCore())
        return;
    CoreToClassic c2c(aFcn, aMode == Mode::Trace);
    c2c.convert(aMode == Mode::Full);
}

void convertScope(Scope* aScope, Mode aMode) {
    utility::forEachFcnWithCfg(aScope, [&](Fcn* f) { convertFcn(f, aMode); });
}

} // namespace

void cg_core2classic(Const* aFcn) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_core2classic");
    convertFcn(aFcn, Mode::Full);
}
void cg_core2classic_no_loop_lowering(Const* aFcn) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_core2classic_no_loop_lowering");
    convertFcn(aFcn, Mode::NoLoops);
}
void cg_core2classic_no_loop_lowering_preserve_traceability(Const* aFcn) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_core2classic_no_loop_lowering_preserve_traceability");
    convertFcn(aFcn, Mode::Trace);
}
void cg_scope_core2classic(Scope* aScope) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_scope_core2classic");
    convertScope(aScope, Mode::Full);
}
void cg_scope_core2classic_no_loop_lowering(Scope* aScope) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_scope_core2classic_no_loop_lowering");
    convertScope(aScope, Mode::NoLoops);
}
void cg_scope_core2classic_no_loop_lowering_preserve_traceability(Scope* aScope) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_scope_core2classic_no_loop_lowering_preserve_traceability");
    convertScope(aScope, Mode::Trace);
}
void cg_scope_core2cdomain(Scope* aScope) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_scope_core2cdomain");
    convertScope(aScope, Mode::CDomain);
}

} // namespace CG
