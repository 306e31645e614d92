#include <cmath>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "voxr/base/exception.hpp"

using namespace CGI;

namespace {

class InterpQyArrays : public InterpFixture {
  protected:
    InterpQyArrays() : fArrays(fPool) {}
    ~InterpQyArrays() override { fArrays.destroy(); }
    AtomicConst* atomic(Type* aType, double aValue) { return make<AtomicConst>(fPool, aType, aValue); }
    QyArrayPool fArrays;
};

TEST_F(InterpQyArrays, PoolOwnsWhatItHolds) {
    fArrays.destroy(); // empty: nothing happens
    qyArray_tag* a = qyCreateDoubleScalar(1.0);
    fArrays.add(a);
    fArrays.add(a);
    EXPECT_TRUE(fArrays.contains(a));
    EXPECT_TRUE(a->isPersistent());
    fArrays.remove(a);
    EXPECT_FALSE(fArrays.contains(a));
    fArrays.destroy(a); // not in the pool: destroyed all the same

    QyArrayPool other(fPool);
    qyArray_tag* b = qyCreateDoubleScalar(2.0);
    other.add(b);
    fArrays.acquire(&other, b);
    EXPECT_FALSE(other.contains(b));
    EXPECT_TRUE(fArrays.contains(b));
    other.destroy();
    EXPECT_EQ(qyGetScalar(b), 2.0); // still alive: the destination owns it
    fArrays.destroy();
    EXPECT_FALSE(fArrays.contains(b));
    fArrays.add(qyCreateDoubleScalar(3.0)); // usable again
}

TEST_F(InterpQyArrays, ScalarsOfEveryClassRoundTrip) {
    struct Row {
        Type* type;
        double value;
        int cls;
    };
    const Row rows[] = {{boolT(), 1.0, qyLOGICAL_CLASS},
                        {make<CharType>(), 65.0, qyCHAR_CLASS},
                        {doubleT(), -2.5, qyDOUBLE_CLASS},
                        {make<SingleType>(), 0.25, qySINGLE_CLASS},
                        {intT(8), -8.0, qyINT8_CLASS},
                        {intT(8, false), 200.0, qyUINT8_CLASS},
                        {intT(16), -5.0, qyINT16_CLASS},
                        {intT(32, false), 4000000000.0, qyUINT32_CLASS},
                        {intT(64), -9007199254740993.0, qyINT64_CLASS}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cls);
        AtomicConst* v = atomic(r.type, r.value);
        qyArray_tag* a = v->to_qy(&fArrays);
        EXPECT_TRUE(fArrays.contains(a));
        EXPECT_EQ(a->classID(), r.cls);
        AtomicConst* back = make<AtomicConst>(fPool, r.type);
        EXPECT_TRUE(back->from_qy(a));
        EXPECT_TRUE(Const::equal(v, back));
    }
}

TEST_F(InterpQyArrays, CharUnitsWrapAndLogicalBytesAreStrict) {
    auto* wide = intT(32);
    auto* charType = make<CharType>();
    qyArray_tag* c = atomic(charType, -1.0)->to_qy(&fArrays);
    EXPECT_EQ(static_cast<unsigned>(qyGetChars(c)[0]), 65535u);
    qyArray_tag* i16 = atomic(intT(16), -5.0)->to_qy(&fArrays);
    EXPECT_EQ(static_cast<std::int16_t*>(i16->realData())[0], -5);
    qyArray_tag* nanLogical = atomic(make<DoubleType>(), std::nan(""))->to_qy(nullptr);
    qyDestroyArray(nanLogical);

    // A logical byte of 2 reads as false for a scalar...
    qyArray_tag* l = qyCreateLogicalMatrix(1, 2);
    fArrays.add(l);
    qyGetLogicals(l)[0] = 1;
    qyGetLogicals(l)[1] = 2;
    qyArray_tag* first2 = qyCreateLogicalScalar(false);
    fArrays.add(first2);
    qyGetLogicals(first2)[0] = 2;
    AtomicConst* b = atomic(boolT(), 1.0);
    EXPECT_TRUE(b->from_qy(first2));
    EXPECT_EQ(b->to_double(), 0.0);
    // ... and in a matrix is refused, so the element repeats the previous one.
    auto* m = make<MatrixConst>(fPool, matrixT(boolT(), {1, 2}));
    EXPECT_TRUE(m->from_qy(l));
    AtomicConst out(fPool, boolT());
    m->get_element(&out, 1);
    EXPECT_EQ(out.to_double(), 1.0);
    (void)wide;
}

TEST_F(InterpQyArrays, ComplexValuesTravelInBothBlocks) {
    auto* ct = make<ComplexType>(doubleT());
    ComplexConst* c = make<ComplexConst>(fPool, ct, 1.5, -2.0);
    qyArray_tag* a = c->to_qy(&fArrays);
    ASSERT_TRUE(a->isComplex());
    EXPECT_EQ(static_cast<double*>(a->imagData())[0], -2.0);
    ComplexConst* back = make<ComplexConst>(fPool, ct, 0.0, 0.0);
    EXPECT_TRUE(back->from_qy(a));
    EXPECT_TRUE(Const::equal(c, back));

    ComplexConst* cb = make<ComplexConst>(fPool, make<ComplexType>(boolT()), 1.0, 0.0);
    EXPECT_EQ(meltdownText([&] { cb->to_qy(&fArrays); }), "Complex logicals not allowed.");
    qyArray_tag* chars = qyCreateString("a");
    fArrays.add(chars);
    EXPECT_EQ(meltdownText([&] { back->from_qy(chars); }), "Complex char not allowed.");
}

TEST_F(InterpQyArrays, MatricesRoundTripElementByElement) {
    for (Type* e : std::initializer_list<Type*>{doubleT(), make<SingleType>(), intT(16), intT(64, false),
                                                boolT(), make<CharType>(), make<ComplexType>(intT(32)),
                                                make<ComplexType>(doubleT())}) {
        SCOPED_TRACE(Type::kindToken(e->kind()));
        auto* mt = matrixT(e, {2, 3});
        auto* m = make<MatrixConst>(fPool, mt);
        for (std::uint64_t k = 0; k < 6; ++k) {
            if (e->kind() == Type::COMPLEX) {
                m->set_element(k, make<ComplexConst>(fPool, e, double(k), -double(k)));
            } else {
                m->set_element(k, atomic(e, e->kind() == Type::BOOL ? double(k % 2) : double(k + 60)));
            }
        }
        qyArray_tag* a = m->to_qy(&fArrays);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->get_dimensions()[0], 2u);
        EXPECT_EQ(a->get_dimensions()[1], 3u);
        auto* back = make<MatrixConst>(fPool, mt);
        EXPECT_TRUE(back->from_qy(a));
        EXPECT_TRUE(Const::equal(m, back));
    }
}

TEST_F(InterpQyArrays, MatrixFromTooSmallArrayIsRefused) {
    auto* m = make<MatrixConst>(fPool, matrixT(intT(32), {4}));
    qyArray_tag* small = qyCreateNumericMatrix(1, 2, qyINT32_CLASS, qyREAL);
    fArrays.add(small);
    EXPECT_FALSE(m->from_qy(small));
    qyArray_tag* narrow = qyCreateNumericMatrix(4, 1, qyINT8_CLASS, qyREAL);
    fArrays.add(narrow);
    EXPECT_FALSE(m->from_qy(narrow));
    AtomicConst* i = atomic(intT(64), 0.0);
    EXPECT_EQ(meltdownText([&] { i->from_qy(narrow); }), "Unknown class");
}

TEST_F(InterpQyArrays, StructsAndCellsBecomeParentArrays) {
    auto* st = structT({{"x", doubleT()}, {"n", intT(16)}});
    auto* s = make<StructConst>(fPool, st);
    s->set_field(0, atomic(doubleT(), 4.5));
    s->set_field(1, atomic(intT(16), -3.0));
    qyArray_tag* a = s->to_qy(&fArrays);
    EXPECT_EQ(qyGetScalar(qyGetField(a, 0, "x")), 4.5);
    EXPECT_EQ(static_cast<std::int16_t*>(qyGetField(a, 0, "n")->realData())[0], -3);
    EXPECT_EQ(meltdownText([&] { s->from_qy(a); }), "Unsupported: StructConst from qyArray");

    CG::GrowableArray<CG::Size64> dims(fPool);
    dims.append(1);
    dims.append(2);
    auto* cell = make<CellType>(st->irType(), dims, fPool);
    cell->addField(st->fieldName(0), doubleT());
    cell->addField(st->fieldName(1), intT(16));
    auto* cv = make<CellConst>(fPool, cell);
    cv->set_field(0, atomic(doubleT(), 1.0));
    qyArray_tag* ca = cv->to_qy(&fArrays);
    EXPECT_EQ(ca->classID(), qyCELL_CLASS);
    EXPECT_EQ(qyGetScalar(qyGetCell(ca, 0)), 1.0);
}

TEST_F(InterpQyArrays, PointerFieldsCannotCross) {
    auto* st = structT({{"p", make<PointerType>(doubleT())}});
    auto* s = make<StructConst>(fPool, st);
    EXPECT_EQ(meltdownText([&] { s->to_qy(&fArrays); }), "Pointer cannot be converted to an Qy type.");
    EXPECT_EQ(meltdownText([&] { PointerConst(make<PointerType>(doubleT()), nullptr).to_qy(nullptr); }),
              "Pointer cannot be converted to an Qy type.");
}

TEST_F(InterpQyArrays, HostArrayValuesHandOutTheirOwnArray) {
    auto* qt = make<QyArrayType>();
    qyArray_tag* a = qyCreateDoubleScalar(9.0);
    fArrays.add(a);
    QyArrayConst v(qt, a);
    EXPECT_EQ(v.to_qy(&fArrays), a);
    EXPECT_EQ(v.to_qy(nullptr), a);
}

// A host array nested in a struct is owned by its pool and by the parent array: destroying both must
// free it once, and neither owner may see it freed under it.
TEST_F(InterpQyArrays, NestedHostArrayIsNotFreedTwice) {
    auto* qt = make<QyArrayType>();
    auto* st = structT({{"h", qt}});
    qyArray_tag* inner = qyCreateDoubleScalar(5.0);
    fArrays.add(inner);
    auto* s = make<StructConst>(fPool, st);
    QyArrayConst(qt, inner).store(s->field_address(0));
    QyArrayPool parents(fPool);
    qyArray_tag* outer = s->to_qy(&parents);
    EXPECT_EQ(qyGetField(outer, 0, "h"), inner);
    EXPECT_EQ(inner->refCount(), 2u);
    parents.destroy();
    EXPECT_EQ(qyGetScalar(inner), 5.0); // still owned by fArrays
    EXPECT_EQ(inner->refCount(), 1u);
    fArrays.destroy();
}

TEST_F(InterpQyArrays, DestroyWalkIsFailFast) {
    // The pool's set is the IR's id set: changing it during a walk is refused.
    CG::IdSet<qyArray_tag*> set(fPool);
    qyArray_tag* a = qyCreateDoubleScalar(1.0);
    qyArray_tag* b = qyCreateDoubleScalar(2.0);
    set.put(a);
    CG::ConstMapIterator<qyArray_tag*, qyArray_tag*> it(&set);
    set.put(b);
    EXPECT_THROW(it.advance(), CG::KRAV_Exception);
    qyDestroyArray(a);
    qyDestroyArray(b);
}

} // namespace
