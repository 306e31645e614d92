#pragma once
// The machine's intrinsic evaluator: a c_call of a function the importer marked as a math intrinsic
// is computed by the IR library's math function objects, in single precision for float operands and
// in double precision otherwise (integers and booleans included). Complex operands arrive as structs
// of two parts.

#include "krav_xform/core_interp/cgi_function.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/base/intrinsicdispatcher.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CGI {

class Const;
class ConstFactory;
class Instr;
class Machine;

class IntrinsicEvaluator {
  public:
    IntrinsicEvaluator(MemPool* aPool, Machine* aMachine);
    ~IntrinsicEvaluator();
    IntrinsicEvaluator(const IntrinsicEvaluator&) = delete;
    IntrinsicEvaluator& operator=(const IntrinsicEvaluator&) = delete;

    // One c_call: operand 0 names the callee, operands 1.. are the arguments.
    Const* evaluate(const Instr& aCall);
    // The IR intrinsic of an interpreter intrinsic number; "InvalidCFunction" (Type 6) when unknown.
    CG::Intrinsic lookupIntrinsic(IntrinsicFunction aFunction) const;

    Const* evalDouble(CG::Intrinsic aIntrinsic, const Instr& aCall);
    Const* evalSingle(CG::Intrinsic aIntrinsic, const Instr& aCall);
    Const* evalComplexDouble(CG::Intrinsic aIntrinsic, const Instr& aCall);
    Const* evalComplexSingle(CG::Intrinsic aIntrinsic, const Instr& aCall);

    using SingleDispatcher = CG::IntrinsicDispatcher<float, float>;
    using DoubleDispatcher = CG::IntrinsicDispatcher<double, double>;
    using SingleArgs = SingleDispatcher::ArgList;
    using DoubleArgs = DoubleDispatcher::ArgList;

    float callSingle(CG::Intrinsic aIntrinsic, SingleArgs* aArgs) { return fSingle->eval(aIntrinsic, aArgs); }
    double callDouble(CG::Intrinsic aIntrinsic, DoubleArgs* aArgs) { return fDouble->eval(aIntrinsic, aArgs); }
    float callSingleWithExponent(CG::Intrinsic aIntrinsic, SingleArgs* aArgs, int* aExponent) {
        return fSingle->evalWithExponent(aIntrinsic, aArgs, aExponent);
    }
    double callDoubleWithExponent(CG::Intrinsic aIntrinsic, DoubleArgs* aArgs, int* aExponent) {
        return fDouble->evalWithExponent(aIntrinsic, aArgs, aExponent);
    }
    void callSingleComplex(CG::Intrinsic aIntrinsic, float* aRe, float* aIm, SingleArgs* aReArgs,
                           SingleArgs* aImArgs) {
        fSingle->evalComplex(aIntrinsic, aRe, aIm, aReArgs, aImArgs);
    }
    void callDoubleComplex(CG::Intrinsic aIntrinsic, double* aRe, double* aIm, DoubleArgs* aReArgs,
                           DoubleArgs* aImArgs) {
        fDouble->evalComplex(aIntrinsic, aRe, aIm, aReArgs, aImArgs);
    }

  private:
    // Integer operands beyond 53 bits for the intrinsics exact on integers; null: take the double path.
    Const* evalWideInt(CG::Intrinsic aIntrinsic, const Instr& aCall);
    template <class T> Const* evalReal(CG::Intrinsic aIntrinsic, const Instr& aCall);
    template <class T> Const* evalComplex(CG::Intrinsic aIntrinsic, const Instr& aCall);
    template <class T> T call(CG::Intrinsic aIntrinsic, CG::Array<T>* aArgs);
    template <class T> T callWithExponent(CG::Intrinsic aIntrinsic, CG::Array<T>* aArgs, int* aExponent);
    template <class T> void callComplex(CG::Intrinsic aIntrinsic, T* aRe, T* aIm, CG::Array<T>* aReArgs,
                                        CG::Array<T>* aImArgs);

    MemPool* fPool;
    Machine* fMachine;
    ConstFactory* fConstFactory;
    SingleDispatcher* fSingle;
    DoubleDispatcher* fDouble;
    CG::IdMap<IntrinsicFunction, CG::Intrinsic>* m_intrinsicEnumMap;
};

} // namespace CGI
