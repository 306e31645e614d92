// What a function does to one parameter (see modrefinfo.hpp).
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {
// Keeps the flags that record how a function treats one parameter, and renders them as text. Each
// setter notes whether its own flag was already on, then updates it together with the flags it
// implies or excludes, and calls updateCallers just when its own flag goes from off to on.
// Repeating a known fact therefore causes no further notification. Copying from another record
// changes the flags without notifying.
const char kPath[] = "dom_core/analysis/modref/parammodrefinfo";

void field(std::string& aOut, bool aOn, const char* aLabel) {
    aOut += '(';
    // An unset flag prints as blanks of the label's width, so successive lines stay aligned.
    aOut += aOn ? std::string(aLabel) : std::string(std::char_traits<char>::length(aLabel), ' ');
    aOut += ')';
}
} // namespace

void ParamModRefInfo::updateCallers(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcnInfo) {
    if (aAnalysis)
        aAnalysis->fcnInfoChanged(aFcnInfo);
}

// The wider fact takes over: memory counts as both read and written, and the read-only form is
// cleared.
void ParamModRefInfo::setAddressEscapes(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
    const bool was = fAddressEscapes;
    fReadsMemory = fWritesMemory = fAddressEscapes = true;
    fAddressEscapesReadOnly = false;
    if (!was)
        updateCallers(aAnalysis, aFcn);
}

void ParamModRefInfo::setAddressEscapesReadOnly(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
    // A read-only escape must not weaken a full escape already recorded, so the flags stay as they
    // are.
    if (fAddressEscapes) {
        client_assertion_failed(kPath, 60, "!fAddressEscapes");
        return;
    }
    const bool was = fAddressEscapesReadOnly;
    fReadsMemory = fAddressEscapesReadOnly = true;
    if (!was)
        updateCallers(aAnalysis, aFcn);
}

void ParamModRefInfo::setKill(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
    const bool was = fKill;
    fKill = true;
    fUpwardsExposed = false;
    if (!was)
        updateCallers(aAnalysis, aFcn);
}

void ParamModRefInfo::setUpwardsExposed(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
    const bool was = fUpwardsExposed;
    fUpwardsExposed = true;
    fKill = false;
    if (!was)
        updateCallers(aAnalysis, aFcn);
}

void ParamModRefInfo::copyParamModRefInfo(const ParamModRefInfo* aSource) {
    if (!aSource)
        return;
    fReads = aSource->fReads;
    fWrites = aSource->fWrites;
    fReadsMemory = aSource->fReadsMemory;
    fWritesMemory = aSource->fWritesMemory;
    fAddressEscapes = aSource->fAddressEscapes;
    fAddressEscapesReadOnly = aSource->fAddressEscapesReadOnly;
    // A kill already held here survives the copy and suppresses exposure: with fKill on here and a
    // source that has just fUpwardsExposed, the result is killed and not exposed.
    fKill = fKill || aSource->fKill;
    fUpwardsExposed = aSource->fUpwardsExposed && !fKill;
}

std::string ParamModRefInfo::toString() const {
    std::string s;
    field(s, fReads, "R");
    field(s, fWrites, "W");
    field(s, fReadsMemory, "RM");
    field(s, fWritesMemory, "WM");
    field(s, fAddressEscapes, "A");
    field(s, fAddressEscapesReadOnly, "AR");
    field(s, fKill, "K");
    field(s, getUpwardsExposed(), "U");
    return s;
}

} // namespace CG
