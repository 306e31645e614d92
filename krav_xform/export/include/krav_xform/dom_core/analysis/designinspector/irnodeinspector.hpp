#pragma once
// Inspectors: every design check is an inspector that the traversal of its phase shows each IR object
// to, and that reports its findings as matches through the callback the framework gives it.

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <type_traits>

#include <boost/function.hpp>

#include "krav_xform/dom_core/analysis/designinspector/irinspectorresults.hpp"
#include "fxp/datavalue.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/obj/obj.hpp"

namespace CG {
class DoubleType;
class SingleType;
class Type;
} // namespace CG

namespace CG::analysis {

class InspectorBase {
  public:
    using Callback = boost::function<void(const IRInspectorMatch&)>;

    InspectorBase() = default;
    InspectorBase(const InspectorBase&) = delete;
    InspectorBase& operator=(const InspectorBase&) = delete;
    virtual ~InspectorBase();

    // Looks at one object of the walk (null allowed); true when it may have reported something.
    virtual bool inspect(CG_Obj* aObj) = 0;
    virtual void setCheckId(const InspectorCheckId& aId) { fCheckId = aId; }
    virtual InspectorCheckId checkId() const { return fCheckId; }
    virtual void setCallback(Callback aCallback) { fCallback = aCallback; }

  protected:
    InspectorCheckId fCheckId = InspectorCheckId::NONE;
    Callback fCallback;
};

// The base of the checks that look at one class T of IR nodes. inspect picks the nodes of class T,
// lets inspectObject collect matches in fMatches and hands them to the callback in order.
template <class T> class ObjectInspector : public InspectorBase {
  public:
    bool inspect(CG_Obj* aObj) override {
        if (!aObj || aObj->id() != CG_NODE)
            return false;
        auto* node = static_cast<CG::Node*>(aObj);
        if (!qualifies(node))
            return false;
        fMatches.clear();
        if (!inspectObject(static_cast<T*>(node)))
            return false;
        if (fCallback)
            for (const IRInspectorMatch& m : fMatches)
                fCallback(m);
        fMatches.clear();
        return true;
    }
    // Looks at a node known to be a T; true when it may have appended matches.
    virtual bool inspectObject(T* aNode) = 0;

  protected:
    static bool qualifies(const CG::Node* aNode) {
        if constexpr (std::is_same_v<T, CG::Expr>)
            return aNode->def()->numOutData() > 0 && CG::Expr::isa(aNode); // any node that produces a value
        else
            return T::isa(aNode);
    }

    std::list<IRInspectorMatch> fMatches;
};

// The check classes. Each looks at the objects of its class and adds no state of its own.
#define CG_INSPECTOR_CLASS(Name, Object)                                                                     \
    class Name : public ObjectInspector<Object> {                                                            \
      public:                                                                                                \
        ~Name() override;                                                                                    \
        bool inspectObject(Object* aNode) override;                                                          \
    };
#include "krav_xform/dom_core/analysis/designinspector/inspectorclasses.def"
#undef CG_INSPECTOR_CLASS

// Values whose type is, or holds, an F (CG::DoubleType or CG::SingleType).
template <class F> class InspectorStowawayFloatingPoint : public ObjectInspector<CG::Expr> {
  public:
    ~InspectorStowawayFloatingPoint() override;
    bool inspectObject(CG::Expr* aNode) override;
};
extern template class InspectorStowawayFloatingPoint<CG::DoubleType>;
extern template class InspectorStowawayFloatingPoint<CG::SingleType>;

// What the checks share. typeContains: aPred holds for aType or for a type it is built of (the base of a
// complex, pointer or matrix type, an input or output of a function type, a field of an aggregate).
bool typeContains(const CG::Type* aType, const std::function<bool(const CG::Type*)>& aPred);
// The operations whose values the stowaway checks look at.
bool isStowawayCandidateOp(int aOp);
// In the converter's mode: a read of the converter's own logging constants, tables or of a double that
// stands in for a converted variable of the scope being walked.
bool isInstrumentationExpr(const CG::Node* aExpr);
// The name of a rounding mode in matches ("Unknown" outside the modes).
std::string roundingModeName(int aMode);
// A type takes part in the fixed-point checks only when the fixed-point library can describe it (at
// most 128 bits; a boolean as an unsigned bit).
bool isSupportedFixptType(const CG::Type* aType);

// The sub-checks a finding names under "SubCheck".
enum class BinaryRelopSubCheck : unsigned {
    U1_MAX,
    U1_SLOPE,
    U2_MAX,
    U2_SLOPE,
    NET_SLOPE_QUANTIZATION,
    CONST_CMP_ALWAYS_TRUE, // named only: no check reports them
    CONST_CMP_ALWAYS_FALSE,
};
enum class SumDatatypeMismatchSubCheck : unsigned { BIAS, MINMAX };
enum class DatatypeConversionSubCheck : unsigned { NET_SLOPE_CHANGE_RND_METHOD, NET_SLOPE_CHANGE_HW_RND_METHOD };
enum class LookupSpacingSubCheck : unsigned {
    EVEN_SPACING_NOT_POWER2_EVEN_SEARCH,
    EVEN_SPACING_POWER2_NOT_EVEN_SEARCH,
    EVEN_SPACING_NOT_POWER2_NOT_EVEN_SEARCH,
    NOT_EVEN_SPACING_NOT_EVEN_SEARCH,
};
// Their names; "UNKNOWN" outside the tables.
std::string subCheckName(BinaryRelopSubCheck aValue);
std::string subCheckName(SumDatatypeMismatchSubCheck aValue);
std::string subCheckName(DatatypeConversionSubCheck aValue);
std::string subCheckName(LookupSpacingSubCheck aValue);
// The name of a breakpoint search method: "Even Spacing", "Linear Search", "Binary Search", else "Unknown".
std::string searchMethodName(std::uint32_t aMethod);

// Input aIndex of aNode, looked at through type-keeping casts, strips and design range checks, is a
// numeric constant not of a fixed-point type: its value goes to aValue.
bool getConstOperandValue(const CG::Node* aNode, unsigned int aIndex, FXP::DataValue& aValue);

} // namespace CG::analysis
