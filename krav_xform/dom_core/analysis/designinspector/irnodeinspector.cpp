// The check classes of the design inspector: the rules each applies to the nodes of its class.

#include "krav_xform/dom_core/analysis/designinspector/irnodeinspector.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <optional>

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"
#include "krav_xform/dom_core/analysis/designinspector/misratags.hpp"
#include "fxp/netslope.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
// Passed with the line number to client_assertion_failed, so a failed assertion in the lookup
// checks names its place.
constexpr const char* kInspectorPath = "krav_xform/dom_core/analysis/designinspector/irnodeinspector";

// These patterns are searched for anywhere in a name, not matched against all of it, so "mul_"
// also hits in "my_mul_s32". The leading and trailing ".*" do not narrow anything.
struct Patterns {
    boost::regex mul{"mul_.*", boost::regex::perl};
    boost::regex div{"div_.*", boost::regex::perl};
    boost::regex multiword{"(.*MultiWord.*)", boost::regex::perl};
    boost::regex tables{"zubrtLocationLoggingDataTables", boost::regex::perl};
};
// Compiled once, on first use.
const Patterns& patterns() {
    // A function-local static is built on the first call, so no regex is compiled during static
    // initialisation, and C++ guarantees a single construction even with several threads.
    static const Patterns p;
    return p;
}
// Goes through regexSearch, which treats null text as no match, so callers may pass a missing
// name.
bool found(const boost::regex& aPattern, const char* aText) { return regexSearch(aPattern, aText); }

// The call-name checks: a match naming the callee when its name holds aPattern.
bool reportCallee(const CG::CallExpr* aCall, const boost::regex& aPattern, const InspectorCheckId& aId,
                  std::list<IRInspectorMatch>& aMatches) {
    // The name is null when the callee is not a constant that holds a named function, for example
    // a call through a variable. Such calls give no match.
    const char* name = calleeName(aCall);
    if (!name || !found(aPattern, name))
        return false;
    aMatches.emplace_back(aCall, aId, "FunctionName", name);
    return true;
}

// Looks at the outermost type alone. Use typeContains where a floating-point type nested in a
// matrix, pointer or structure has to count as well.
bool isFloatingPoint(const CG::Type* aType) { return CG::DoubleType::isa(aType) || CG::SingleType::isa(aType); }
} // namespace

// Depth-first search of a type and the types it is built from, in pre-order. It returns true at
// the first type that satisfies aPred, and a null aType gives false.
bool typeContains(const CG::Type* aType, const std::function<bool(const CG::Type*)>& aPred) {
    // Types nest as deep as the text that wrote them; the walk keeps its own stack.
    std::vector<const CG::Type*> todo{aType};
    while (!todo.empty()) {
        const CG::Type* t = todo.back();
        todo.pop_back();
        if (!t)
            continue;
        // The predicate runs before the type is taken apart, so an outer type that satisfies it
        // ends the search without looking inside.
        if (aPred(t))
            return true;
        if (const CG::ComplexType* c = CG::ComplexType::cast(t))
            todo.push_back(c->base());
        else if (const CG::AddressType* p = CG::PointerType::cast(t))
            todo.push_back(p->base());
        else if (const CG::MatrixType* m = CG::MatrixType::cast(t))
            todo.push_back(m->base());
        else if (const CG::FcnType* f = CG::FcnType::cast(t)) {
            // Inputs before outputs: pushed in reverse, so the first input is looked at first.
            for (int i = f->numOutputs() - 1; i >= 0; --i)
                todo.push_back(f->outputType(i));
            // Pushed after the outputs, so the whole group of inputs is popped and searched before
            // them.
            for (int i = f->numInputs() - 1; i >= 0; --i)
                todo.push_back(f->inputType(i));
        } else if (const CG::AggregateType* a = CG::AggregateType::cast(t)) {
            // Reverse pushing makes the stack yield field 0 first, then field 1, in declaration
            // order.
            for (int i = a->numFields() - 1; i >= 0; --i)
                todo.push_back(a->fieldType(i));
        }
    }
    return false;
}

// Membership test on raw op numbers with both ends of each range included: 1043 and 1046 pass,
// while 1044 and 1045 do not. Renumbering the ops would change the answer without a compile error,
// so the ranges must move with them.
bool isStowawayCandidateOp(int aOp) {
    return aOp == 1005 || (aOp >= 1007 && aOp <= 1043) || (aOp >= 1046 && aOp <= 1067) ||
           (aOp >= 1072 && aOp <= 1082) || (aOp >= 1084 && aOp <= 1090) || (aOp >= 1093 && aOp <= 1096) ||
           aOp == 1100 || aOp == 1126 || (aOp >= 1134 && aOp <= 1145);
}

// Tells whether an expression belongs to the converter's logging rather than to the user's
// algorithm. In any mode but F2F_CONVERTER the answer is false, so checks relying on it then
// filter nothing. Expressions other than constants and variables are also answered with false.
bool isInstrumentationExpr(const CG::Node* aExpr) {
    if (DesignInspectorImpl::mode() != DesignInspectorModeId::F2F_CONVERTER || !aExpr)
        return false;
    if (const CG::ConstExpr* ce = CG::ConstExpr::cast(aExpr)) {
        // A constant with no value or no name counts as instrumentation, as does one whose name
        // matches the log pattern.
        const char* name = ce->value() ? ce->value()->name() : nullptr;
        if (!name || found(logPattern(), name))
            return true;
        return false;
    }
    const CG::VarExpr* ve = CG::VarExpr::cast(aExpr);
    if (!ve)
        return false;
    // Variables follow the same rule as constants: one without a name is taken for
    // instrumentation.
    const char* name = ve->var() ? cg_var_name(ve->var()) : nullptr;
    if (!name || found(patterns().tables, name))
        return true;
    // The traversal pushes one list per scope and isOptimizedVarCast fills it during the walk. The
    // answer for a variable can therefore depend on which statements were visited before it.
    const auto& stack = IRInspectorResults::scopedOptimizedVars;
    if (stack.empty() || stack.top().empty())
        return false;
    for (const CG::Var* v : stack.top()) {
        // Comparison is by name, not by pointer, so a different variable that shares the recorded
        // name counts too.
        const char* other = cg_var_name(v);
        if (other && std::strcmp(other, name) == 0)
            return true;
    }
    return false;
}

InspectorBase::~InspectorBase() = default;

// The .def file expands this macro once per listed inspector class, which puts their destructors
// in this translation unit. A class added to that list gets its destructor here without further
// edits.
#define CG_INSPECTOR_CLASS(Name, Object) Name::~Name() = default;
#include "krav_xform/dom_core/analysis/designinspector/inspectorclasses.def"
#undef CG_INSPECTOR_CLASS

bool InspectorCumbersomeMultiply::inspectObject(CG::CallExpr* aNode) {
    return reportCallee(aNode, patterns().mul, fCheckId, fMatches);
}
bool InspectorCumbersomeDivide::inspectObject(CG::CallExpr* aNode) {
    return reportCallee(aNode, patterns().div, fCheckId, fMatches);
}
bool InspectorMultiwordOps::inspectObject(CG::CallExpr* aNode) {
    return reportCallee(aNode, patterns().multiword, fCheckId, fMatches);
}

// Relies on a recursion tag on the call node instead of searching the call graph itself.
bool InspectorFunctionRecursion::inspectObject(CG::CallExpr* aNode) {
    // Must come before hasTag: the tag is read only once its category has been ensured for the
    // node's context.
    ensureMisraCategory<CG::MisraRecursionTag>(aNode->ctx());
    if (!CG::MisraRecursionTag::hasTag(aNode))
        return false;
    const char* name = calleeName(aNode);
    // A tagged call whose callee has no readable name is still reported, with an empty name in
    // place of a null pointer.
    fMatches.emplace_back(aNode, fCheckId, "FunctionName", name ? name : "");
    return true;
}

bool InspectorSignedBitwiseOps::inspectObject(CG::Expr* aNode) {
    // Same order as in the recursion check: ensure the category first, then read the tag.
    ensureMisraCategory<CG::MisraBitwiseOpTag>(aNode->ctx());
    if (!CG::MisraBitwiseOpTag::hasTag(aNode))
        return false;
    fMatches.emplace_back(aNode, fCheckId);
    return true;
}

// Reports == and != when at least one operand is itself double or single. Ordering comparisons
// such as < are left alone.
bool InspectorFloatEquality::inspectObject(CG::BinaryExpr* aNode) {
    if (!CG::EqualExpr::isa(aNode) && !CG::NotEqualExpr::isa(aNode))
        return false;
    const CG::Node* a = aNode->inData(0);
    const CG::Node* b = aNode->inData(1);
    // A missing operand counts as not floating point, so one null operand does not hide a
    // floating-point one on the other side.
    if (!(a && isFloatingPoint(a->type())) && !(b && isFloatingPoint(b->type())))
        return false;
    fMatches.emplace_back(aNode, fCheckId);
    return true;
}

template <class F> InspectorStowawayFloatingPoint<F>::~InspectorStowawayFloatingPoint() = default;
// Reports a candidate operation whose result type holds F at any depth, so a structure with a
// single field counts for the single check just as a plain single does. Checks and dereferences
// are excluded whatever their op number is.
template <class F> bool InspectorStowawayFloatingPoint<F>::inspectObject(CG::Expr* aNode) {
    if (CG::CheckExpr::isa(aNode) || CG::DerefExpr::isa(aNode) || !isStowawayCandidateOp(aNode->op()))
        return false;
    const CG::Type* type = aNode->type();
    // The instrumentation test stands last, so its regex searches run only for nodes that would
    // otherwise be reported.
    if (!type || !typeContains(type, [](const CG::Type* aType) { return F::isa(aType); }) ||
        isInstrumentationExpr(aNode))
        return false;
    fMatches.emplace_back(aNode, this->fCheckId);
    return true;
}
// The member definitions live in this source file, so other translation units cannot instantiate
// them. These two explicit instantiations supply the code; another F would need its own line here.
template class InspectorStowawayFloatingPoint<CG::DoubleType>;
template class InspectorStowawayFloatingPoint<CG::SingleType>;

// ---- fixed-point checks

std::string roundingModeName(int aMode) {
    // Indexed directly by the mode's number, so the order of the names has to follow the numbering
    // of the rounding modes. A number outside 0 to 6 gives "Unknown".
    static const char* const kNames[] = {"Zero", "Nearest", "Ceiling", "Floor", "Simplest", "Round", "Convergent"};
    return aMode >= 0 && aMode <= 6 ? kNames[aMode] : "Unknown";
}

std::optional<FXP::DataType> fixptDescription(const CG::Type* aType) {
    // Only a type the fixed-point library can describe takes part: a default description would make
    // the checks compute ranges and slopes of a type that is not there.
    if (!aType || CG::UntypedType::isa(aType))
        return std::nullopt;
    // Types that are not quasi-numeric, such as structures, have no fixed-point description and
    // give an empty result.
    const CG::QuasiNumericType* q = CG::QuasiNumericType::cast(aType);
    if (!q)
        return std::nullopt;
    FXP::DataType d = q->fxpType();
    if (d.isBoolean())
        return FXP::DataType::fixptT(false, 1, 0); // a boolean is an unsigned bit
    // A word length of 128 bits is still accepted and 129 is refused. The limit applies just to
    // types with a stored integer, so floating types pass it by.
    if (d.hasStoredInteger() && d.wordLength() > 128)
        return std::nullopt;
    return d;
}

// Once this returns true, fixptDescription for the same type may be dereferenced without another
// test.
bool isSupportedFixptType(const CG::Type* aType) { return fixptDescription(aType).has_value(); }

namespace {
std::string number(double aValue) { return boost::lexical_cast<std::string>(aValue); }
// The number of bits right of the binary point: a fixed exponent of -8 gives 8, and an exponent of
// 3 gives -3. Floating types answer 0, so callers must test isFloat where that would mislead.
int fractionLength(const FXP::DataType& aType) { return aType.isFloat() ? 0 : -aType.fixedExponent(); }
const CG::Type* operandType(const CG::Node* aNode, int aIndex) {
    const CG::Node* op = aNode->inData(aIndex);
    return op ? op->type() : nullptr;
}
// A negative aIndex asks for the node's own result type, and 0 or above for that operand's type. A
// missing operand ends as an empty result.
std::optional<FXP::DataType> description(const CG::Node* aNode, int aIndex) {
    return fixptDescription(aIndex < 0 ? aNode->type() : operandType(aNode, aIndex));
}

// Utility calls that round by a mode of their own, and the mode their name gives.
struct RoundingPatterns {
    // The leading "." needs at least one character before "MultiWord", so a name that begins with
    // "MultiWord" does not match this first pattern.
    boost::regex utilities[3] = {boost::regex(".MultiWord(Mul|Shr|Div)(Near|Zero|Conv|Ceil)", boost::regex::perl),
                                 boost::regex("mul_.*_(round|near|zero|convergent|ceil)", boost::regex::perl),
                                 boost::regex("div_.*_(round|near|floor|convergent|ceil)", boost::regex::perl)};
    // The order decides: the first hit gives the label, so a name holding both "round" and "near"
    // is labelled Round. Each rounding word in the utility patterns is covered by an entry here. A
    // new word there needs an entry here too, or the reported mode would be empty.
    std::pair<boost::regex, const char*> modes[6] = {
        {boost::regex(".*round", boost::regex::perl), "Round"},
        {boost::regex(".*(n|N)ear", boost::regex::perl), "Nearest"},
        {boost::regex(".*(z|Z)ero", boost::regex::perl), "Zero"},
        {boost::regex(".*(f|F)loor", boost::regex::perl), "Floor"},
        {boost::regex(".*(convergent|Conv)", boost::regex::perl), "Convergent"},
        {boost::regex(".*(c|C)eil", boost::regex::perl), "Ceiling"}};
};
const RoundingPatterns& roundingPatterns() {
    static const RoundingPatterns p;
    return p;
}
} // namespace

// Judges a call purely by its callee's name. Each utility that matches is reported, since none of
// the modes a name can give is the recommended Simplest.
bool productRoundingOfCall(InspectorProductRounding& aInspector, CG::Node* aCall,
                           std::list<IRInspectorMatch>& aMatches) {
    const char* name = calleeName(aCall);
    if (!name)
        return false;
    const RoundingPatterns& p = roundingPatterns();
    bool utility = false;
    for (const boost::regex& r : p.utilities)
        utility = utility || found(r, name);
    if (!utility)
        return false;
    std::string mode;
    for (const auto& [r, label] : p.modes)
        if (found(r, name)) {
            mode = label;
            // Stopping at the first hit is what makes the order of the mode table count.
            break;
        }
    aMatches.emplace_back(aCall, aInspector.checkId(), "Recommended", "Simplest", "RoundingMode", mode);
    return true;
}

// Reports a fixed-point product that drops bits with a rounding mode other than the cheap ones. A
// floating result, or an operand with no fixed-point description, is not judged.
bool productRoundingOfMultiply(InspectorProductRounding& aInspector, CG::Node* aNode,
                               std::list<IRInspectorMatch>& aMatches) {
    const auto u0 = description(aNode, 0), u1 = description(aNode, 1), y = description(aNode, -1);
    if (!u0 || !u1 || !y || y->isFloat())
        return false;
    // With a slope adjustment, a bias or a floating operand, comparing fraction lengths says
    // nothing about lost bits, so such products go straight to the rounding test.
    const bool irregular =
        y->slopeAdjustmentFactor() != 1.0 || y->bias() != 0.0 || u0->isFloat() || u1->isFloat();
    // A full product has the sum of the operands' fraction bits. With 8 and 7 that is 15: a result
    // with 15 fraction bits keeps them all and leaves here, while one with 10 loses five and goes
    // on.
    if (!irregular && fractionLength(*u0) + fractionLength(*u1) <= fractionLength(*y))
        return false; // no bits are lost
    const int rnd = CG::Expr::cast(aNode)->rndMode();
    const bool anySigned = u0->isSigned() || u1->isSigned();
    // For values that are not negative, rounding to zero and to floor agree, so Zero is accepted
    // when both operands are unsigned. With a signed operand they differ: -2.5 becomes -2 by Zero
    // and -3 by Floor.
    if (rnd == CG::RoundSimplest || rnd == CG::RoundFloor || (!anySigned && rnd == CG::RoundZero))
        return true;
    aMatches.emplace_back(aNode, aInspector.checkId(), "Recommended",
                          anySigned ? "Floor Or Simplest" : "Floor Or Simplest or Zero", "RoundingMode",
                          roundingModeName(rnd));
    return true;
}

// Unlike the multiply check this compares no fraction lengths, since a quotient can be inexact
// whatever the operand formats are.
bool productRoundingOfDivide(InspectorProductRounding& aInspector, CG::Node* aNode,
                             std::list<IRInspectorMatch>& aMatches) {
    const auto u0 = description(aNode, 0), u1 = description(aNode, 1), y = description(aNode, -1);
    if (!u0 || !u1 || !y || y->isFloat())
        return false;
    const int rnd = CG::Expr::cast(aNode)->rndMode();
    // Unsigned quotients are the same under Zero and Floor, for example 7/2 gives 3 either way, so
    // the target's signed-division setting plays no part here.
    if (!u0->isSigned() && !u1->isSigned()) {
        if (rnd != CG::RoundFloor && rnd != CG::RoundSimplest && rnd != CG::RoundZero)
            aMatches.emplace_back(aNode, aInspector.checkId(), "Recommended", "Floor Or Simplest or Zero",
                                  "RoundingMode", roundingModeName(rnd));
        return true;
    }
    // The target's own rounding of a signed quotient needs no correction code.
    const int target = cg_c_deploy_signedDivRounding(aNode->ctx()) == 2 ? CG::RoundFloor : CG::RoundZero;
    // For -7/2 a target rounding to zero gives -3 and one rounding to floor gives -4. A setting of
    // 2 selects Floor above and any other value Zero, and just the mode that agrees with it
    // passes, besides Simplest.
    if (rnd == CG::RoundSimplest || rnd == target)
        return false;
    aMatches.emplace_back(aNode, aInspector.checkId(), "Recommended", roundingModeName(target) + " Or Simplest",
                          "RoundingMode", roundingModeName(rnd));
    return true;
}

// Picks the rule by node class; other expressions return false. The helpers get fMatches passed in
// because they are free functions, not members.
bool InspectorProductRounding::inspectObject(CG::Expr* aNode) {
    if (CG::CallExpr::isa(aNode))
        return productRoundingOfCall(*this, aNode, fMatches);
    if (CG::MultiplyExpr::isa(aNode))
        return productRoundingOfMultiply(*this, aNode, fMatches);
    if (CG::DivideExpr::isa(aNode))
        return productRoundingOfDivide(*this, aNode, fMatches);
    return false;
}

// Reports a cast whose rounding mode is not among the inexpensive ones for its pair of types.
// Casts to floating point or to boolean are left out.
bool InspectorDtcRounding::inspectObject(CG::CastExpr* aNode) {
    const int rnd = aNode->mathModes().fRounding;
    const auto u = description(aNode, 0), y = description(aNode, -1);
    if (!u || !y)
        return false;
    if (y->isFloat() || CG::BoolType::isa(aNode->type()))
        return false;
    std::vector<int> suggested;
    if (u->isFloat())
        suggested = {CG::RoundZero, CG::RoundSimplest};
    else if (y->slopeAdjustmentFactor() == 1.0 && y->bias() == 0.0) {
        // Going from 4 fraction bits to 8 loses nothing, so the rounding mode has no effect. Going
        // from 8 to 4 drops four bits and the mode matters. A floating source has been handled
        // before this, because its fraction length of 0 would wrongly pass.
        if (fractionLength(*u) <= fractionLength(*y))
            return false; // no fraction bits are dropped
        // An unsigned source may also use Zero, which equals Floor for values that are not
        // negative.
        suggested = u->isSigned() ? std::vector<int>{CG::RoundFloor, CG::RoundSimplest}
                                  : std::vector<int>{CG::RoundZero, CG::RoundFloor, CG::RoundSimplest};
    } else
        suggested = {CG::RoundFloor, CG::RoundSimplest};
    std::string names;
    // Searches and builds the text in one pass. Meeting the current mode abandons the half-built
    // list, so a reported list is complete, for example "Floor,Simplest".
    for (int m : suggested) {
        if (m == rnd)
            return false;
        names += (names.empty() ? "" : ",") + roundingModeName(m);
    }
    fMatches.emplace_back(aNode, fCheckId, "RoundingMode", roundingModeName(rnd), "SuggestedModes", names);
    return true;
}

bool InspectorSumDatatypeMismatch::inspectObject(CG::BinaryExpr* aNode) {
    if (!CG::AddExpr::isa(aNode) && !CG::MinusExpr::isa(aNode))
        return false;
    // Both operands must be fixed-point types proper; a floating, boolean or missing operand makes
    // a cast yield null and ends the check.
    const CG::FixptType* l = CG::FixptType::cast(operandType(aNode, 0));
    const CG::FixptType* r = CG::FixptType::cast(operandType(aNode, 1));
    if (!l || !r || !isSupportedFixptType(l) || !isSupportedFixptType(r))
        return false;
    const double lMin = l->min().toDouble(), lMax = l->max().toDouble();
    const double rMin = r->min().toDouble(), rMax = r->max().toDouble();
    if ((rMin > lMin || lMax > rMax) && (l->bias() != 0.0 || r->bias() != 0.0))
        fMatches.emplace_back(aNode, fCheckId, "SubCheck", subCheckName(SumDatatypeMismatchSubCheck::BIAS), "LHSBias", number(l->bias()), "RHSBias",
                              number(r->bias()));
    fMatches.emplace_back(aNode, fCheckId, "SubCheck", subCheckName(SumDatatypeMismatchSubCheck::MINMAX), "LHSMin", number(lMin), "LHSMax", number(lMax),
                          "RHSMin", number(rMin), "RHSMax", number(rMax));
    return true;
}

// ---- operand checks: ranges and slopes of the types that meet

std::string subCheckName(BinaryRelopSubCheck aValue) {
    // The names stand in the order of the enumerators, which index the table. A new enumerator
    // needs a name at its place and a higher bound below.
    static const char* const kNames[] = {"U1_MAX",     "U1_SLOPE", "U2_MAX", "U2_SLOPE", "NET_SLOPE_QUANTIZATION",
                                         "CONST_CMP_ALWAYS_TRUE", "CONST_CMP_ALWAYS_FALSE"};
    // The unsigned cast turns a negative value into a very large one, so the single upper bound
    // rejects both ends.
    const auto v = static_cast<unsigned>(aValue);
    return v < 7 ? kNames[v] : "UNKNOWN";
}
std::string subCheckName(SumDatatypeMismatchSubCheck aValue) {
    // No default label, so a compiler that warns about unhandled enumerators can point out a new
    // one. A value outside the enumeration falls through to "UNKNOWN".
    switch (aValue) {
    case SumDatatypeMismatchSubCheck::BIAS:
        return "BIAS";
    case SumDatatypeMismatchSubCheck::MINMAX:
        return "MINMAX";
    }
    return "UNKNOWN";
}
std::string subCheckName(DatatypeConversionSubCheck aValue) {
    switch (aValue) {
    case DatatypeConversionSubCheck::NET_SLOPE_CHANGE_RND_METHOD:
        return "NET_SLOPE_CHANGE_RND_METHOD";
    case DatatypeConversionSubCheck::NET_SLOPE_CHANGE_HW_RND_METHOD:
        return "NET_SLOPE_CHANGE_HW_RND_METHOD";
    }
    return "UNKNOWN";
}
std::string subCheckName(LookupSpacingSubCheck aValue) {
    // Order must follow the enumerators, as the value is used as the index.
    static const char* const kNames[] = {"EVEN_SPACING_NOT_POWER2_EVEN_SEARCH", "EVEN_SPACING_POWER2_NOT_EVEN_SEARCH",
                                         "EVEN_SPACING_NOT_POWER2_NOT_EVEN_SEARCH", "NOT_EVEN_SPACING_NOT_EVEN_SEARCH"};
    const auto v = static_cast<unsigned>(aValue);
    return v < 4 ? kNames[v] : "UNKNOWN";
}

// Looks through value-preserving wrappers for a numeric constant at operand aIndex. aValue is
// written only on success, so callers must test the result before they use it.
bool getConstOperandValue(const CG::Node* aNode, unsigned int aIndex, FXP::DataValue& aValue) {
    const CG::Node* n = aNode ? aNode->inData(static_cast<int>(aIndex)) : nullptr;
    while (n && !CG::ConstExpr::isa(n)) {
        const CG::Node* in = n->numInData() > 0 ? n->inData(0) : nullptr;
        const bool typeKept = in && n->type() && n->type()->equals(in->type());
        // A cast is passed through when it leaves the type unchanged. One that changes the type
        // ends the search with false, as the constant below it would not be the value the operand
        // has.
        if ((CG::CastExpr::isa(n) || n->op() == CG::CORE_FXP_CAST) && typeKept)
            n = in;
        else if (CG::StripExpr::isa(n))
            n = in;
        else if (CG::DesignRangeCheckExpr::isa(n))
            n = in;
        else
            return false;
    }
    const CG::ConstExpr* ce = CG::ConstExpr::cast(n);
    // Also reached with n null when a wrapper had no input. Constants of a fixed-point type are
    // refused here, so the operand is then treated as a non-constant.
    if (!ce || CG::FixptType::isa(ce->type()))
        return false;
    const CG::NumericConst* c = CG::NumericConst::cast(ce->value());
    if (!c)
        return false;
    aValue = c->fxpValue();
    return true;
}

namespace {
// The largest finite double, whose saturation into a type lands on the type's own limit.
constexpr double kHuge = 1.7976931348623157e308;
// The extreme values of aType: the largest doubles of each sign saturated into it.
double typeMin(const FXP::DataType& aType) {
    // For a signed 8-bit integer type the saturated result is -128, and typeMax gives 127. Scaling
    // and bias are included, because the result is converted back to a real-world value.
    return FXP::DataValue::fromDouble(aType, -kHuge, FXP::MathMode::nearSaturate()).toDouble();
}
double typeMax(const FXP::DataType& aType) {
    return FXP::DataValue::fromDouble(aType, kHuge, FXP::MathMode::nearSaturate()).toDouble();
}
double slope(const FXP::DataType& aType) {
    // Slope is the adjustment factor times two to the exponent: a factor of 1.5 with exponent -3
    // gives 0.1875. The bias is not part of it.
    return std::ldexp(aType.slopeAdjustmentFactor(), aType.fixedExponent());
}
} // namespace

// Compares the ranges and resolutions of two fixed-point operands and reports each way in which
// bringing them to a common type is costly or lossy. One comparison can give up to three matches.
bool InspectorBinaryRelop::inspectObject(CG::RelationalExpr* aNode) {
    const CG::Type* t1 = operandType(aNode, 0);
    const CG::Type* t2 = operandType(aNode, 1);
    if (!isSupportedFixptType(t1) || !isSupportedFixptType(t2))
        return false;
    // Booleans and floating or scaled-double types are of other kinds.
    if (CG::BoolType::isa(t1) || CG::BoolType::isa(t2))
        return false;
    // Both optionals hold a value here because of the isSupportedFixptType tests above; moving
    // these lines before them would dereference an empty one.
    const FXP::DataType p1 = *fixptDescription(t1), p2 = *fixptDescription(t2);
    if (!p1.isTrueFixpt() || !p2.isTrueFixpt())
        return false;
    FXP::DataValue constant;
    if (getConstOperandValue(aNode, 0, constant) || getConstOperandValue(aNode, 1, constant))
        return false;
    // When one type can hold all values of the other, the comparison can be made in that type, so
    // there is nothing to report.
    if (fxpDataTypeSupersetsDataType(p1.toProp(), p2.toProp()) || fxpDataTypeSupersetsDataType(p2.toProp(), p1.toProp()))
        return false;
    const double min1 = typeMin(p1), max1 = typeMax(p1), min2 = typeMin(p2), max2 = typeMax(p2);
    const double s1 = slope(p1), s2 = slope(p2);
    const double f1 = p1.slopeAdjustmentFactor(), f2 = p2.slopeAdjustmentFactor();
    bool reported = false;
    // Adds a match and notes that something was reported. Callers with one or two key and value
    // pairs leave the rest as empty strings.
    auto report = [&](BinaryRelopSubCheck aSub, std::string aK1, std::string aV1, std::string aK2 = {},
                      std::string aV2 = {}, std::string aK3 = {}, std::string aV3 = {}) {
        fMatches.emplace_back(aNode, fCheckId, "SubCheck", subCheckName(aSub), aK1, aV1, aK2, aV2, aK3, aV3);
        reported = true;
    };
    double r;
    // The operand with the larger maximum is taken as the one the other would be converted to, and
    // a tie goes to the first.
    if (max1 >= max2) {
        // Unsigned 8-bit against signed 8-bit: 255 is at least 127, but 0 is above -128, so the
        // first type misses the negative values and U1_MAX is reported.
        if (min1 > min2)
            report(BinaryRelopSubCheck::U1_MAX, "U1Max", number(max1), "U2Max", number(max2));
        // A coarser slope on the wider-reaching side means the other operand would lose resolution
        // in it.
        if (s1 > s2)
            report(BinaryRelopSubCheck::U1_SLOPE, "U1Slope", number(s1), "U2Slope", number(s2));
        // The ratio leaves the exponents out, since those amount to shifts. With factors 1.25 for
        // the first and 1.0 for the second it is 0.8, which needs a real multiplication.
        r = f2 / f1;
    } else {
        if (min2 > min1)
            report(BinaryRelopSubCheck::U2_MAX, "U1Max", number(max1), "U2Max", number(max2));
        if (s2 > s1)
            report(BinaryRelopSubCheck::U2_SLOPE, "U1Slope", number(s1), "U2Slope", number(s2));
        // The ratio is turned round here because the second operand is now the one converted to.
        r = f1 / f2;
    }
    // The net slope as a 33-bit signed type of best precision holds it: a power of two needs no multiply.
    const int e = fxpBestPrecisionExponent(r, fxpDataTypeProp(true, 33, 1.0, 0, 0.0));
    const double q =
        FXP::DataValue::fromDouble(FXP::DataType::fixptT(true, 33, 1.0, e, 0.0), r, FXP::MathMode::nearSaturate())
            .toDouble();
    // A whole base-two logarithm marks a power of two: 1.0 gives 0 and passes, 0.8 gives about
    // -0.32 and is reported. The test uses the quantised value q, while the match carries the
    // unquantised ratio r.
    const double l = std::log(q) / std::log(2.0);
    if (l != std::floor(l))
        report(BinaryRelopSubCheck::NET_SLOPE_QUANTIZATION, "U1SlopeAdjustmentFactor", number(f1),
               "U2SlopeAdjustmentFactor", number(f2), "NetSlopeAdjustmentFactor", number(r));
    return reported;
}

// Asks the fixed-point library whether the cast's net slope can be computed through a rational
// approximation, and reports the rounding settings that stand in the way of it.
bool InspectorDatatypeConversion::inspectObject(CG::CastExpr* aNode) {
    if (aNode->isNoop())
        return false;
    const CG::Type* tu = operandType(aNode, 0);
    const CG::Type* ty = aNode->type();
    const auto u = description(aNode, 0), y = description(aNode, -1);
    if (!u || !y)
        return false;
    if (y->isFloat() || CG::BoolType::isa(ty))
        return false;
    // Working copies: the word lengths are changed below for the query without touching the types
    // in the graph.
    fxpDataTypeProp pu = u->toProp(), py = y->toProp();
    if (tu && tu->isMultiWordType())
        pu.setWordLength(64);
    if (ty->isMultiWordType())
        py.setWordLength(64);
    const int rnd = aNode->mathModes().fRounding;
    // The context's signed-division rounding in the fixed-point library's numbering. As used
    // below, 0 pairs with Zero, 1 with Floor, and 2 is reported by itself.
    const int hw = CG::CoreAnalysisFacade::CGFlags2FxpHWRounding(cg_c_deploy_signedDivRounding(aNode->ctx()));
    fxpBlockProperties props;
    props.fxpBlockProp_SetSlopeDivCheck("fixptdtrules", 2);
    fxpProdHardware device = fxpProdHardware::createMicroDevice(8, 16, 32, 64);
    // Has to precede the targetProperties call, so that the properties handed to the query carry
    // this rounding. The rest of the device is fixed here and not taken from the context.
    device.setHWIntDivRndMode(hw);
    props.setOwnTargetProperties(device.targetProperties());
    fxpDataTypeProp work1(true, 16, 1.0, 0, 0.0), work2(true, 16, 1.0, 0, 0.0);
    double res1 = 0, res2 = 0;
    // The work types and results are filled in by the call, but the yes or no answer is all this
    // check goes by.
    if (!fxpCanComputeNetSlopeViaRationalApprox(props, py, pu, work1, res1, work2, res2, 4))
        return false;
    bool reported = false;
    // The cast's mode is accepted if it is Simplest or agrees with the hardware's division. With
    // hw at 0, Zero passes and Floor is reported.
    if (rnd != CG::RoundSimplest && !(hw == 0 && rnd == CG::RoundZero) && !(hw == 1 && rnd == CG::RoundFloor)) {
        fMatches.emplace_back(aNode, fCheckId, "SubCheck",
                              subCheckName(DatatypeConversionSubCheck::NET_SLOPE_CHANGE_RND_METHOD));
        reported = true;
    }
    // Independent of the test above: with hw at 2 a Nearest cast gets both matches, and a Simplest
    // cast just this one.
    if (hw == 2) {
        fMatches.emplace_back(aNode, fCheckId, "SubCheck",
                              subCheckName(DatatypeConversionSubCheck::NET_SLOPE_CHANGE_HW_RND_METHOD));
        reported = true;
    }
    return reported;
}

// ---- lookup-table checks: what the library function's algorithm information says

std::string searchMethodName(std::uint32_t aMethod) {
    switch (aMethod) {
    case 0:
        return "Even Spacing";
    case 1:
        return "Linear Search";
    case 2:
        return "Binary Search";
    default:
        return "Unknown";
    }
}

namespace {
// Null when the node is not an expression or its callee is not a library function, so ordinary
// calls drop out of the lookup checks early.
const CG::LibraryFcn* libraryCallee(const CG::Node* aCall) {
    const CG::Expr* e = CG::Expr::cast(aCall);
    return e ? CG::LibraryFcn::cast(CG::ExprTools::calledFcn(e)) : nullptr;
}
// The value of the property aName; a name the information lacks fails the index assertions.
std::uint32_t property(const CG::AlgorithmFcnInfo& aInfo, const std::string& aName) {
    return aInfo.value(aInfo.getAInterIdx(aName));
}
} // namespace

// Reports a table lookup whose generated algorithm rounds by a mode other than Simplest. The mode
// comes from the library function's information, not from the call node.
bool InspectorLookupRounding::inspectObject(CG::CallExpr* aNode) {
    const CG::LibraryFcn* lib = libraryCallee(aNode);
    if (!lib || !lib->intrinsic().isTableLookup())
        return false;
    const CG::AlgorithmFcnInfo* info = lib->algorithmInfo();
    if (!info) {
        // A table lookup without algorithm information breaks an internal expectation, hence the
        // assertion; the return keeps the null pointer from being used if the assertion comes
        // back.
        client_assertion_failed(kInspectorPath, __LINE__, "aInfo != 0");
        return false;
    }
    if (!info->internals()) {
        client_assertion_failed(kInspectorPath, __LINE__, "aInternalsPtr != 0");
        return false;
    }
    // The stored number uses another numbering than the CG rounding constants and has to be
    // converted before the comparison.
    const int rnd = CG::CoreAnalysisFacade::CGFlags2MathModesRounding(property(*info, "RndMeth"));
    if (rnd == CG::RoundSimplest)
        return false;
    const char* name = calleeName(aNode);
    fMatches.emplace_back(aNode, fCheckId, "FunctionName", name ? name : "", "RoundingMode", roundingModeName(rnd));
    return true;
}

// Sets the spacing of the breakpoints against the method that searches them, and reports
// combinations other than evenly spaced by a power of two with the even-spacing search.
bool InspectorLookupSpacing::inspectObject(CG::CallExpr* aNode) {
    const CG::LibraryFcn* lib = libraryCallee(aNode);
    if (!lib || !lib->intrinsic().isTableLookup())
        return false;
    const CG::AlgorithmFcnInfo* info = lib->algorithmInfo();
    if (!info) {
        client_assertion_failed(kInspectorPath, __LINE__, "algInfo != 0");
        return false;
    }
    if (!info->internals()) {
        client_assertion_failed(kInspectorPath, __LINE__, "vAlgInternalsPtr != 0");
        return false;
    }
    // Zero is the even-spacing search, as searchMethodName shows; other values are searches that
    // do not use even spacing.
    const std::uint32_t method = property(*info, "IndexSearchMethod");
    bool even = true, power2 = true;
    // Every set's flags are read, also after a zero: a missing one is an internal failure either way.
    for (unsigned i = 0; i < info->count(); ++i)
        even = property(*info, "cgIsEvenspacing" + boost::lexical_cast<std::string>(i)) != 0 && even;
    // The property is read on the left of &&, so it is evaluated even when power2 is already
    // false; swapping the operands would skip reads. One set with a zero flag makes the result
    // false for the table, and a count of 0 leaves both flags true.
    for (unsigned i = 0; i < info->count(); ++i)
        power2 = property(*info, "cgHasPower2EvenSpacing" + boost::lexical_cast<std::string>(i)) != 0 && power2;
    LookupSpacingSubCheck sub;
    // A binary search (2) over even breakpoints whose spacing is not a power of two gives
    // EVEN_SPACING_NOT_POWER2_NOT_EVEN_SEARCH. Uneven spacing is tested first, so the power-of-two
    // flag has no say there.
    if (method != 0)
        sub = !even    ? LookupSpacingSubCheck::NOT_EVEN_SPACING_NOT_EVEN_SEARCH
              : power2 ? LookupSpacingSubCheck::EVEN_SPACING_POWER2_NOT_EVEN_SEARCH
                       : LookupSpacingSubCheck::EVEN_SPACING_NOT_POWER2_NOT_EVEN_SEARCH;
    else if (!power2)
        sub = LookupSpacingSubCheck::EVEN_SPACING_NOT_POWER2_EVEN_SEARCH;
    else
        return false;
    fMatches.emplace_back(aNode, fCheckId, "SubCheck", subCheckName(sub));
    return true;
}

// Reports a prelookup whose index search is not the even-spacing one, and names the method.
bool InspectorPreLookupDivision::inspectObject(CG::CallExpr* aNode) {
    const CG::LibraryFcn* lib = libraryCallee(aNode);
    if (!lib || !lib->intrinsic().isPrelookup())
        return false;
    const CG::AlgorithmFcnInfo* info = lib->algorithmInfo();
    // Missing information ends the check quietly here, without the assertions the table-lookup
    // checks raise.
    if (!info || !info->internals())
        return false;
    const std::uint32_t method = property(*info, "IndexSearchMethod");
    if (method == 0)
        return false;
    // Methods 1 and 2 come out as "Linear Search" and "Binary Search", and higher numbers as
    // "Unknown".
    fMatches.emplace_back(aNode, fCheckId, "SearchMethod", searchMethodName(method));
    return true;
}

} // namespace CG::analysis
