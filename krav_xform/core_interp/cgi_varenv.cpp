#include "krav_xform/core_interp/cgi_varenv.hpp"

#include "voxr/base/assert.hpp"

namespace CGI {

bool VarEnv::fiattributes(CG::Node*, void**, void**, bool*, bool*) {
    return false;
}

VarEnv::LookupResult VarEnv::makeConstantResult(CG::Const* aConst) {
    if (aConst == nullptr)
        client_assertion_failed("core_interp/cgi_var_env", __LINE__, "constant");
    return LookupResult(aConst);
}

} // namespace CGI
