// Saturating casts into enumerations call one generated membership function per enumeration. The cast
// itself stays: its operand is now always a member value.

#include "krav_xform/dom_core/lowering/enumcastlowering.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "krav_xform/analysis/cg_range.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/lowering/enumcastlowering";

// Works in two stages per function: rewriteCasts picks the saturating casts into enumerations and
// castFunction supplies the function each one calls, generating it on first need. One object
// serves one scope, and its map and order list span all functions of that scope, so casts into the
// same enumeration share a function wherever they stand.
class EnumCastLowering {
  public:
    EnumCastLowering(Scope* aScope, bool aSkipUnsafeMark)
        : fCtx(aScope->ctx()), fScope(aScope), fSkipUnsafeMark(aSkipUnsafeMark), fPool(fCtx),
          fFcns(fPool.pool()), fTypes(fCtx), fChecker(fCtx), fPrefix(fCtx->cgString("safe_cast_to")) {}

    PtrBag_struct* run() {
        for (Symbol* s = fScope->head(); s; s = s->next())
            if (Fcn* f = Fcn::cast(s); f && f->cfg())
                rewriteCasts(f);
        // The bag comes from the scope's pool, not from fPool, because it is returned after this
        // object and its own pool are gone. It is filled from fOrder, so its order follows first
        // need rather than the map's pointer keys.
        PtrBag_struct* bag = ptr_bag_create(fScope->pool());
        for (Fcn* f : fOrder)
            ptr_bag_insert(bag, f);
        return bag;
    }

  private:
    // Matches only a direct call, whose callee operand is a constant holding exactly this
    // function. A call through a computed callee does not count.
    static bool isCastFunction(const Node* aNode, const Fcn* aFcn) {
        const CallExpr* c = CallExpr::cast(aNode);
        const ConstExpr* callee = c ? ConstExpr::cast(c->inData(0)) : nullptr;
        return callee && callee->value() == aFcn;
    }

    void rewriteCasts(Fcn* aFcn) {
        // The casts are collected before any is changed, since the rewriting creates calls and
        // further casts in the same graph that the walk should not meet.
        std::vector<CastExpr*> casts;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (CastExpr* c = CastExpr::cast(n); c && !n->markedForDeletion())
                casts.push_back(c);
        bool changed = false;
        for (CastExpr* c : casts) {
            EnumType* e = EnumType::cast(c->type());
            if (!e || c->overflowMode() != OverflowSaturate)
                continue;
            // Without members there is no member value to return, and no default one.
            if (e->numElements() == 0)
                continue;
            TagCreatorSourceLocationPropagator here(c);
            Fcn* cast = castFunction(e);
            Expr* a = Expr::cast(c->inData(0));
            // An operand that is a call of the cast function already (a second run) needs no other.
            if (!cast || !a || isCastFunction(a, cast))
                continue;
            NodeFactory nf(aFcn, &fChecker);
            IntegerType* base = e->getBaseType();
            if (!cg_type_leq(a->type(), base))
                a = nf.castExpr(a, base);
            Expr* arg = a;
            // The parameter has the container type of the base type, which can differ from the
            // base type itself, so this conversion may stack on the one above.
            if (!cast->inputType(0)->equals(arg->type()))
                arg = nf.castExpr(arg, cast->inputType(0));
            // For an enumeration E, `(E)x` becomes `(E)safe_cast_to_E(x)`, with conversions around
            // x where the types ask for them.
            c->setInData(0, nf.callExpr(cast, {arg}));
            changed = true;
        }
        if (changed)
            aFcn->cfg()->makeCompact();
    }

    Fcn* castFunction(EnumType* aType) {
        Fcn* f = nullptr;
        if (fFcns.get(aType, f))
            return f;
        const std::string name = std::string(fPrefix) + "_" + (aType->name() ? aType->name() : "enum");
        // A function of this name already in the scope is reused if it has one input and one
        // output; this is how a second run finds the function from the first and recognises its
        // calls. Reused functions enter the returned bag too.
        f = Fcn::cast(fScope->findByName(name.c_str(), CG_CONST));
        if (!f || f->numInputs() != 1 || f->numOutputs() != 1)
            f = generate(aType, fCtx->cgString(name.c_str()));
        fFcns.put(aType, f);
        fOrder.push_back(f);
        return f;
    }

    // ((r0 || r1) || r2) ... over the runs of consecutive member values.
    Expr* membership(CoreConstructionFacade& aF, EnumType* aType, Var* aInput, NumericType* aT) {
        // Members may be declared in any order and may share values, hence the sort. For 5, 1, 2,
        // 2, 3 the loop extends a run from 1 to 3, closes it at the gap before 5, and yields `(x
        // >= 1 && x <= 3) || x == 5`.
        std::vector<std::int64_t> values;
        for (int i = 0; i < aType->numElements(); ++i)
            values.push_back(aType->elementValue(i));
        std::sort(values.begin(), values.end());
        Expr* cond = nullptr;
        // Each run of consecutive values closes as one member range, tested in ascending order.
        auto close = [&](std::int64_t aLo, std::int64_t aHi) {
            const Range r(static_cast<double>(aLo), static_cast<double>(aHi), false, true);
            Expr* test = nullptr;
            if (r.is_singleton())
                test = aF.equalE(aF.readVarE(aInput), aF.numericConstE(aT, r.getmin()));
            else
                test = aF.logicalAndE(aF.greaterThanEqualE(aF.readVarE(aInput), aF.numericConstE(aT, r.getmin())),
                                      aF.lessThanEqualE(aF.readVarE(aInput), aF.numericConstE(aT, r.getmax())));
            cond = cond ? aF.logicalOrE(cond, test) : test;
        };
        // Needs at least one member; rewriteCasts skips enumerations without any before it asks
        // for a function.
        std::int64_t start = values[0], prev = values[0];
        for (std::size_t i = 1; i < values.size(); ++i) {
            const std::int64_t v = values[i];
            if (v < prev) {
                client_assertion_failed(kPath, 120, "values[i] >= prevValue");
                return nullptr;
            }
            // A repeated value must not reach the gap test: in 1, 2, 2, 3 the second 2 is not prev
            // + 1 and would split the run.
            if (v == prev)
                continue;
            if (v != prev + 1) {
                close(start, prev);
                start = v;
            }
            prev = v;
        }
        // The last run is still open when the loop ends. With a single distinct value this is the
        // only test.
        close(start, prev);
        return cond;
    }

    // The body sets a local to the default member's value, overwrites it with the input if
    // membership holds, and copies it to y at the end. With members 1, 2, 3, 5 and default 1,
    // input 3 gives 3 and input 4 gives 1.
    Fcn* generate(EnumType* aType, const char* aName) {
        NumericType* t = NumericType::cast(fTypes.containerType(aType->getBaseType()));
        if (!t) {
            client_assertion_failed(kPath, 150, "T != 0");
            return nullptr;
        }
        Fcn* f = cg_fcn_create_start_ext(fCtx, aName, fScope, 0, false, true);
        Var* input = cg_fcn_create_add_input(f, t, "input");
        Var* y = cg_fcn_create_add_output(f, t, "y");
        f = cg_fcn_create_end(f);
        Var* output = f->createLocalVar(t, "output");
        CoreConstructionFacade fc(f);
        // This is an index into the members, not a value; elementValue turns it into the number
        // assigned.
        const int def = aType->defaultElement();
        const char* tag = aType->name() ? aType->name() : "enum";
        const std::string initText = std::string("Initialize output value to default value for ") + tag + " (" +
                                     aType->elementName(def) + ")";
        fc.commentS(fCtx->cgString(initText.c_str()));
        fc.assignS(output, fc.numericConstE(t, static_cast<double>(aType->elementValue(def))));
        Expr* m = membership(fc, aType, input, t);
        if (!m)
            return f;
        fc.beginIf(m);
        const std::string memberText = std::string("Set output value to input value if it is a member of ") + tag;
        fc.commentS(fCtx->cgString(memberText.c_str()));
        fc.assignS(output, input);
        fc.beginElse();
        // The else branch assigns nothing because the local already holds the default, so leaving
        // out the mark does not change the result.
        if (!fSkipUnsafeMark)
            fc.insert(fc.nodeFactory().unsafeEnumStmt());
        fc.endIf();
        fc.assignS(y, output);
        return f;
    }

    CG_Ctx* fCtx;
    Scope* fScope;
    bool fSkipUnsafeMark;
    // Must stay declared before fFcns, which is constructed from this pool; members are
    // initialised in declaration order.
    ManagedCGPool fPool;
    IdMap<EnumType*, Fcn*> fFcns;
    std::vector<Fcn*> fOrder; // the map's values in the order they came
    TypeFactory fTypes;
    CoreDomainTypeChecker fChecker;
    const char* fPrefix;
};
} // namespace

// Returns null only for a null scope. A scope without matching casts gives an empty bag.
PtrBag_struct* cg_lower_enum_casts_scope(Scope* aScope, bool aSkipUnsafeMark) {
    if (!aScope)
        return nullptr;
    EnumCastLowering lowering(aScope, aSkipUnsafeMark);
    return lowering.run();
}

namespace transform {
void LowerEnumCasts::processScope(Scope* aScope) const {
    // Each processed scope replaces the result of the one before.
    fGenFcns = cg_lower_enum_casts_scope(aScope, fSkipUnsafeMark);
}
} // namespace transform

} // namespace CG
