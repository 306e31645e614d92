/*
 * Exercises the interpreter's constant values: storing to and loading from raw machine memory,
 * equality, copying, element and field access, pointers and conversion from IR constants. Values
 * take their type at construction, and the type decides how many bytes are read or written.
 * Matrices and structs can work directly on memory they are given, while atomic values keep their
 * own copy, so a write through one reaches that memory and through the other does not. Misuse ends
 * in a meltdown whose text is compared, except where a setter refuses by returning false.
 */
#include <cmath>
#include <cstring>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "voxr/base/string.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"

using namespace CGI;

namespace {

class InterpValues : public InterpFixture {
  protected:
    // Only for values the type can represent; any other is a meltdown in the constructor, as the
    // boolean 2.0 shows.
    AtomicConst* atomic(Type* aType, double aValue) { return make<AtomicConst>(fPool, aType, aValue); }
    // The interpreter's own factory, which makes machine values; the tests on IR constants use the
    // class of the same name in CG.
    ConstFactory fFactory;
};

TEST_F(InterpValues, AtomicValuesRoundTripThroughMachineMemory) {
    struct Row {
        Type* type;
        double value;
    };
    // The values sit where a wrong width or sign would show: 4294967296 is 2^32 and needs more
    // than 32 bits, -2048 is the lowest 12-bit value, and 2.5625 is 41 steps of 1/16.
    const Row rows[] = {{boolT(), 1.0},
                        {make<CharType>(), -7.0},
                        {intT(16), -5.0},
                        {intT(64, false), 4294967296.0},
                        {intT(12), -2048.0},
                        {make<FixptType>(true, 16, 1.0, 0.0, -4, false), 2.5625},
                        {make<SingleType>(), 0.5},
                        {doubleT(), -1.0e300}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        AtomicConst* a = atomic(r.type, r.value);
        EXPECT_EQ(a->to_double(), r.value);
        // Four extra bytes with a known pattern follow the value, so a store that writes too far
        // changes the first of them.
        std::vector<std::uint8_t> memory(r.type->size() + 4, 0xcc);
        a->store(memory.data());
        EXPECT_EQ(memory[r.type->size()], 0xcc); // exactly the type's bytes
        AtomicConst* b = make<AtomicConst>(fPool, r.type);
        b->load(memory.data());
        EXPECT_TRUE(Const::equal(a, b));
        // The cast selects the constructor that loads from memory, which must agree with a
        // separate load into an empty value.
        AtomicConst* c = make<AtomicConst>(fPool, r.type, static_cast<const void*>(memory.data()));
        EXPECT_EQ(c->to_double(), r.value);
    }
}

TEST_F(InterpValues, RefusedDoublesKeepTheOldBytes) {
    EXPECT_EQ(meltdownText([&] { atomic(boolT(), 2.0); }), "Bad initial value.");
    AtomicConst* b = atomic(boolT(), 1.0);
    // Unlike the constructor, set_double reports a value it can't hold by returning false and
    // leaves the old one in place.
    EXPECT_FALSE(b->set_double(0.5));
    EXPECT_EQ(b->to_double(), 1.0);
    AtomicConst* i = atomic(intT(8), 3.0);
    EXPECT_FALSE(i->set_double(1000.0));
    EXPECT_EQ(i->to_double(), 3.0);
    EXPECT_EQ(meltdownText([&] { make<AtomicConst>(fPool, matrixT(doubleT(), {2})); }),
              "Type passed not AtomicType.");
    EXPECT_EQ(meltdownText([&] { make<AtomicConst>(fPool, boolT(), static_cast<const void*>(nullptr)); }),
              "BoolType tried to load NULL");
}

TEST_F(InterpValues, EqualityComparesNumbersOfEqualTypesOnly) {
    auto* t = make<FixptType>(true, 16, 1.0, 0.0, -2, false);
    AtomicConst* a = atomic(t, 1.25);
    // The same 1.25 made from a ready fixed-point value instead of a double: both hold 5 steps of
    // 1/4.
    AtomicConst* b = make<AtomicConst>(
        fPool, t, FXP::DataValue::fromDouble(t->fxpType(), 1.25, FXP::MathMode::floorWrap()));
    EXPECT_TRUE(Const::equal(a, b));
    EXPECT_FALSE(Const::equal(atomic(intT(16), 3.0), atomic(intT(32), 3.0)));
    // NaN is not equal to itself, so equal bytes alone do not make two values equal.
    EXPECT_FALSE(Const::equal(atomic(doubleT(), std::nan("")), atomic(doubleT(), std::nan(""))));

    auto* st = make<StringType>();
    const char* hello = cg_string_create(fCtx, "hello");
    // Strings compare by address: this copy has the same text as the interned one but is another
    // object, and so unequal.
    static char helloCopy[] = "hello";
    EXPECT_TRUE(Const::equal(make<StringConst>(st, hello), make<StringConst>(st, hello)));
    EXPECT_FALSE(Const::equal(make<StringConst>(st, hello), make<StringConst>(st, helloCopy)));

    auto* u = make<UnknownType>();
    PointerConst p(u, nullptr);
    EXPECT_FALSE(Const::equal(&p, &p)); // unknown types are never equal
    // Function types are equal to each other, but there is no comparison for values of them, so
    // this goes past the type check and ends in a meltdown.
    auto* f = make<FcnType>();
    PointerConst q(f, nullptr);
    EXPECT_EQ(meltdownText([&] { Const::equal(&q, &q); }), "Unexpected types.");
}

TEST_F(InterpValues, ComplexValuesKeepTwoParts) {
    auto* ct = make<ComplexType>(intT(16));
    ComplexConst* c = make<ComplexConst>(fPool, ct, 3.0, -4.0);
    EXPECT_EQ(c->real_double(), 3.0);
    EXPECT_EQ(c->imag_double(), -4.0);
    // Two 16-bit parts, so exactly 4 bytes.
    std::uint8_t memory[4];
    c->store(memory);
    ComplexConst* d = make<ComplexConst>(fPool, ct, static_cast<const void*>(memory));
    EXPECT_TRUE(Const::equal(c, d));
    d->set_imag(5.0);
    EXPECT_FALSE(Const::equal(c, d));
    // imag_const writes the part into the value it is given and returns that, so the caller
    // provides one of the part's type.
    AtomicConst part(fPool, intT(16));
    EXPECT_EQ(c->imag_const(&part)->to_double(), -4.0);
    // The parts are checked one by one against the 16-bit base type: 0.5 is no integer and 1e9 is
    // too large. Each has its own message.
    EXPECT_EQ(meltdownText([&] { make<ComplexConst>(fPool, ct, 0.5, 0.0); }), "Bad initial real value.");
    EXPECT_EQ(meltdownText([&] { make<ComplexConst>(fPool, ct, 0.0, 1e9); }), "Bad initial imag value.");
    EXPECT_EQ(meltdownText([&] { c->copy(atomic(intT(16), 0.0)); }), "Mismatching constants for copy");
}

TEST_F(InterpValues, AggregatesStartZeroedAndCopyByType) {
    auto* st = structT({{"a", intT(32)}, {"b", doubleT()}});
    auto* s1 = make<StructConst>(fPool, st);
    // The loop covers the whole size, so the gap between the 32-bit field and the double must be
    // zero too.
    for (std::uint64_t i = 0; i < st->size(); ++i)
        EXPECT_EQ(static_cast<std::uint8_t*>(s1->data())[i], 0);
    s1->set_field(1, atomic(doubleT(), 2.5));
    auto* s2 = make<StructConst>(fPool, st);
    // The argument is the destination: s1 is written into s2.
    s1->copy(s2);
    AtomicConst out(fPool, doubleT());
    s2->get_field(&out, 1);
    EXPECT_EQ(out.to_double(), 2.5);
    s1->copy(s1); // same bytes: nothing moves
    // Same field types and layout, but the second name differs, which makes it another type, and
    // the copy is refused.
    auto* other = structT({{"a", intT(32)}, {"c", doubleT()}});
    EXPECT_EQ(meltdownText([&] { s1->copy(make<StructConst>(fPool, other)); }), "Type mismatch.");
    EXPECT_EQ(meltdownText([&] { s1->get_field(&out, "zz"); }), "Out of bounds.");
    EXPECT_EQ(meltdownText(
                  [&] { atomic(doubleT(), 1.0)->copy(make<MatrixConst>(fPool, matrixT(doubleT(), {1}))); }),
              "Mismatching constants for copy");
}

TEST_F(InterpValues, MatrixElementsAndViews) {
    auto* mt = matrixT(intT(16), {2, 3});
    auto* m = make<MatrixConst>(fPool, mt);
    // Element k holds k * 10, so a value read back tells which element it came from.
    for (std::uint64_t k = 0; k < m->numel(); ++k)
        m->set_element(k, atomic(intT(16), static_cast<double>(k * 10)));
    AtomicConst out(fPool, intT(16));
    m->get_element(&out, 5);
    EXPECT_EQ(out.to_double(), 50.0);
    m->get_element(&out, 1, 2); // column-major: 1 + 2 * 2
    EXPECT_EQ(out.to_double(), 50.0);
    // The linear index is checked against the count of 6, and the pair below against the extents:
    // row 2 does not exist in a matrix of 2 rows.
    EXPECT_EQ(meltdownText([&] { m->get_element(&out, 6); }), "Out of bounds.");
    EXPECT_EQ(meltdownText([&] { m->get_element(&out, 2, 0); }), "Index is out of bounds accessing matrix.");
    // The view has another shape but uses the same bytes, so writing its element 0 changes element
    // 0 of m.
    MatrixConst* v = m->view_as(fPool, matrixT(intT(16), {6}));
    v->set_element(0, atomic(intT(16), -1.0));
    m->get_element(&out, 0);
    EXPECT_EQ(out.to_double(), -1.0);
}

TEST_F(InterpValues, PointersDerefIntoMachineMemory) {
    auto* mt = matrixT(doubleT(), {2});
    PointerConst p(make<PointerType>(mt), nullptr);
    // The pointer starts out null; its target has to be allocated before deref can read it.
    p.alloc_target(fPool);
    ASSERT_NE(p.addr(), nullptr);
    auto* view = static_cast<MatrixConst*>(p.deref(fPool));
    view->set_element(1, atomic(doubleT(), 7.0));
    // Dereferencing again gives a new value object, and the 7.0 is there because the first one
    // wrote straight into the target.
    auto* again = static_cast<MatrixConst*>(p.deref(fPool));
    AtomicConst out(fPool, doubleT());
    again->get_element(&out, 1);
    EXPECT_EQ(out.to_double(), 7.0);

    PointerConst q(make<PointerType>(doubleT()), nullptr);
    q.alloc_target(fPool);
    // To change the number a pointer refers to, store it at the address, since setting the
    // dereferenced value changes only a copy.
    atomic(doubleT(), 1.0)->store(q.addr());
    auto* scalar = static_cast<AtomicConst*>(q.deref(fPool));
    scalar->set_double(2.0); // atomic values copy: memory is unchanged
    EXPECT_EQ(static_cast<AtomicConst*>(q.deref(fPool))->to_double(), 1.0);

    // Void has size 0, so there is nothing to allocate: the address stays null, and freeing it is
    // accepted.
    PointerConst none(make<PointerType>(make<VoidType>()), nullptr);
    none.alloc_target(fPool);
    EXPECT_EQ(none.addr(), nullptr);
    none.free_target(fPool);
    q.free_target(fPool);
    EXPECT_EQ(q.addr(), nullptr);
}

TEST_F(InterpValues, FromBytesSharesOnlyMatricesAndStructs) {
    auto* st = structT({{"a", doubleT()}});
    CG::GrowableArray<CG::Size64> dims(fPool);
    dims.append(1);
    auto* cell = make<CellType>(st->irType(), dims, fPool);
    cell->addField(st->fieldName(0), doubleT());
    std::vector<std::uint8_t> bytes(8, 0);
    // Sharing is a request. The struct works on the caller's bytes, while the cell takes its own
    // copy although it gets the same flag.
    const bool share = true;
    Const* s = Const::from_bytes(fPool, st, bytes.data(), &share);
    Const* c = Const::from_bytes(fPool, cell, bytes.data(), &share);
    EXPECT_EQ(static_cast<StructConst*>(s)->data(), bytes.data());
    EXPECT_NE(static_cast<StructConst*>(c)->data(), bytes.data());
    EXPECT_EQ(meltdownText([&] { Const::from_bytes(fPool, make<UnknownType>(), bytes.data(), &share); }),
              "Unknown type.");
    EXPECT_EQ(meltdownText([&] { Const::from_bytes(fPool, make<VoidType>(), bytes.data(), &share); }),
              "Unexpected case.");
}

TEST_F(InterpValues, RecycleGivesBackBuffersAndRefusesStructs) {
    AtomicConst* a = atomic(doubleT(), 1.0);
    // The pool's total has to fall, which shows that the buffer really went back and was not just
    // dropped.
    const unsigned long long before = mempool_total(fPool);
    Const::recycle(fPool, a);
    EXPECT_LT(mempool_total(fPool), before);
    auto* s = make<StructConst>(fPool, structT({{"a", doubleT()}}));
    EXPECT_EQ(meltdownText([&] { Const::recycle(fPool, s); }), "Unexpected types.");
    auto* cell = make<CellConst>(fPool, static_cast<Type*>(s->type()));
    EXPECT_EQ(meltdownText([&] { Const::recycle(fPool, cell); }), "Unexpected types.");
}

TEST_F(InterpValues, FactoryMakesFreshValuesByKind) {
    EXPECT_TRUE(fFactory.make(fPool, intT(8))->is_atomic());
    EXPECT_NE(dynamic_cast<ComplexConst*>(fFactory.make(fPool, make<ComplexType>(doubleT()))), nullptr);
    EXPECT_NE(dynamic_cast<MatrixConst*>(fFactory.make(fPool, matrixT(doubleT(), {2}))), nullptr);
    auto* st = structT({{"a", doubleT()}});
    EXPECT_NE(dynamic_cast<StructConst*>(fFactory.make(fPool, st)), nullptr);
    // Making a value fixes the struct's layout, so no field can be added to the type afterwards.
    EXPECT_TRUE(st->isLocked());
    auto* p = dynamic_cast<PointerConst*>(fFactory.make(fPool, make<PointerType>(doubleT())));
    ASSERT_NE(p, nullptr);
    // A new pointer has no target; allocating one is a separate step.
    EXPECT_EQ(p->addr(), nullptr);
    // Unknown, void and function types have no values, and the factory answers with null instead
    // of a meltdown, so callers must check.
    EXPECT_EQ(fFactory.make(fPool, make<UnknownType>()), nullptr);
    EXPECT_EQ(fFactory.make(fPool, make<VoidType>()), nullptr);
    EXPECT_EQ(fFactory.make(fPool, make<FcnType>()), nullptr);
}

TEST_F(InterpValues, IrStringsOfCharValues) {
    auto* ch = make<CharType>();
    auto* row = make<MatrixConst>(fPool, matrixT(ch, {1, 3}));
    const char text[] = "abc";
    for (int k = 0; k < 3; ++k)
        row->set_element(static_cast<std::uint64_t>(k), atomic(ch, text[k]));
    // IR strings are interned, so comparing addresses is enough to compare the text.
    EXPECT_EQ(row->as_ir_string(fCtx), cg_string_create(fCtx, "abc"));
    // Only a single row of characters reads as a string; the 3 by 1 column gives null, as does a
    // number.
    EXPECT_EQ(make<MatrixConst>(fPool, matrixT(ch, {3, 1}))->as_ir_string(fCtx), nullptr);
    EXPECT_EQ(atomic(ch, 'z')->as_ir_string(fCtx), cg_string_create(fCtx, "z"));
    EXPECT_EQ(atomic(doubleT(), 1.0)->as_ir_string(fCtx), nullptr);
}

TEST_F(InterpValues, ValuesFromIrConstants) {
    CG::ConstFactory irConsts(fCtx);
    const CG::Const* d = irConsts.doubleConst(2.5);
    EXPECT_EQ(static_cast<AtomicConst*>(Const::from_ir(fPool, doubleT(), d))->to_double(), 2.5);
    const CG::Const* i = irConsts.integerConst(fTypes.integerType(16, true), -3);
    EXPECT_EQ(static_cast<AtomicConst*>(Const::from_ir(fPool, intT(16), i))->to_double(), -3.0);
    // Types without values are a meltdown here, with a text of its own for the unknown type, where
    // the factory would return null.
    EXPECT_EQ(meltdownText([&] { Const::from_ir(fPool, make<UnknownType>(), d); }), "Unknown type.");
    EXPECT_EQ(meltdownText([&] { Const::from_ir(fPool, make<FcnType>(), d); }), "Unexpected case.");
}

} // namespace

namespace {

// A cell copied into a smaller struct must not write past the struct's bytes.
TEST_F(InterpValues, CellIntoSmallerStructStaysInsideTheStruct) {
    // The struct takes 8 bytes and the cell's fields 16, so copying by the cell's size would run 8
    // bytes too far.
    auto* small = structT({{"a", doubleT()}});
    auto* wide = structT({{"a", doubleT()}, {"b", doubleT()}});
    CG::GrowableArray<CG::Size64> dims(fPool);
    dims.append(2);
    auto* cellType = make<CellType>(wide->irType(), dims, fPool);
    cellType->addField(wide->fieldName(0), doubleT());
    cellType->addField(wide->fieldName(1), doubleT());
    auto* cell = make<CellConst>(fPool, cellType);
    cell->set_field(0, atomic(doubleT(), 1.0));
    cell->set_field(1, atomic(doubleT(), 2.0));
    // The buffer is as large as the cell, so an overlong copy would stay inside it and show as a
    // changed byte 8, the first after the struct.
    std::vector<std::uint8_t> memory(16, 0xcc);
    // The target works directly on the buffer, so the copy lands there and the bytes behind the
    // struct can be inspected.
    StructConst target(fPool, small, memory.data(), true);
    cell->copy(&target);
    AtomicConst out(fPool, doubleT());
    target.get_field(&out, 0);
    EXPECT_EQ(out.to_double(), 1.0);
    EXPECT_EQ(memory[8], 0xcc);
}

} // namespace
