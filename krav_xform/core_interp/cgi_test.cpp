#include "krav_xform/core_interp/cgi_test.hpp"

#include <cstddef>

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

constexpr int kNumTypes = 15;

// Every kind of type the file holds; left in the pool.
void makeTypes(MemPool* aPool, Type** aOut) {
    int n = 0;
    aOut[n++] = poolNew<UnknownType>(aPool);
    aOut[n++] = poolNew<BoolType>(aPool);
    aOut[n++] = poolNew<CharType>(aPool);
    for (int bits : {8, 16, 32})
        for (bool isSigned : {true, false})
            aOut[n++] = poolNew<IntType>(aPool, bits, isSigned);
    Type* int32 = aOut[7];
    aOut[n++] = poolNew<FixptType>(aPool, false, 32, 1.0, 0.0, 0, false);
    aOut[n++] = poolNew<SingleType>(aPool);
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
    for (int i = 0; i < kNumTypes; ++i) {
        aState.fWriter.writeType(aState.fReader.readType());
        aState.fWriter.writeNewline();
    }
    aState.fWriter.writeToFile("type_dest.cgi");
    aState.fReader.close();
}

} // namespace

int cgi_test_write_read(CGI::QyArrayPool* aArrays, MemPool* aPool) {
    TestState state(aArrays, aPool);
    writeReadTypes(state);
    return 1;
}

int cgi_test_eval_expr(CGI::QyArrayPool* aArrays, MemPool* aPool, char*, char*) {
    TestState state(aArrays, aPool);
    return 1;
}
