/*
 * Writes sample types and then sample constants to a source file, reads each file back and writes
 * what was read to a destination file. Both passes share the reader, which each opens only after
 * its source file has been written and closes at the end. The samples live in the caller's pool.
 * Nothing here compares the files; the return value only says that both passes ran to the end.
 */
#include "krav_xform/core_interp/cgi_test.hpp"

#include <cstddef>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "krav_xform/core_interp/cgi_write.hpp"

namespace {

using namespace CGI;

struct TestState {
    TestState(QyArrayPool* aArrays, MemPool* aPool) : fPool(aPool), fWriter(aPool), fReader(aArrays, aPool) {}
    MemPool* fPool;
    MachineWriter fWriter;
    MachineReader fReader;
};

// Must equal the number of entries makeTypes stores, since it fills the caller's array without a
// bound.
constexpr int kNumTypes = 15;

// Every kind of type the file holds; left in the pool.
void makeTypes(MemPool* aPool, Type** aOut) {
    int n = 0;
    aOut[n++] = poolNew<UnknownType>(aPool);
    aOut[n++] = poolNew<BoolType>(aPool);
    aOut[n++] = poolNew<CharType>(aPool);
    // Fills slots 3 to 8, signed before unsigned at each width, so slot 7 taken below is the
    // signed 32-bit type.
    for (int bits : {8, 16, 32})
        for (bool isSigned : {true, false})
            aOut[n++] = poolNew<IntType>(aPool, bits, isSigned);
    Type* int32 = aOut[7];
    aOut[n++] = poolNew<FixptType>(aPool, false, 32, 1.0, 0.0, 0, false);
    aOut[n++] = poolNew<SingleType>(aPool);
    // Kept because the complex type is built on it, and the pointer type in turn on the complex
    // one.
    Type* dbl = aOut[n++] = poolNew<DoubleType>(aPool);
    Type* cplx = aOut[n++] = poolNew<ComplexType>(aPool, dbl);
    const std::size_t dims[2] = {2, 3};
    aOut[n++] = poolNew<MatrixType>(aPool, aPool, int32, true, 2, dims);
    aOut[n++] = poolNew<PointerType>(aPool, cplx);
}

void writeReadTypes(TestState& aState) {
    Type* types[kNumTypes];
    makeTypes(aState.fPool, types);
    for (Type* t : types) {
        aState.fWriter.writeType(t);
        aState.fWriter.writeNewline();
    }
    aState.fWriter.writeToFile("type_source.cgi");
    aState.fReader.open("type_source.cgi");
    // The reader is asked for exactly as many types as were written, in the same order.
    for (int i = 0; i < kNumTypes; ++i) {
        aState.fWriter.writeType(aState.fReader.readType());
        aState.fWriter.writeNewline();
    }
    aState.fWriter.writeToFile("type_dest.cgi");
    aState.fReader.close();
}

// A 2 x 3 column-major matrix of signed 32-bit integers holding 1 .. 6 in storage order.
MatrixConst* filledMatrix(MemPool* aPool, Type* aType) {
    auto* m = poolNew<MatrixConst>(aPool, aPool, aType);
    auto* element = poolNew<AtomicConst>(aPool, aPool, static_cast<MatrixType*>(aType)->baseType());
    int v = 1;
    // Rows vary fastest: (1, 0) gets 2, (0, 1) gets 3 and (1, 2) gets 6.
    for (std::size_t col = 0; col < 3; ++col)
        for (std::size_t row = 0; row < 2; ++row) {
            element->set_double(v++);
            const std::size_t subs[2] = {row, col};
            m->set_element_subs(subs, element);
        }
    return m;
}

void writeReadConsts(TestState& aState) {
    // A buffer of its own, so the constants' file holds only constants and reads back.
    MachineWriter writer(aState.fPool);
    Type* types[kNumTypes];
    makeTypes(aState.fPool, types);
    // One constant per kind that has values: the unknown type (first of the list) has none.
    Const* consts[kNumTypes - 1];
    // Slots 1 to 11 are the atomic types, bool to double. The values alternate between 1 and 0,
    // which even the bool type can hold. Each constant sits one slot below its type because the
    // unknown type is skipped.
    for (int i = 1; i < 12; ++i)
        consts[i - 1] = poolNew<AtomicConst>(aState.fPool, aState.fPool, types[i], static_cast<double>(i % 2));
    // The remaining indices follow the order in makeTypes: 12 is complex, 13 the matrix and 14 the
    // pointer.
    consts[11] = poolNew<ComplexConst>(aState.fPool, aState.fPool, types[12], 1.5, -2.5);
    consts[12] = filledMatrix(aState.fPool, types[13]);
    consts[13] = poolNew<PointerConst>(aState.fPool, types[14], nullptr);
    for (Const* c : consts) {
        writer.writeConstOperand(c);
        writer.writeNewline();
    }
    writer.writeToFile("const_source.cgi");
    aState.fReader.open("const_source.cgi");
    for (int i = 0; i < kNumTypes - 1; ++i) {
        writer.writeConstOperand(aState.fReader.readConstant());
        writer.writeNewline();
    }
    writer.writeToFile("const_dest.cgi");
    aState.fReader.close();
}

} // namespace

int cgi_test_write_read(CGI::QyArrayPool* aArrays, MemPool* aPool) {
    TestState state(aArrays, aPool);
    writeReadTypes(state);
    writeReadConsts(state);
    return 1;
}

int cgi_test_eval_expr(CGI::QyArrayPool* aArrays, MemPool* aPool, char*, char*) {
    TestState state(aArrays, aPool);
    return 1;
}
