// Type and value lowering: what the structural default rebuilds and what it leaves, the lowered-types
// maps, the value walk, and the complex and fixed-point type lowerings.
#include <gtest/gtest.h>

#include <memory>

#include "krav_xform/dom_core/lowering/complexvaluelowering.hpp"
#include "krav_xform/dom_core/lowering/fixpttypelowering.hpp"
#include "krav_xform/dom_core/lowering/typelowering.hpp"
#include "krav_xform/dom_core/lowering/valuelowering.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/type/cgtype.hpp"

namespace {

using namespace CG;

// A mapping lowering that counts what it is asked.
class MapLowering : public TrivialTypeLowering {
  public:
    MapLowering(CG_Ctx* aCtx, const IdMap<Type*, Type*>* aMap, std::unique_ptr<LoweredTypesMap> aTypes = nullptr)
        : TrivialTypeLowering(aCtx, aMap), fMap(aMap) {
        (void)aTypes;
    }
    // Counts the types that reach lowerPrimitive(). A type answered from the recorded results does
    // not get there, so an unchanged count shows that nothing was decided again.
    int fAsked = 0;

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        ++fAsked;
        return TrivialTypeLowering::lowerPrimitive(aType);
    }
    const IdMap<Type*, Type*>* fMap;
};

// A lowering with a map of the caller's choice, for the map kinds.
class KindLowering : public TypeLowering {
  public:
    // Takes over the map holder and passes no pool of its own. With aFrom null no type matches in
    // lowerPrimitive(), so such an object changes a type only if its map already says so.
    KindLowering(CG_Ctx* aCtx, std::unique_ptr<LoweredTypesMap> aMap, Type* aFrom, Type* aTo)
        : TypeLowering(aCtx, nullptr, std::move(aMap)), fFrom(aFrom), fTo(aTo) {}
    int fAsked = 0;

  protected:
    // Returning null means no replacement for this type, not its elimination. The structural
    // default then goes on into its parts, which is how a pointer to fFrom becomes a pointer to
    // fTo.
    TypeBuilder* lowerPrimitive(Type* aType) override {
        ++fAsked;
        return aType == fFrom ? builder(fTo) : nullptr;
    }

  private:
    Type* fFrom;
    Type* fTo;
};

// Types are unique within a context, so the tests compare them as pointers: building the expected
// type with the factory yields the very object the lowering must return.
struct TypeLoweringTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    TypeFactory f{ctx};
    MemPool* scratch = cg_pool_create(ctx);
    // Lies in the scratch pool and goes with it, so it is not deleted. An entry with a null value
    // means that the type is eliminated, while a type without an entry is left to the structural
    // default.
    IdMap<Type*, Type*>* map = new (scratch) IdMap<Type*, Type*>(scratch);
    // The pool was made from the context, so it has to go first.
    ~TypeLoweringTest() override {
        cg_pool_destroy(ctx, scratch);
        cg_ctx_destroy(ctx);
    }
    Type* i16() { return f.sint16T(); }
    Type* i32() { return f.sint32T(); }
};

TEST_F(TypeLoweringTest, CompositesAreRebuiltOnlyWhenAPartChanges) {
    map->put(i16(), i32());
    MapLowering low(ctx, map);
    StructType* same = f.structType("S", {{"a", i32()}, {"b", f.doubleType()}});
    // Neither int32 nor double is mapped, so the struct comes back as the same object, and the
    // lowering may still call itself an identity.
    EXPECT_EQ(low.lower(same), same);
    EXPECT_TRUE(low.isIdentitySoFar());
    // One changed input: every input and output is still there, in order.
    FcnType* fn = f.fcnType({f.doubleType(), i16(), f.boolType()}, {i16(), f.charType()});
    // (double, int16, bool) -> (int16, char) must become (double, int32, bool) -> (int32, char).
    // The checks cover the unchanged places as well, since a rebuild that carried over only the
    // changed parts would lose or shift them.
    auto* nf = FcnType::cast(low.lower(fn));
    ASSERT_NE(nf, nullptr);
    EXPECT_NE(nf, fn);
    EXPECT_EQ(nf->numInputs(), 3);
    EXPECT_EQ(nf->inputType(0), f.doubleType());
    EXPECT_EQ(nf->inputType(1), i32());
    EXPECT_EQ(nf->inputType(2), f.boolType());
    EXPECT_EQ(nf->outputType(0), i32());
    EXPECT_EQ(nf->outputType(1), f.charType());
    EXPECT_FALSE(low.isIdentitySoFar());
    // Pointers, matrices and structs around a changed part, names and qualifiers kept.
    Type* nested = f.pointerType(f.structType("T", {{"m", f.matrixType(i16(), {2, 3})}}), "PT");
    nested = f.makeReadOnly(nested);
    // The change sits four levels down: read-only pointer PT, struct T, matrix of 2 by 3, int16.
    // Every level around it has to be rebuilt with its own name, shape and qualifier, or the
    // result would be a different object from this one.
    Type* want = f.makeReadOnly(f.pointerType(f.structType("T", {{"m", f.matrixType(i32(), {2, 3})}}), "PT"));
    EXPECT_EQ(low.lower(nested), want);
    // Each type is decided once: asking again asks nothing.
    const int asked = low.fAsked;
    // Both the nested type and the function type now come from the recorded results, so the count
    // taken before must not move.
    EXPECT_EQ(low.lower(nested), want);
    EXPECT_EQ(low.lower(fn), nf);
    EXPECT_EQ(low.fAsked, asked);
}

TEST_F(TypeLoweringTest, EveryCompositeKindIsRebuiltAroundAChangedPart) {
    map->put(i16(), i32());
    const Size64 bounds[] = {4, 8};
    const bool varies[] = {true, false};
    AggregateTypeField one[] = {{"a", i16()}}, oneWide[] = {{"a", i32()}};
    struct Case {
        const char* what;
        Type* from;
        Type* to;
    };
    // In each pair the two types differ only in int16 against int32. If the rebuild dropped a
    // name, the layout flag, the struct tag or the variadic flag, it would produce another unique
    // type and the pointer comparison would fail.
    Case cases[] = {
        {"dynamic matrix", f.dynamicMatrixType(i16(), bounds, varies, 2, false, "D"),
         f.dynamicMatrixType(i32(), bounds, varies, 2, false, "D")},
        {"row-major matrix", f.matrixType(i16(), {2, 2}, false), f.matrixType(i32(), {2, 2}, false)},
        {"union", f.unionType("U", one, 1), f.unionType("U", oneWide, 1)},
        {"class", f.classType("C", one, 1), f.classType("C", oneWide, 1)},
        {"reference", f.referenceType(i16()), f.referenceType(i32())},
        {"complex", f.complexType(i16()), f.complexType(i32())},
        {"struct tag", f.structType("S", one, 1, "S_tag"), f.structType("S", oneWide, 1, "S_tag")},
        {"variadic function", f.fcnType({i16()}, {}, true), f.fcnType({i32()}, {}, true)},
    };
    for (const Case& c : cases) {
        // A new lowering for each case, so that none is answered from what an earlier case has
        // recorded.
        MapLowering low(ctx, map);
        EXPECT_EQ(low.lower(c.from), c.to) << c.what;
    }
}

TEST_F(TypeLoweringTest, PtrdiffTIsNeverLoweredNorRecorded) {
    Type* pd = f.ptrDiffTType();
    // The mapping asks for the replacement outright, and the type must come back unchanged all the
    // same, without an entry among the lowered types.
    map->put(pd, i32());
    MapLowering low(ctx, map);
    EXPECT_EQ(low.lower(pd), pd);
    EXPECT_FALSE(low.loweredTypes()->containsKey(pd));
}

TEST_F(TypeLoweringTest, AnEliminatedTypeTakesItsUsersWithIt) {
    map->put(f.sint8T(), nullptr);
    MapLowering low(ctx, map);
    EXPECT_EQ(low.lower(f.sint8T()), nullptr);
    // The elimination is recorded as a key with a null value. A plain lookup cannot tell that from
    // a type never seen, hence the question by containsKey().
    EXPECT_TRUE(low.loweredTypes()->containsKey(f.sint8T()));
    EXPECT_EQ(low.lower(f.sint8T()), nullptr);
    // A pointer or a matrix has nothing left without its base type, so it is eliminated too.
    EXPECT_EQ(low.lower(f.pointerType(f.sint8T())), nullptr);
    EXPECT_EQ(low.lower(f.matrixType(f.sint8T(), {4})), nullptr);
    // A struct loses the field, a function the input.
    EXPECT_EQ(low.lower(f.structType("S", {{"a", f.sint8T()}, {"b", i32()}})), f.structType("S", {{"b", i32()}}));
    // (int8, int32) becomes (int32): the remaining input moves up to position 0, so input numbers
    // are not stable across an elimination.
    EXPECT_EQ(low.lower(f.fcnType({f.sint8T(), i32()}, {})), f.fcnType({i32()}, {}));
    // Elimination counts as a change, although there is no new type to show for it.
    EXPECT_TRUE(low.needsLowering(f.sint8T()));
    EXPECT_FALSE(low.needsLowering(i32()));
}

TEST_F(TypeLoweringTest, TheLoweredTypeGetsItsOwnTags) {
    WasEnumConstTag::ensureCategoryRegistered(ctx);
    Type* from = f.unknownType("handle");
    WasEnumConstTag::getOrCreateTag(from)->setName(ctx->cgString("kept"));
    map->put(from, i32());
    MapLowering low(ctx, map);
    Type* to = low.lower(from);
    // The result is the context's one int32 type, so the copied tag now sits on that shared object
    // and not on a private copy of the type.
    ASSERT_EQ(to, i32());
    // The source's tag goes; the lowered type's copy stays.
    WasEnumConstTag::clearTag(from);
    ASSERT_TRUE(WasEnumConstTag::hasTag(to));
    EXPECT_STREQ(WasEnumConstTag::getTag(to)->name(), "kept");
}

TEST_F(TypeLoweringTest, LoweredTypesMapKinds) {
    // Made outside the blocks below, so that it can be inspected after each lowering that used it
    // has been destroyed.
    IdMap<Type*, Type*>* managed = new (scratch) IdMap<Type*, Type*>(scratch);
    {
        KindLowering low(ctx, TypeLowering::LoweredTypesMap::modifiable(managed), i16(), i32());
        // Only the pointer is asked for, but its base int16 is lowered on the way, and both end up
        // in the map.
        low.lower(f.pointerType(i16()));
        low.lower(i16());
    }
    // The caller's map outlives the lowering and holds every type lowered.
    EXPECT_EQ(managed->get(i16()), i32());
    EXPECT_EQ(managed->get(f.pointerType(i16())), f.pointerType(i32()));
    const int before = managed->size();
    {
        // Both types are null, so this lowering would leave int16 alone by itself. The answer
        // int32 can come only from the entries it started with.
        KindLowering low(ctx, TypeLowering::LoweredTypesMap::initializeFrom(managed), nullptr, nullptr);
        EXPECT_EQ(low.lower(i16()), i32());
        EXPECT_EQ(low.fAsked, 0); // answered from the map
        // double is not yet in the map, so lowering it gives the object something new to record,
        // which must not show up in the caller's map.
        low.lower(f.doubleType());
    }
    EXPECT_EQ(managed->size(), before); // left untouched
    AssertionRecorder rec;
    KindLowering none(ctx, TypeLowering::LoweredTypesMap::modifiable(nullptr), nullptr, nullptr);
    // A modifiable map needs a map of the caller; passing null is reported.
    EXPECT_TRUE(rec.contains("fManagedMap != 0"));
    EXPECT_EQ(none.lower(i32()), i32()); // still works, on a map of its own
}

TEST_F(TypeLoweringTest, ThePoolMustBeAScratchPool) {
    AssertionRecorder rec;
    { KindLowering low(ctx, nullptr, nullptr, nullptr); }
    EXPECT_TRUE(rec.empty());
    // Exists only to pass a pool of choice to the base constructor. It overrides nothing, as the
    // check happens during construction.
    struct OnPool : TypeLowering {
        OnPool(CG_Ctx* aCtx, MemPool* aPool) : TypeLowering(aCtx, aPool, LoweredTypesMap::internal()) {}
    };
    { OnPool low(ctx, ctx->typePool()); }
    EXPECT_TRUE(rec.contains("aPool != aCtx->typePool"));
}

// ---------------------------------------------------------------- values

class CountingValues : public ValueLowering {
  public:
    int fCustom = 0;

  protected:
    // Returning false declines the pair, so the general walk over pointers, matrices, structs and
    // enumerations stays in charge and is what these tests exercise.
    bool lowerCustom(const Value*, Value*) override {
        ++fCustom;
        return false;
    }
};

// The factory uses the context and pool of the base fixture, which are constructed before it.
// Values held in a test's local references are released before that pool is destroyed.
struct ValueLoweringTest : TypeLoweringTest {
    ValueFactory values{ctx, scratch};
};

TEST_F(ValueLoweringTest, StructuralWalk) {
    CountingValues low;
    // Equal scalar types are copied without asking the subclass.
    Ref<Value> a = values.signedIntValue(7, 32);
    // The caller creates the destination with its target type; lowering only fills it in and does
    // not change its type.
    Ref<Value> b = values.valueRef(i32());
    low.lower(a.get(), b.get());
    EXPECT_EQ(static_cast<IntegerValue*>(b.get())->toInt(), 7);
    EXPECT_EQ(low.fCustom, 0);
    // A struct whose type lost a field is filled by name, the others in order.
    StructType* full = f.structType("S", {{"a", i32()}, {"gone", f.doubleType()}, {"c", i32()}});
    StructType* less = f.structType("S", {{"a", i32()}, {"c", i32()}});
    Ref<Value> src = values.structValueCGRef(full);
    static_cast<IntegerValue*>(static_cast<StructValue*>(src.get())->field(0))->set(1);
    static_cast<IntegerValue*>(static_cast<StructValue*>(src.get())->field(2))->set(3);
    Ref<Value> dst = values.structValueCGRef(less);
    // The source fields are a = 1, gone and c = 3. Matching by position would put the unset middle
    // field into the second place, whereas by name c moves from index 2 to index 1.
    low.lower(src.get(), dst.get());
    EXPECT_EQ(static_cast<IntegerValue*>(static_cast<StructValue*>(dst.get())->field(0))->toInt(), 1);
    EXPECT_EQ(static_cast<IntegerValue*>(static_cast<StructValue*>(dst.get())->field(1))->toInt(), 3);
    // Enumerations that differ only in name are copied raw.
    EnumElement els[] = {{"A", 1}, {"B", 2}};
    Ref<Value> e1 = values.valueRef(f.enumType("E", els, 2));
    static_cast<EnumValue*>(e1.get())->set(1);
    Ref<Value> e2 = values.valueRef(f.enumType("F", els, 2));
    low.lower(e1.get(), e2.get());
    EXPECT_EQ(static_cast<EnumValue*>(e2.get())->toInt(), 1);
}

TEST_F(ValueLoweringTest, RefusedPairs) {
    CountingValues low;
    struct Case {
        const char* text;
        Ref<Value> src, dst;
    };
    PointerType* p = f.pointerType(i32());
    Ref<Value> nonNull = values.nullPointerValue(p);
    // A null pointer may be lowered to any pointer type, as checked at the end, so the address is
    // set to a nonzero number to reach the refusal.
    static_cast<PointerValue*>(nonNull.get())->setAddress(64);
    EnumElement two[] = {{"A", 1}, {"B", 2}}, other[] = {{"A", 1}, {"C", 3}};
    // Each text is the condition that must be reported. The pairs are a non-null pointer, an
    // integer into a struct, enumerations with different elements, matrices of 2 and 3 elements,
    // and a struct with one field into one with two. Losing a field is allowed, gaining one is
    // not.
    Case cases[] = {
        {"pSrc == 0", nonNull, values.nullPointerValue(f.pointerType(f.doubleType()))},
        {"Lowering between incompatible types.", values.signedIntValue(1, 32), values.valueRef(f.structType("S", {{"a", i32()}}))},
        {"vSrc->type()->equals(vRef->type(), CG::Type::DONT_IGNORE_ENUMS, CG::Type::IGNORE_SCOPES, CG::Type::IGNORE_NAMES)",
         values.valueRef(f.enumType("E", two, 2)), values.valueRef(f.enumType("F", other, 2))},
        {"n == vRef->numElements()", values.matrixValueCGRef(f.matrixType(i16(), {2})), values.matrixValueCGRef(f.matrixType(i32(), {3}))},
        {"n >= nRef", values.structValueCGRef(f.structType("S", {{"a", i16()}})),
         values.structValueCGRef(f.structType("S", {{"a", i32()}, {"b", i32()}}))},
    };
    for (Case& c : cases) {
        // One recorder per case, so that a report from the case before cannot stand in for the one
        // expected.
        AssertionRecorder rec;
        low.lower(c.src.get(), c.dst.get());
        EXPECT_TRUE(rec.contains(c.text)) << c.text;
    }
    // A null pointer and an empty matrix go through.
    AssertionRecorder rec;
    low.lower(values.nullPointerValue(p).get(), values.nullPointerValue(f.pointerType(f.doubleType())).get());
    // Both matrices have 0 elements, so the counts agree and there is nothing to convert.
    low.lower(values.matrixValueCGRef(f.matrixType(i16(), {0})).get(), values.matrixValueCGRef(f.matrixType(i32(), {0})).get());
    EXPECT_TRUE(rec.empty());
}

// ---------------------------------------------------------------- complex and fixed-point types

TEST_F(ValueLoweringTest, ComplexTypesBecomeStructsAndValuesFollow) {
    ComplexTypeLowering low(ctx);
    Type* d = f.doubleType();
    StructType* lo = cg_type_complex_lower(f.complexType(d));
    ASSERT_NE(lo, nullptr);
    EXPECT_TRUE(cg_type_is_complex_lo(lo));
    // A qualifier on the complex type itself ends up on the struct that replaces it.
    EXPECT_EQ(low.lower(f.makeReadOnly(f.complexType(d))), f.makeReadOnly(lo));
    EXPECT_EQ(low.lower(f.complexType(f.makeReadOnly(d))), f.makeReadOnly(lo)); // the base's qualifier moves up
    EXPECT_EQ(low.lower(f.complexType(f.makeVolatile(d))), f.makeVolatile(lo));
    // The struct that results is itself left alone, so lowering an already lowered type changes
    // nothing.
    EXPECT_EQ(low.lower(lo), lo);
    StructType* plain = f.structType("S", {{"a", d}});
    EXPECT_EQ(low.lower(plain), plain);
    // A vector of three complex numbers: its constant is rebuilt element by element.
    StaticMatrixType* v = f.vectorType(f.complexType(d), 3);
    EXPECT_EQ(low.lower(v), f.vectorType(lo, 3));
    ConstFactory cf(ctx);
    Const* parts[3];
    // The parts are (0.5, 0), (1.5, -1) and (2.5, -2). Real and imaginary part differ in each
    // element and from element to element, so swapped fields or a repeated element would be
    // noticed.
    for (int i = 0; i < 3; ++i)
        parts[i] = cf.complexConst(f.complexType(d), i + 0.5, -i);
    Const* k = cf.matrixConst(v, parts, 3);
    Ref<Value> src = k->value(scratch);
    // The destination has the lowered vector type, three structs, while the source keeps its
    // complex elements. Type lowering and value lowering must agree on this shape for the next
    // step to work.
    Ref<Value> dst = values.valueRef(low.lower(v));
    ComplexValueLowering cv;
    cv.lower(src.get(), dst.get());
    auto* m = static_cast<StaticMatrixValue*>(dst.get());
    for (int i = 0; i < 3; ++i) {
        auto* s = static_cast<StructValue*>(m->element(i));
        // Field 0 of the struct holds the real part and field 1 the imaginary part.
        EXPECT_DOUBLE_EQ(static_cast<QuasiNumericValue*>(s->field(0))->toDouble(), i + 0.5);
        EXPECT_DOUBLE_EQ(static_cast<QuasiNumericValue*>(s->field(1))->toDouble(), -i);
    }
}

TEST_F(TypeLoweringTest, FixedPointTypesBecomeTheirContainers) {
    struct Case {
        const char* what;
        Type* from;
        Type* to;
    };
    FixptType* x16 = f.fixptTypeBinptScaling(true, 16, 4);
    FixptType* x128 = f.fixptTypeBinptScaling(false, 128, 0);
    FixptType* x129 = f.fixptTypeBinptScaling(false, 129, 3);
    IntegerType* i7 = f.integerType(7, true);
    // The container keeps the sign and width of the fixed-point type and drops its scaling. Under
    // the limit, 128 bits is the last width lowered and 129 the first left alone. Qualifiers
    // depend on the source: a fixed-point type passes on read-only but loses volatile, while a
    // plain integer of 7 bits keeps both on its 8-bit container.
    Case cases[] = {
        {"fixed point to its container", x16, i16()},
        {"128 bits are lowered", x128, f.integerType(128, false)},
        {"129 bits stay", x129, x129},
        {"read-only volatile fixed point: read-only container only", f.makeVolatile(f.makeReadOnly(x16)),
         f.makeReadOnly(i16())},
        {"integer to a wider container, both qualifiers", f.makeVolatile(f.makeReadOnly(i7)),
         f.makeVolatile(f.makeReadOnly(f.sint8T()))},
        {"an integer that is its own container", i32(), i32()},
        {"a struct is rebuilt with its fields", f.structType("S", {{"a", x16}, {"b", i32()}}),
         f.structType("S", {{"a", i16()}, {"b", i32()}})},
    };
    for (const Case& c : cases) {
        FixptTypeLowering low(ctx, nullptr, FXP_LOWER_UP_TO_128_BITS);
        EXPECT_EQ(low.lower(c.from), c.to) << c.what;
    }
    FixptTypeLowering all(ctx, nullptr, FXP_LOWER_ALL_TYPES);
    // Without the limit, 129 bits go into 192, the next multiple of 64.
    EXPECT_EQ(all.lower(x129), f.integerType(192, false));
    // A struct without a fixed-point field still counts as rebuilt (types are unique, so it is the same
    // object again).
    FixptTypeLowering low(ctx, nullptr, FXP_LOWER_UP_TO_128_BITS);
    StructType* s = f.structType("P", {{"a", i32()}});
    EXPECT_EQ(low.lower(s), s);
    // So false here does not prove that a type differs; to learn that, compare the result with the
    // type passed in. The structural default of the first test behaves otherwise and stays an
    // identity for such a struct.
    EXPECT_FALSE(low.isIdentitySoFar());
}

} // namespace
