#include "krav_xform/core_interp/cgi_util.hpp"

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_exporter.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "voxr/const/const.hpp"

namespace CGI {

CG::Const* Util::shrink_qy(qyArray_tag* aArray, CG::Const* aFallback) {
    if (!aArray)
        return aFallback;
    Type* t = typeFromQyArray(fPool, aArray);
    if (!t || t->isQyArray())
        return aFallback;
    Const* value = ConstFactory::makeConst(fPool, t);
    if (!value)
        return aFallback;
    CG::Const* result = aFallback;
    if (value->from_qy(aArray)) {
        Exporter exporter(fCtx, fPool, nullptr, nullptr);
        if (CG::Const* c = exporter.to_ir_const(value))
            result = c;
    }
    ConstFactory::releaseConst(fPool, value);
    return result;
}

CG::Const* Util::shrink_qy(CG::Const* aConst) {
    if (const CG::QyArrayConst* q = CG::QyArrayConst::cast(aConst))
        return shrink_qy(static_cast<qyArray_tag*>(q->toQyArray()), aConst);
    return aConst;
}

} // namespace CGI
