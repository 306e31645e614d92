#pragma once
// The identifiers the whole design inspector shares: the client mode that drives code
// generation, the phase of code generation at which an inspection runs, and the check concerned.
// Each is a small struct around one 32-bit enumeration value, passed by value; it converts to and
// from its enumeration, so `mode == DesignInspectorModeId::DREVANT` reads as it should.

#include <cstdint>
#include <string>

namespace CG::analysis {

struct DesignInspectorModeId {
    enum Value : std::uint32_t {
        UNITTEST = 0,      // the library's tests: no source lookup, everything kept, nothing handed over
        DREVANT = 1,       // the block-diagram product: results go to its advisor
        TESSEL_CODER = 2,  // the numeric language's code generator: source lines go to the report
        F2F_CONVERTER = 3, // the float-to-fixed-point converter: as the coder, instrumentation left out
    };
    constexpr DesignInspectorModeId(Value aValue = UNITTEST) : fValue(aValue) {}
    constexpr operator Value() const { return fValue; }
    // Any 32-bit value, the four above or not (hosts may pass others; they are refused where it matters).
    static constexpr DesignInspectorModeId fromRaw(std::uint32_t aRaw) { return {static_cast<Value>(aRaw)}; }

    Value fValue;
};

struct InspectorPhaseId {
    enum Value : std::uint32_t {
#define CG_INSPECTOR_PHASE(id, NAME) NAME = id,
#include "krav_xform/dom_core/analysis/designinspector/inspectorphases.def"
#undef CG_INSPECTOR_PHASE
    };
    static constexpr std::uint32_t kCount = 7;
    constexpr InspectorPhaseId(Value aValue = BEFORE_VARIANT_TRANSFORM) : fValue(aValue) {}
    constexpr operator Value() const {
        return fValue;
    }
    static constexpr InspectorPhaseId fromRaw(std::uint32_t aRaw) {
        return {static_cast<Value>(aRaw)};
    }

    Value fValue;
};

struct InspectorCheckId {
    enum Value : std::uint32_t {
#define CG_INSPECTOR_CHECK(id, NAME, Inspector, Object) NAME = id,
#include "krav_xform/dom_core/analysis/designinspector/inspectorchecks.def"
#undef CG_INSPECTOR_CHECK
        NONE = 0xFFFFFFFFu, // no check: an inspector not yet given one, a match without a source
    };
    static constexpr std::uint32_t kCount = 20;
    constexpr InspectorCheckId(Value aValue = NONE) : fValue(aValue) {}
    constexpr operator Value() const {
        return fValue;
    }
    static constexpr InspectorCheckId fromRaw(std::uint32_t aRaw) {
        return {static_cast<Value>(aRaw)};
    }

    Value fValue;
};

// "BEFORE_ALGORITHM_LOWERING" ...; a value outside the table gives "UNKNOWN_PHASE".
std::string inspectorPhaseIdName(const InspectorPhaseId& aPhase);
// "NODE_FLOAT_EQUALITY" ...; a value outside the table gives "UNKNOWN_CHECK".
std::string inspectorCheckIdName(const InspectorCheckId& aId);

} // namespace CG::analysis
