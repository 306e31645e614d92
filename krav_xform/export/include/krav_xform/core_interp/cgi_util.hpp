#pragma once
// Host-array shrinking: a host array held in an IR constant is turned into the plain IR constant of the
// same value (a double matrix, a struct ...) where the interpreter has a type for it.

struct CG_Ctx;
struct MemPool;
struct qyArray_tag;
namespace CG {
class Const;
}

namespace CGI {

class Util {
  public:
    Util(CG_Ctx* aCtx, MemPool* aPool) : fCtx(aCtx), fPool(aPool) {}

    // The IR constant of aArray's value; aFallback when the array has no interpreter type other than a
    // host array, or its value cannot be made or filled.
    CG::Const* shrink_qy(qyArray_tag* aArray, CG::Const* aFallback);
    CG::Const* shrink_qy(qyArray_tag* aArray) { return shrink_qy(aArray, nullptr); }
    // A host-array constant shrunk as above (itself when it cannot be); any other constant unchanged.
    CG::Const* shrink_qy(CG::Const* aConst);

  private:
    CG_Ctx* fCtx;
    MemPool* fPool;
};

} // namespace CGI
