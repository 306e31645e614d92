// Moving the contents of one scope into another: variables, functions, constants merged with equal ones
// the context knows, types declared again for the target, and the rewrite of the target's functions,
// including variables mapped to existing ones (a static matrix to a scalar too).
#include <string>
#include <vector>

#include "irutil_fixture.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/dom_core/utility/cg_move_scope_contents.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/hashtable.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/var/var.hpp"

namespace {

using irutiltest::IrText;

// Parses a small IR text holding a source scope a and a target scope b under one parent, moves the
// contents of a into b, and looks both scopes up by name to see what went and what stayed.
// Comparing pointers rather than names tells an object that was moved from one made anew. Tests
// that need to know a function still computes the same run it on fixed inputs before and after the
// move. The constant tests build on the same fixture but put their constants in by hand once the
// text is read.
class MoveScope : public IrText {
  protected:
    // Searches the direct children of fScope and not deeper. The name is tested for null first,
    // because building a std::string from a null pointer is undefined. Scopes taken before a
    // second read belong to the earlier text, so ask again after it.
    CG::Scope* child(const char* aName) {
        for (CG::Scope* s = fScope->firstChild(); s; s = s->nextSibling())
            if (s->name() && std::string(s->name()) == aName)
                return s;
        return nullptr;
    }
    // The name is turned into a string of the scope's own context before the lookup.
    static CG::Fcn* fcnIn(CG::Scope* aScope, const char* aName) {
        return CG::Fcn::cast(aScope->findByName(aScope->ctx()->cgString(aName)));
    }
    // The tests rely on null for a name that is gone: varIn(a, "d") must compare equal to nullptr
    // once d has moved.
    static CG::Var* varIn(CG::Scope* aScope, const char* aName) {
        return CG::Var::cast(aScope->findByName(aScope->ctx()->cgString(aName)));
    }
    // Keeps the results in input order, so comparing two vectors compares input by input. The
    // inputs cover a negative value, zero and positive ones.
    std::vector<std::string> runs(CG::Fcn* aFcn) {
        std::vector<std::string> out;
        for (int x : {-7, 0, 1, 2, 40})
            out.push_back(run(aFcn, x));
        return out;
    }
};

// f gives 3x - x, that is 2x, and f2 gives 2x + 1, so f2 of 40 is 81. f2 calls f, so the call has
// to survive the move too. b already holds h, which shows where arrivals are placed.
constexpr const char* kTwo = "scope s {\n"
                             " scope a { global g: int32 = 5;\n"
                             "  fcn f(in x: int32, out y: int32) { local t: int32; t = x * 3; y = t - x; }\n"
                             "  fcn f2(in x: int32, out y: int32) { y = f(x) + 1; } }\n"
                             " scope b { global h: int32; } }";

TEST_F(MoveScope, VariablesAndFunctionsMoveAndStillRun) {
    read(kTwo);
    CG::Scope* a = child("a");
    CG::Scope* b = child("b");
    CG::Fcn* f2 = fcnIn(a, "f2");
    // Has to be taken before the move: the same Fcn object is run again afterwards.
    const std::vector<std::string> before = runs(f2);
    CG::cg_move_scope_contents_to_another_scope(a, b, nullptr, nullptr, nullptr);
    EXPECT_TRUE(a->isEmpty());
    EXPECT_EQ(fcnIn(b, "f2"), f2);
    ASSERT_NE(fcnIn(b, "f"), nullptr);
    // The function's own io scope has to hang under b as well, not just the function be listed
    // there.
    EXPECT_EQ(fcnIn(b, "f")->ioScope()->parent(), b);
    EXPECT_EQ(static_cast<CG::Const*>(f2)->scope(), b);
    // A pointer comparison, which holds because the factory hands back the existing constant for
    // an equal value.
    EXPECT_EQ(varIn(b, "g")->initialValue(), CG::ConstFactory(fCtx).signedInt32Const(5));
    EXPECT_EQ(runs(f2), before);
    // The text shows them in b, and reads back the same.
    const std::string text = CG::emitTyxo(fScope);
    // Arrivals follow what b already held: h first, then g with its initial value, then the
    // functions.
    EXPECT_NE(text.find("scope b {\n    global h: int32;\n    global g: int32 = 5;\n    fcn f("), std::string::npos)
        << text;
    EXPECT_EQ(CG::emitTyxo(CG::tyxoTest::TextScope::parse(fCtx, text).scope()), text);
}

TEST_F(MoveScope, MappedVariablesStayAndTheirUsesAreRedirected) {
    read("scope s {\n scope a { global m: matrix<int32, 3>; global k: int32; global d: double;\n"
         "  fcn f(in x: int32, out y: int32) { local w: matrix<int32, 3>; y = matval<int32>(m, 1) + k; w = m; } }\n"
         " scope b { global e: int32; global j: int32; global q: double; } }");
    CG::Scope* a = child("a");
    CG::Scope* b = child("b");
    // Here the map is input: each key is a variable of a, each value the variable of b that takes
    // its place. m is a matrix mapped to a scalar, k has the type of its partner, and d is left
    // unmapped.
    CG::IdMap<CG::Var*, CG::Var*> vars(cg_ctx_pool(fCtx));
    vars.put(varIn(a, "m"), varIn(b, "e"));
    vars.put(varIn(a, "k"), varIn(b, "j"));
    CG::cg_move_scope_contents_to_another_scope(a, b, &vars, nullptr, nullptr);
    // Mapped variables are not moved, since b already has their replacements; d alone changes
    // scope.
    EXPECT_NE(varIn(a, "m"), nullptr);
    EXPECT_NE(varIn(a, "k"), nullptr);
    EXPECT_EQ(varIn(a, "d"), nullptr);
    EXPECT_NE(varIn(b, "d"), nullptr);
    const std::string text = body(fcnIn(b, "f"));
    // The element read becomes a read of the scalar, the whole read an expansion of it to three elements.
    EXPECT_NE(text.find("y = e + j;"), std::string::npos) << text;
    EXPECT_NE(text.find("w = CORE_MATRIX_EXPAND<matrix<int32, 3>>(e, 3u32);"), std::string::npos) << text;

    // Variables of types that do not match are reported.
    read("scope s {\n scope a { global k: int32; fcn f(in x: int32, out y: int32) { y = k; } }\n"
         " scope b { global q: matrix<double, 2>; } }");
    // A fresh map, as the entries of the first one name variables of the previous text.
    CG::IdMap<CG::Var*, CG::Var*> bad(cg_ctx_pool(fCtx));
    bad.put(varIn(child("a"), "k"), varIn(child("b"), "q"));
    // int32 against matrix<double, 2> differs in element type too, unlike m and e above, so no
    // expansion can bridge it.
    CG::AssertionRecorder rec;
    CG::cg_move_scope_contents_to_another_scope(child("a"), child("b"), &bad, nullptr, nullptr);
    EXPECT_TRUE(rec.contains("Mapped variables have non equivalent type"));
}

class MoveConstants : public MoveScope {
  protected:
    // Named constants 2.5 declared for a and for b, each in its scope's list, and f of a reading a's.
    void build() {
        read("scope s {\n scope a { fcn f(in x: int32, out y: double) { y = 1.0 + cast<double>(x); } }\n"
             " scope b { } }");
        fA = child("a");
        fB = child("b");
        fKa = CG::ConstFactory(fCtx, fA).doubleConst(2.5, "K");
        cg_scope_insert(fA, fKa);
        fKb = CG::ConstFactory(fCtx, fB).doubleConst(2.5, "K");
        cg_scope_insert(fB, fKb);
        // The merge is tested only if two separate objects exist, equal in value and name but
        // declared for different scopes.
        ASSERT_NE(fKa, fKb);
        fF = fcnIn(fA, "f");
        // Keeps the last constant expression in node order. The text of f holds the single literal
        // 1.0; once it is replaced by fKa, f returns 2.5 + x, so 42.5 for 40.
        for (CG::Node* n = fF->cfg()->firstNode(); n; n = n->next())
            if (CG::ConstExpr* c = CG::ConstExpr::cast(n))
                fUse = c;
        ASSERT_NE(fUse, nullptr);
        fUse->setValue(fKa);
    }
    CG::Scope* fA = nullptr;
    CG::Scope* fB = nullptr;
    CG::Const* fKa = nullptr;
    CG::Const* fKb = nullptr;
    CG::Fcn* fF = nullptr;
    CG::ConstExpr* fUse = nullptr;
};

TEST_F(MoveConstants, EqualConstantIsMergedAndItsUsesRedirected) {
    build();
    // Taken after build has swapped the constant in, so these are results with 2.5 and not with
    // the 1.0 of the text.
    const std::vector<std::string> before = runs(fF);
    // Starts empty and is filled by the move with pairs of dropped and kept constants, unlike the
    // variable map, which the caller fills.
    CG::IdMap<CG::Const*, CG::Const*> consts(cg_ctx_pool(fCtx));
    CG::cg_move_scope_contents_to_another_scope(fA, fB, nullptr, &consts, nullptr);
    EXPECT_EQ(consts.get(fKa), fKb);
    // The merged constant ends up in neither scope: it left a and was not added to b.
    EXPECT_FALSE(fA->contains(fKa));
    EXPECT_FALSE(fB->contains(fKa));
    EXPECT_EQ(fUse->value(), fKb);
    EXPECT_EQ(runs(fF), before);
    EXPECT_EQ(cg_ctx_const_table(fCtx)->find(fKb), fKb);
}

TEST_F(MoveConstants, ConstantsAloneRedirectTheUsesOfWhatTheyDrop) {
    build();
    const std::vector<std::string> before = runs(fF);
    // With null for the list, fKa is taken without being named; the later call passes a list to
    // move just the constant in it.
    CG::cg_move_scope_constants_to_another_scope(fA, fB, nullptr);
    EXPECT_FALSE(fA->contains(fKa));
    EXPECT_FALSE(fB->contains(fKa));
    // f stayed in a, and refers to the constant kept, which stands in b.
    EXPECT_EQ(fcnIn(fA, "f"), fF);
    EXPECT_EQ(fUse->value(), fKb);
    EXPECT_TRUE(fB->contains(fUse->value()));
    EXPECT_EQ(runs(fF), before);

    // A constant equal to none moves and stays itself.
    CG::Const* lone = CG::ConstFactory(fCtx, fA).doubleConst(7.0, "L");
    cg_scope_insert(fA, lone);
    const std::vector<CG::Const*> list{lone};
    CG::cg_move_scope_constants_to_another_scope(fA, fB, &list);
    EXPECT_TRUE(fB->contains(lone));
    EXPECT_EQ(lone->scope(), fB);
    // The context's table must still lead to the same object after its scope has changed.
    EXPECT_EQ(cg_ctx_const_table(fCtx)->find(lone), lone);
}

TEST_F(MoveScope, TypesOfTheSourceAreDeclaredForTheTargetOthersStay) {
    read("scope s {\n scope a { global g: int32;\n  fcn f(in x: int32, out y: int32) { y = x + g; } }\n scope b { } }");
    CG::Scope* a = child("a");
    CG::Scope* b = child("b");
    CG::Type* int32 = CG::TypeFactory(fCtx).sint32T();
    CG::Type* t = CG::TypeFactory(fCtx, a).renamed(int32, "T");
    ASSERT_EQ(t->scope(), a);
    CG::Var* g = varIn(a, "g");
    // The text declares g as int32, so the type owned by a has to be set by hand to give the move
    // something to declare again.
    g->setType(t);
    CG::IdMap<CG::Type*, CG::Type*> types(cg_ctx_pool(fCtx));
    CG::cg_move_scope_contents_to_another_scope(a, b, nullptr, nullptr, &types);
    CG::Type* moved = types.get(t);
    ASSERT_NE(moved, nullptr);
    // Types are not carried over like functions: b gets a new type of the same name, and g is
    // switched to it.
    EXPECT_NE(moved, t);
    EXPECT_EQ(moved->scope(), b);
    EXPECT_STREQ(moved->name(), "T");
    EXPECT_EQ(g->type(), moved);
    // int32 does not belong to a, so it gets no entry and the input of f keeps the very same type
    // object.
    EXPECT_FALSE(types.containsKey(int32));
    EXPECT_EQ(fcnIn(b, "f")->inputVar(0)->type(), int32);
}

TEST_F(MoveScope, ScopesOfAnotherContextOrPoolAreRefused) {
    read(kTwo);
    CG_Ctx* other = cg_ctx_create();
    // foreign differs from a in context, elsewhere shares the context but has its own pool, so
    // each call below trips a different check.
    CG::Scope* foreign = cg_scope_create_in_ctx(other, nullptr, "x", cg_ctx_pool(other));
    MemPool* pool = cg_pool_create(fCtx);
    CG::Scope* elsewhere = cg_scope_create_in_ctx(fCtx, nullptr, "y", pool);
    {
        CG::AssertionRecorder rec;
        CG::cg_move_scope_contents_to_another_scope(child("a"), foreign, nullptr, nullptr, nullptr);
        EXPECT_TRUE(rec.contains("oldScope()->ctx() == newScope()->ctx()"));
        CG::cg_move_scope_contents_to_another_scope(child("a"), elsewhere, nullptr, nullptr, nullptr);
        EXPECT_TRUE(rec.contains("oldScope()->pool() == newScope()->pool()"));
    }
    // Both refused calls must have left the contents of a in place.
    EXPECT_NE(fcnIn(child("a"), "f"), nullptr);
    // Each scope goes before the pool or context it was created in.
    cg_scope_destroy(elsewhere);
    cg_pool_destroy(fCtx, pool);
    cg_scope_destroy(foreign);
    cg_ctx_destroy(other);
}

} // namespace
