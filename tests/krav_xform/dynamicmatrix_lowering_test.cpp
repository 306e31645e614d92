// Dynamic matrix lowering: the component types of each kind of dynamic type, the type predicates on
// the types that could send them round in circles, the callback that sees every split variable, and
// the scope pruning the pass relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/lowering/dynamicmatrixtypelowering.hpp"
#include "krav_xform/dom_core/optimization/prunescope.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::DynamicMatrixLowering;

// Parses small text scopes into a context, runs a lowering or pruning step on them and compares
// the result as text, names or counts. The type tests look up single types and either print their
// lowered form through str() or question the predicates directly. The scope tests hand over a
// whole scope, which is changed in place, and then search it for what is left. The callback test
// also collects one line per reported variable through record(). The fixture owns the context and
// the scratch pool used by str() and the type lowerings, so both must outlive every type a test
// holds.
struct DynamicMatrixLoweringTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    // Members initialise in declaration order, so ctx must stay declared above the pool made from
    // it; the destructor takes them down in reverse.
    MemPool* scratch = cg_pool_create(ctx);
    ~DynamicMatrixLoweringTest() override {
        cg_pool_destroy(ctx, scratch);
        cg_ctx_destroy(ctx);
    }
    // The type of the global g of a text that declares it as aType.
    Type* typeOf(tyxoTest::IrScope& aText) {
        Var* v = Var::cast(aText.scope()->findByName("g", CG_VAR));
        return v ? v->type() : nullptr;
    }
    // The type as the text form writes it: the declaration of a variable of it in a scope of its own.
    std::string str(Type* aType) {
        if (!aType)
            return "(null)";
        Scope* tmp = cg_scope_create_in_ctx(ctx, nullptr, "t", scratch);
        VarFactory(ctx, tmp).createVar(aType, "v");
        const std::string text = emitTyxo(tmp);
        cg_scope_destroy(tmp);
        // The marker "global v: " is 10 characters long, so "global v: double;" yields "double".
        // The search for the end starts at the marker, which skips any earlier semicolon. If the
        // marker is absent the whole text comes back, and the failed comparison then shows what
        // was emitted.
        const std::size_t at = text.find("global v: ");
        const std::size_t end = text.find(";\n", at);
        return at == std::string::npos ? text : text.substr(at + 10, end - at - 10);
    }
};

TEST_F(DynamicMatrixLoweringTest, ComponentTypesOfEachKind) {
    struct Case {
        const char* type;
        const char* data;
        const char* sizes; // "-" when the type has no size vector
        const char* elems; // "-" when it is not a composite
    };
    // Variable bounds multiply into one flat data dimension: *2, *3, *4 gives 24 elements, with
    // three int32 sizes beside them. A single dimension needs just one int32 instead of a vector.
    // Nested matrices keep their nesting, so five matrices of *3 get an outer size and five inner
    // ones. In Q the field m needs both, which is why its size struct holds self and elems.
    const Case cases[] = {
        {"dynmatrix<double, *7>", "matrix<double, 7>", "int32", "-"},
        {"dynmatrix<int8, *2, *3, *4>", "matrix<int8, 24>", "matrix<int32, 3>", "-"},
        {"dynmatrix<double, *2, *3, rowmajor>", "matrix<double, 6, rowmajor>", "matrix<int32, 2>", "-"},
        {"ptr<dynmatrix<double, *4>>", "ptr<matrix<double, 4>>", "ptr<int32>", "-"},
        {"struct S {a: int32, d: dynmatrix<double, *4>, b: double}",
         "struct S {a: int32, d: matrix<double, 4>, b: double}", "-", "struct S_size {d: int32}"},
        {"struct {a: int32, d: dynmatrix<double, *4>}", "struct {a: int32, d: matrix<double, 4>}", "-",
         "struct unnamed_size {d: int32}"},
        {"dynmatrix<dynmatrix<double, *3>, *5>", "matrix<matrix<double, 3>, 5>", "int32", "matrix<int32, 5>"},
        {"matrix<dynmatrix<double, *3, *2>, 2>", "matrix<matrix<double, 6>, 2>", "-",
         "matrix<matrix<int32, 2>, 2>"},
        {"struct Q {m: dynmatrix<dynmatrix<double, *3>, *5>}", "struct Q {m: matrix<matrix<double, 3>, 5>}", "-",
         "struct Q_size {m: struct {self: int32, elems: matrix<int32, 5>}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        tyxoTest::IrScope text =
            tyxoTest::TextScope::parse(ctx, std::string("scope s {\n  global g: ") + c.type + ";\n}\n");
        Type* t = typeOf(text);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(typeIsDynamic(t));
        // Fresh lowerings for each case keep results of one type from carrying over into the next.
        DynamicDataTypeLowering data(ctx, scratch, TypeLowering::LoweredTypesMap::internal());
        DynamicMatrixSizeTypeLowering sizes(ctx, scratch, TypeLowering::LoweredTypesMap::internal());
        DynamicElemsSizeTypeLowering elems(ctx, scratch, nullptr);
        EXPECT_EQ(str(data.lower(t)), c.data);
        // The predicate decides first, so lower() is not called for a type that has no component
        // of that kind; "-" stands in for it.
        EXPECT_EQ(typeIsDynamicMatrixReference(t) ? str(sizes.lower(t)) : std::string("-"), c.sizes);
        EXPECT_EQ(typeIsDynamicMatrixCompositeReference(t) ? str(elems.lower(t)) : std::string("-"), c.elems);
    }
}

TEST_F(DynamicMatrixLoweringTest, PredicatesAndUnboundedVectors) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global plain: struct L {next: ptr<struct L {}>, v: int32};
  global dyn: struct N {next: ptr<struct N {}>, d: ptr<dynmatrix<double, *4>>};
  global m: dynmatrix<double, *4>;
  global pm: ptr<ptr<dynmatrix<double, *4>>>;
})");
    auto type = [&](const char* aName) { return Var::cast(text.scope()->findByName(aName, CG_VAR))->type(); };
    // Pointer fields are followed to the structs they point at, dynamic or not.
    EXPECT_FALSE(typeIsDynamic(type("plain")));
    // N is dynamic only through its field d, a pointer to a dynamic matrix. That makes it a
    // composite, while the next check confirms that it is not a matrix reference itself.
    EXPECT_TRUE(typeIsDynamicMatrixCompositeReference(type("dyn")));
    EXPECT_FALSE(typeIsDynamicMatrixReference(type("dyn")));
    EXPECT_FALSE(typeIsDynamicMatrixCompositeReference(type("m")));
    EXPECT_TRUE(typeIsDynamicMatrixReference(type("pm")));
    // Both pointer levels of pm are peeled off. The comparison is by address, so it relies on
    // equal types in one context being the same object.
    EXPECT_EQ(getDynamicMatrixTypeFromReference(type("pm")), type("m"));

    TypeFactory types(ctx);
    Type* d = types.doubleType();
    Type* two = types.matrixType(d, {2, 3});
    Type* empty = types.matrixType(d, {0});
    // Types that are not pointers come back unchanged: a 2 by 3 matrix, an empty one and a scalar.
    // Only the pointer below changes, its target of 4 elements becoming a vector of size -1.
    EXPECT_EQ(toUnboundedVectorType(two), two);
    EXPECT_EQ(toUnboundedVectorType(empty), empty);
    EXPECT_EQ(toUnboundedVectorType(d), d);
    EXPECT_EQ(toUnboundedVectorType(types.pointerType(types.matrixType(d, {4}))),
              types.pointerType(types.vectorType(d, Size64(-1))));
}

struct Seen {
    std::vector<std::string> lines;
};

// Formats one report as source:data,sizes,elems,allocated, with "-" for a null variable and "?"
// for one without a name. aData must point at a Seen that outlives the lowering call.
void record(void* aData, Var* aSource, Var* aDataVar, Var* aSizesVar, Var* aElemsVar, Var* aAllocated) {
    auto name = [](Var* v) { return v ? std::string(v->name() ? v->name() : "?") : std::string("-"); };
    static_cast<Seen*>(aData)->lines.push_back(name(aSource) + ":" + name(aDataVar) + "," + name(aSizesVar) +
                                               "," + name(aElemsVar) + "," + name(aAllocated));
}

TEST_F(DynamicMatrixLoweringTest, CallbackSeesEverySplitVariableAfterTheBodies) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: dynmatrix<double, *2, *3>;
  global st: struct S {a: int32, d: dynmatrix<double, *4>};
  fcn mk(in n: int32, out r: dynmatrix<double, *4>);
  fcn f(in x: int32, out y: double) {
    local a: dynmatrix<double, *4>;
    mk(x);
    y = matval<double>(mk(x), 0);
  }
})");
    // An unnamed global gets companions named after "tmp".
    TypeFactory types(ctx);
    // One bound and one flag, passed by address as arrays of length 1, to match the count in the
    // call.
    Size64 bound(3);
    bool variable = true;
    VarFactory(ctx, text.scope()).createVar(types.dynamicMatrixType(types.doubleType(), &bound, &variable, 1),
                                            nullptr);
    Seen seen;
    cg_dynamic_matrix_type_lowering_scope(text.scope(), &record, &seen, nullptr);
    // Five of the seven lines belong to declared variables: g, st, the unnamed global, r and a.
    // The other two, unusedOutput and tmpDynMat, are not in the text; they come from the two calls
    // of mk, one standing alone as a statement and one nested inside matval. Only st has an elems
    // entry and no sizes, because it is a struct.
    const std::vector<std::string> expected = {
        "g:g_data,g_sizes,-,-",       "st:st_data,-,st_elems_sizes,-",
        "?:tmp_data,tmp_sizes,-,-",   "r:r_data,r_sizes,-,-",
        "a:a_data,a_sizes,-,-",       "unusedOutput:unusedOutput_data,unusedOutput_sizes,-,-",
        "tmpDynMat:tmpDynMat_data,tmpDynMat_sizes,-,-"};
    // Sorting both sides drops the order of the reports, so this comparison pins which variables
    // are reported and how often.
    std::vector<std::string> sorted = seen.lines, want = expected;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);
    // None of them is left in the scope tree.
    int dynamic = 0;
    forEachSymbolInScopeTree(text.scope(), [&](Symbol* s) {
        if (Var* v = Var::cast(s); v && typeIsDynamic(v->type()))
            ++dynamic;
    });
    EXPECT_EQ(dynamic, 0);

    // A scope without dynamic matrices: nothing is reported.
    tyxoTest::IrScope plain = tyxoTest::TextScope::parse(ctx, "scope p {\n  global k: int32;\n}\n");
    Seen none;
    cg_dynamic_matrix_type_lowering_scope(plain.scope(), &record, &none, nullptr);
    EXPECT_TRUE(none.lines.empty());
}

TEST_F(DynamicMatrixLoweringTest, StandardPruningKeepsWhatIsReached) {
    const char* kText = R"(scope s {
  global used: int32;
  global unused: int32;
  global k: int32;
  fcn f(in x: int32, out y: int32) {
    y = x + used;
  }
})";
    struct Case {
        bool pruneVars;
        int pruned;
        bool unusedLeft;
    };
    // With variables pruned, unused and k go, which makes 2, while used stays because the body of
    // f reads it. Without, the count is 0 and unused is still found. The text is parsed again for
    // each case because pruning changes the scope.
    for (const Case& c : {Case{true, 2, false}, Case{false, 0, true}}) {
        SCOPED_TRACE(c.pruneVars);
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, kText);
        EXPECT_EQ(pruneScope(text.scope(), c.pruneVars), c.pruned);
        EXPECT_NE(text.scope()->findByName("used", CG_VAR), nullptr);
        EXPECT_EQ(text.scope()->findByName("unused", CG_VAR) != nullptr, c.unusedLeft);
        EXPECT_NE(text.scope()->findByName("f", CG_CONST), nullptr);
        // Types stand in no list: pruning types alone finds nothing to move.
        EXPECT_EQ(pruneScopeTypes(text.scope()), 0);
    }
}

} // namespace
