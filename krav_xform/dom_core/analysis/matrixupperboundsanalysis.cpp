// Matrix upper bounds: rewrites the types of a function's variables and expressions in place, and its
// own type after them. Structures and static matrices are not looked into.
#include "krav_xform/dom_core/analysis/matrixupperbounds.hpp"

#include <memory>
#include <vector>

#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/base/size64.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {
namespace analysis {

namespace {

// Replaces the unknown dimension bounds of dynamic matrix types with assumed powers of two and
// writes the resulting types back onto variables and expressions. The entry point walks the
// functions listed directly in a scope and makes one state object for each, all sharing a
// temporary pool. The state handles input and output variables first, then, if there is a body,
// the locals and the expressions, and last has the function's own type adjusted. All of these go
// through one recursive type conversion, which returns the same pointer when nothing under a
// pointer, reference or function type changed.
constexpr const char* kPath = "dom_core/analysis/matrixupperboundsanalysis";

// Counts the halvings needed to reach 1: 100 goes 50, 25, 12, 6, 3, 1 and gives 6. Values of 1 or
// less, zero and negatives included, give 0.
int floorLog2(std::int64_t aValue) {
    int l = 0;
    while (aValue > 1) {
        aValue >>= 1;
        ++l;
    }
    return l;
}

class MatrixUpperBoundsState {
  public:
    MatrixUpperBoundsState(MemPool* aPool, Fcn* aFcn) : fPool(aPool), fFcn(aFcn), fTypes(aFcn->ctx()) {}

    void rewriteFunction();
    Type* convertType(Type* aType);

  private:
    Type* boundMatrix(DynamicMatrixType* aType);
    void rewriteVars(Scope* aScope, bool aNested);

    MemPool* fPool;
    Fcn* fFcn;
    TypeFactory fTypes;
    // Cleared for each root rather than made anew, so their storage is reused from one operand
    // tree to the next.
    std::vector<Node*> fWork, fPost; // one operand tree at a time
};

// Works in logarithms: the budget is a power of two for the whole matrix, known bounds use up part
// of it, and the rest is split evenly over the unknown dimensions. Known bounds are kept, and the
// element type is passed on without being converted itself.
Type* MatrixUpperBoundsState::boundMatrix(DynamicMatrixType* aType) {
    const int n = aType->numDimensions();
    std::vector<Size64> bounds(n);
    std::vector<char> variable(n), assumed(n);
    for (int k = 0; k < n; ++k) {
        bounds[k] = aType->upperBound(k);
        variable[k] = aType->isVariableDimension(k);
        assumed[k] = aType->isAssumedBound(k);
    }
    int budget = kMatrixUpperBoundBudget;
    int unbounded = n;
    for (int k = 0; k < n; ++k)
        if (bounds[k].isKnown()) {
            // The logarithm is rounded down, so a bound of 100 costs 6, the same as 64. Bounds of
            // 0 and 1 cost nothing.
            budget -= bounds[k].toInt64() > 1 ? floorLog2(bounds[k].toInt64()) : 0;
            --unbounded;
        }
    if (unbounded > 0) {
        // Large known bounds can use more than the whole budget. Clamping keeps the shift count
        // below from going negative; the share is then 0 and each unknown dimension gets the bound
        // 1.
        if (budget < 0)
            budget = 0;
        // Rounds up. With 15 left and two unknown dimensions the share is (1 + 15) / 2 = 8, so
        // each gets 256 and their product, 2 to the 16th, may pass what was left.
        const int share = (unbounded - 1 + budget) / unbounded;
        const Size64 bound(std::int64_t(1) << share);
        for (int k = 0; k < n; ++k) {
            if (bounds[k].isKnown())
                continue;
            if (!variable[k])
                client_assertion_failed(kPath, 120, "isDynamic.get(k)");
            bound.assertKnownI();
            bounds[k] = bound;
            // Marks the bound as assumed. Flags read from the old type stay as they were for
            // dimensions whose bound was known.
            assumed[k] = 1;
        }
    }
    // The factory takes plain bool arrays, which a std::vector<bool> could not supply because it
    // packs its elements.
    std::unique_ptr<bool[]> v(new bool[n]), a(new bool[n]);
    for (int k = 0; k < n; ++k)
        v[k] = variable[k], a[k] = assumed[k];
    return fTypes.dynamicMatrixType(aType->base(), bounds.data(), v.get(), n, aType->isColumnMajor(),
                                    aType->name(), a.get());
}

Type* MatrixUpperBoundsState::convertType(Type* aType) {
    if (!aType)
        return aType;
    if (DynamicMatrixType* m = DynamicMatrixType::cast(aType))
        return boundMatrix(m);
    // Has to come before the PointerType cast: otherwise a type of this kind that is also a
    // pointer would have its base converted.
    if (PointerType::isanQyArrayType(aType))
        return aType;
    if (PointerType* p = PointerType::cast(aType)) {
        Type* base = convertType(p->base());
        // Comparing pointers is enough to see a change, and an unchanged base avoids building a
        // second type for the same thing.
        return base == p->base() ? aType : fTypes.pointerType(base, nullptr, false, false);
    }
    if (ReferenceType* r = ReferenceType::cast(aType)) {
        Type* base = convertType(r->base());
        return base == r->base() ? aType : fTypes.referenceType(base);
    }
    if (FcnType* f = FcnType::cast(aType)) {
        std::vector<Type*> ins(f->numInputs()), outs(f->numOutputs());
        bool changed = false;
        // The |= does not short-circuit, so each input is converted and stored even after an
        // earlier one has changed; the rebuilt type needs the full list.
        for (int i = 0; i < f->numInputs(); ++i)
            changed |= (ins[i] = convertType(f->inputType(i))) != f->inputType(i);
        for (int j = 0; j < f->numOutputs(); ++j)
            changed |= (outs[j] = convertType(f->outputType(j))) != f->outputType(j);
        if (!changed)
            return aType;
        return fTypes.fcnType(ins.data(), f->numInputs(), outs.data(), f->numOutputs(), false, nullptr);
    }
    // Enumerations, unions, classes, methods and GPU types hold no dynamic matrix the bounds apply to,
    // like structures.
    if (EnumType::isa(aType) || AggregateType::isa(aType) || MethodType::isa(aType) || GpuType::isa(aType))
        return aType;
    if (!(StaticMatrixType::isa(aType) || StructType::isa(aType) || ComplexType::isa(aType) ||
          StringType::isa(aType) || NumericType::isa(aType) || BoolType::isa(aType) || CharType::isa(aType) ||
          VoidType::isa(aType) || UntypedType::isa(aType) || UnknownType::isa(aType) ||
          ErrorType::isa(aType)))
        client_assertion_failed(
            kPath, 207,
            "StaticMatrixType::isa(aType) || StructType::isa(aType) || ComplexType::isa(aType) || "
            "StringType::isa(aType) || NumericType::isa(aType) || BoolType::isa(aType) || "
            "CharType::isa(aType) || VoidType::isa(aType) || PointerType::isanQyArrayType(aType) "
            "|| UntypedType::isa(aType) || UnknownType::isa(aType) || ErrorType::isa(aType)");
    return aType;
}

// Converts the variables declared in one scope, and with aNested also those of its child scopes,
// depth first. Symbols that are not variables are passed over.
void MatrixUpperBoundsState::rewriteVars(Scope* aScope, bool aNested) {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Var* v = Var::cast(s))
            v->setType(convertType(v->type()));
    // The variables of nested blocks are the function's locals as well: their occurrences are rewritten,
    // so their declarations must be too.
    if (aNested)
        for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
            rewriteVars(c, true);
}

void MatrixUpperBoundsState::rewriteFunction() {
    // Done before the body test, so a function that is only declared still gets its inputs and
    // outputs bounded.
    rewriteVars(fFcn->ioScope(), false);
    Cfg* cfg = fFcn->cfg();
    if (cfg && !cfg->isEmpty()) {
        rewriteVars(fFcn->localScope(), true);
        Array<Stmt*>* stmts = cfg->topological(fPool);
        for (int i = 0; i < stmts->size(); ++i) {
            Stmt* s = stmts->get(i);
            // Operands before the expressions that use them.
            for (int k = 0; k < s->numInData(); ++k) {
                Node* root = s->inData(k);
                if (!root)
                    continue;
                fWork.clear();
                fWork.push_back(root);
                fPost.clear();
                // Records each node before its operands; walking the record backwards then puts
                // operands first. For a + b the record is +, b, a, and the types are set on a, b,
                // +.
                while (!fWork.empty()) {
                    Node* x = fWork.back();
                    fWork.pop_back();
                    fPost.push_back(x);
                    for (int j = 0; j < x->numInData(); ++j)
                        if (Node* y = x->inData(j))
                            fWork.push_back(y);
                }
                for (auto it = fPost.rbegin(); it != fPost.rend(); ++it)
                    if (Expr* e = Expr::cast(*it))
                        e->setType(convertType(e->type()));
            }
        }
        poolDelete(stmts);
    }
    // Needed with or without a body, since the input and output variables were rewritten in both
    // cases.
    cg_fcn_adjust_type_based_on_io(fFcn, fFcn->numInputs());
}

} // namespace

void compute_matrix_upper_bounds(Scope* aScope) {
    if (!aScope)
        return;
    // Read once, so that a start is matched by a stop even if profiling is switched while the
    // functions are processed.
    const bool recording = Prof::enabled();
    if (recording)
        Prof::RecordStart("CG::analysis::compute_matrix_upper_bounds", kPath, 281, true);
    MemPool* pool = cg_pool_create_(aScope->ctx(), kPath, 262);
    for (Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (cg_const_is_function(sym)) {
            MatrixUpperBoundsState state(pool, Fcn::cast(sym));
            state.rewriteFunction();
        }
    cg_pool_destroy(aScope->ctx(), pool);
    if (recording)
        Prof::RecordStop();
}

} // namespace analysis
} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(MatrixUpperBounds)
