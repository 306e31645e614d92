#include "krav_xform/dom_core/utility/cg_complex_sanity_check.hpp"

#include <vector>

#include "krav_xform/dom_core/lowering/complexvaluelowering.hpp"
#include "krav_xform/dom_core/utility/cg_utility_internal.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/type/cgtype.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/utility/cg_complex_sanity_check";

bool isCastOrStrip(const Node* aNode) {
    return aNode && (aNode->op() == CORE_CAST || aNode->op() == CORE_STRIP);
}

// The type of operand aIndex: a node's, or that of a classic object operand.
Type* operandType(const Node* aNode, int aIndex) {
    return utility::obj_type(cg_node_in_obj(aNode, aIndex));
}

// Whether operand aIndex is an address, and of what: a classic variable operand stands for its address.
bool operandAddress(const Node* aNode, int aIndex, Type*& aBase) {
    CG_Obj* obj = cg_node_in_obj(aNode, aIndex);
    if (const Var* v = Var::cast(obj)) {
        aBase = v->type();
        return true;
    }
    Type* t = utility::obj_type(obj);
    aBase = cg_type_is_pointer(t) ? cg_type_pointer_base(t) : nullptr;
    return cg_type_is_pointer(t);
}

class ComplexSanityCheck {
  public:
    explicit ComplexSanityCheck(CG_Ctx* aCtx) : fLowering(aCtx) {}

    void run(Cfg* aCfg) {
        for (Node* n = aCfg->firstNode(); n; n = n->next()) {
            // Expression statements only: conditions and loop headers are not inspected.
            if (n->markedForDeletion() || !cg_node_is_expr_stmt(n) || n->def()->numOutData() != 0 ||
                n->numInData() != 1)
                continue;
            if (Node* value = n->inData(0))
                walkValue(value);
        }
    }

  private:
    enum Role { Value, Target };
    struct Item {
        Node* fNode;
        Role fRole;
    };

    void walkValue(Node* aNode) { walk({aNode, Value}); }

    // Operand trees can be deep: the walk keeps its own stack, operands pushed last first.
    void walk(Item aFirst) {
        std::vector<Item> pending{aFirst};
        while (!pending.empty()) {
            Item it = pending.back();
            pending.pop_back();
            Node* v = it.fNode;
            if (it.fRole == Value) {
                check(v, Value);
                // The targets of a chain of assignments, then the value at its end.
                std::vector<Item> chain;
                while (v->op() == CORE_ASSIGN) {
                    if (Node* target = v->inData(0))
                        chain.push_back({target, Target});
                    Node* rhs = v->inData(1);
                    if (!rhs)
                        break;
                    v = rhs;
                    check(v, Value);
                }
                pushOperands(pending, v, Value, 0);
                for (auto c = chain.rbegin(); c != chain.rend(); ++c)
                    pending.push_back(*c);
                continue;
            }
            // A target: through casts and strips, then its base as a target and the rest as values.
            for (;;) {
                check(v, Target);
                if (v->op() == CORE_MATRIX_REF) {
                    pushOperands(pending, v, Value, 1);
                    if (Node* base = v->inData(0))
                        pending.push_back({base, Target});
                    break;
                }
                if (isCastOrStrip(v) && v->inData(0)) {
                    v = v->inData(0);
                    continue;
                }
                pushOperands(pending, v, Value, 0);
                break;
            }
        }
    }

    static void pushOperands(std::vector<Item>& aPending, Node* aNode, Role aRole, int aFrom) {
        for (int i = aNode->numInData() - 1; i >= aFrom; --i)
            if (Node* operand = aNode->inData(i))
                aPending.push_back({operand, aRole});
    }

    void check(Node* aNode, Role aRole) {
        Type* t = aNode->type();
        switch (aNode->op()) {
        case CORE_CAST:
            if (cg_type_is_complex_hi(t))
                client_assertion_failed(kPath, __LINE__, "!cg_type_is_complex_hi(nodeType)");
            if (cg_type_is_pointer(t) && cg_type_is_complex_hi(cg_type_pointer_base(t))) {
                // A pointer to a complex value comes only from a pointer to void.
                Type* in = operandType(aNode, 0);
                if (!(cg_type_is_pointer(in) && cg_type_is_void(cg_type_pointer_base(in))))
                    client_assertion_failed(kPath, __LINE__,
                                            "cg_type_is_pointer(t) && cg_type_is_void(cg_type_pointer_base(t))");
            }
            break;
        case CORE_COMPLEX:
        case CORE_COMPLEX_CONJ:
            client_assertion_failed(kPath, __LINE__, "0");
            break;
        case CORE_COMPLEX_REAL:
        case CORE_COMPLEX_IMAG: {
            if (Core::nindata(aNode) != 1) {
                client_assertion_failed(kPath, __LINE__, "Core::nindata(node) == 1");
                break;
            }
            if (aRole == Target) {
                if (!cg_type_is_pointer(t)) {
                    client_assertion_failed(kPath, __LINE__, "cg_type_is_pointer(nodeType)");
                } else {
                    Type* base = cg_type_pointer_base(t);
                    if (!(cg_type_is_numeric(base) || cg_type_is_multi_word_emul_type(base)))
                        client_assertion_failed(kPath, __LINE__,
                                                "cg_type_is_numeric(baseType) || cg_type_is_multi_word_emul_type(baseType)");
                }
                Type* inBase = nullptr;
                if (!operandAddress(aNode, 0, inBase))
                    client_assertion_failed(kPath, __LINE__, "cg_type_is_pointer(inType)");
                else if (!cg_type_is_complex_any(inBase))
                    client_assertion_failed(kPath, __LINE__, "cg_type_is_complex_any(baseType)");
            } else {
                Type* in = operandType(aNode, 0);
                if (!(cg_type_is_numeric(t) || cg_type_is_multi_word_emul_type(t)))
                    client_assertion_failed(kPath, __LINE__,
                                            "cg_type_is_numeric(nodeType) || cg_type_is_multi_word_emul_type(nodeType)");
                if (!cg_type_is_complex_any(in))
                    client_assertion_failed(kPath, __LINE__, "cg_type_is_complex_any(inType)");
            }
            break;
        }
        case CORE_CONST:
            if (t && !cg_type_is_function(t) && !cg_type_is_any_matrix(t) && fLowering.needsLowering(t))
                client_assertion_failed(kPath, __LINE__, "0");
            break;
        default:
            break;
        }
    }

    ComplexTypeLowering fLowering;
};

// M, the node under aNode's casts and strips, has aOp and a complexizable input as operand 0.
bool accessOver(Node* aNode, int aOp) {
    Node* m = skip_casts_and_strips(aNode);
    return m && m->op() == aOp && is_complexizable_input(m->inData(0));
}

} // namespace

void cg_complex_sanity_check_cfg(Cfg* aCfg) {
    if (!aCfg)
        return;
    ComplexSanityCheck(aCfg->ctx()).run(aCfg);
}

void cg_complex_sanity_check_fcn(Const* aFcn) {
    if (Fcn* f = Fcn::cast(aFcn))
        cg_complex_sanity_check_cfg(f->cfg());
}

void cg_complex_sanity_check_scope(Scope* aScope) {
    utility::forEachFcnWithCfg(aScope, [](Fcn* aFcn) { cg_complex_sanity_check_cfg(aFcn->cfg()); });
}

Node* skip_casts_and_strips(Node* aNode) {
    while (isCastOrStrip(aNode) && aNode->inData(0))
        aNode = aNode->inData(0);
    return aNode;
}

bool is_complexizable_var(Node* aNode) {
    // A chain of dereferences over a variable, each level through casts and strips.
    for (Node* n = skip_casts_and_strips(aNode); n; n = skip_casts_and_strips(n->inData(0))) {
        if (n->op() == CORE_VAR)
            return true;
        if (n->op() != CORE_DEREF)
            return false;
    }
    return false;
}

bool is_constant_through_casts(Node* aNode) {
    Node* m = skip_casts_and_strips(aNode);
    return m && m->op() == CORE_CONST;
}

bool is_complexizable_var_or_const(Node* aNode) {
    return is_complexizable_var(aNode) || is_constant_through_casts(aNode);
}

bool is_complexizable_input(Node* aNode) {
    // Accesses nest one operand 0 below the other: the walk goes down that chain without recursion.
    for (Node* n = aNode; n;) {
        if (is_complexizable_var(n) || is_constant_through_casts(n))
            return true;
        Node* m = skip_casts_and_strips(n);
        switch (m->op()) {
        case CORE_MATRIX_VAL:
        case CORE_MATRIX_REF:
        case CORE_MEMBER_VAL:
        case CORE_MEMBER_REF:
        case CORE_DEREF:
        case CORE_CHECK:
            n = m->inData(0);
            break;
        default:
            return false;
        }
    }
    return false;
}

bool is_complexizable_matrix_val(Node* aNode) {
    return accessOver(aNode, CORE_MATRIX_VAL);
}
bool is_complexizable_matrix_ref(Node* aNode) {
    return accessOver(aNode, CORE_MATRIX_REF);
}
bool is_complexizable_member_val(Node* aNode) {
    return accessOver(aNode, CORE_MEMBER_VAL);
}
bool is_complexizable_member_ref(Node* aNode) {
    return accessOver(aNode, CORE_MEMBER_REF);
}
bool is_complexizable_deref(Node* aNode) {
    return accessOver(aNode, CORE_DEREF);
}
bool is_complexizable_check(Node* aNode) {
    return accessOver(aNode, CORE_CHECK);
}

} // namespace CG
