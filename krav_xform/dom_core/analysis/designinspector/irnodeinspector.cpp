// The check classes of the design inspector: the rules each applies to the nodes of its class.

#include "krav_xform/dom_core/analysis/designinspector/irnodeinspector.hpp"

#include <cstring>
#include <vector>

#include <optional>

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"
#include "krav_xform/dom_core/analysis/designinspector/misratags.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/const/const.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
struct Patterns {
    boost::regex mul{"mul_.*", boost::regex::perl};
    boost::regex div{"div_.*", boost::regex::perl};
    boost::regex multiword{"(.*MultiWord.*)", boost::regex::perl};
    boost::regex log{".*zubrt_update_log.*", boost::regex::perl};
    boost::regex tables{"zubrtLocationLoggingDataTables", boost::regex::perl};
};
// Compiled once, on first use.
const Patterns& patterns() {
    static const Patterns p;
    return p;
}
bool found(const boost::regex& aPattern, const char* aText) { return aText && boost::regex_search(aText, aPattern); }

// The call-name checks: a match naming the callee when its name holds aPattern.
bool reportCallee(const CG::CallExpr* aCall, const boost::regex& aPattern, const InspectorCheckId& aId,
                  std::list<IRInspectorMatch>& aMatches) {
    const char* name = calleeName(aCall);
    if (!name || !found(aPattern, name))
        return false;
    aMatches.emplace_back(aCall, aId, "FunctionName", name);
    return true;
}

bool isFloatingPoint(const CG::Type* aType) { return CG::DoubleType::isa(aType) || CG::SingleType::isa(aType); }
} // namespace

bool typeContains(const CG::Type* aType, const std::function<bool(const CG::Type*)>& aPred) {
    // Types nest as deep as the text that wrote them; the walk keeps its own stack.
    std::vector<const CG::Type*> todo{aType};
    while (!todo.empty()) {
        const CG::Type* t = todo.back();
        todo.pop_back();
        if (!t)
            continue;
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
            for (int i = f->numInputs() - 1; i >= 0; --i)
                todo.push_back(f->inputType(i));
        } else if (const CG::AggregateType* a = CG::AggregateType::cast(t)) {
            for (int i = a->numFields() - 1; i >= 0; --i)
                todo.push_back(a->fieldType(i));
        }
    }
    return false;
}

bool isStowawayCandidateOp(int aOp) {
    return aOp == 1005 || (aOp >= 1007 && aOp <= 1043) || (aOp >= 1046 && aOp <= 1067) ||
           (aOp >= 1072 && aOp <= 1082) || (aOp >= 1084 && aOp <= 1090) || (aOp >= 1093 && aOp <= 1096) ||
           aOp == 1100 || aOp == 1126 || (aOp >= 1134 && aOp <= 1145);
}

bool isInstrumentationExpr(const CG::Node* aExpr) {
    if (DesignInspectorImpl::mode() != DesignInspectorModeId::F2F_CONVERTER || !aExpr)
        return false;
    if (const CG::ConstExpr* ce = CG::ConstExpr::cast(aExpr)) {
        const char* name = ce->value() ? ce->value()->name() : nullptr;
        if (!name || found(patterns().log, name))
            return true;
        return false;
    }
    const CG::VarExpr* ve = CG::VarExpr::cast(aExpr);
    if (!ve)
        return false;
    const char* name = ve->var() ? cg_var_name(ve->var()) : nullptr;
    if (!name || found(patterns().tables, name))
        return true;
    const auto& stack = IRInspectorResults::scopedOptimizedVars;
    if (stack.empty() || stack.top().empty())
        return false;
    for (const CG::Var* v : stack.top()) {
        const char* other = cg_var_name(v);
        if (other && std::strcmp(other, name) == 0)
            return true;
    }
    return false;
}

InspectorBase::~InspectorBase() = default;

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

bool InspectorFunctionRecursion::inspectObject(CG::CallExpr* aNode) {
    ensureMisraCategory<CG::MisraRecursionTag>(aNode->ctx());
    if (!CG::MisraRecursionTag::hasTag(aNode))
        return false;
    const char* name = calleeName(aNode);
    fMatches.emplace_back(aNode, fCheckId, "FunctionName", name ? name : "");
    return true;
}

bool InspectorSignedBitwiseOps::inspectObject(CG::Expr* aNode) {
    ensureMisraCategory<CG::MisraBitwiseOpTag>(aNode->ctx());
    if (!CG::MisraBitwiseOpTag::hasTag(aNode))
        return false;
    fMatches.emplace_back(aNode, fCheckId);
    return true;
}

bool InspectorFloatEquality::inspectObject(CG::BinaryExpr* aNode) {
    if (!CG::EqualExpr::isa(aNode) && !CG::NotEqualExpr::isa(aNode))
        return false;
    const CG::Node* a = aNode->inData(0);
    const CG::Node* b = aNode->inData(1);
    if (!(a && isFloatingPoint(a->type())) && !(b && isFloatingPoint(b->type())))
        return false;
    fMatches.emplace_back(aNode, fCheckId);
    return true;
}

template <class F> InspectorStowawayFloatingPoint<F>::~InspectorStowawayFloatingPoint() = default;
template <class F> bool InspectorStowawayFloatingPoint<F>::inspectObject(CG::Expr* aNode) {
    if (CG::CheckExpr::isa(aNode) || CG::DerefExpr::isa(aNode) || !isStowawayCandidateOp(aNode->op()))
        return false;
    const CG::Type* type = aNode->type();
    if (!type || !typeContains(type, [](const CG::Type* aType) { return F::isa(aType); }) ||
        isInstrumentationExpr(aNode))
        return false;
    fMatches.emplace_back(aNode, this->fCheckId);
    return true;
}
template class InspectorStowawayFloatingPoint<CG::DoubleType>;
template class InspectorStowawayFloatingPoint<CG::SingleType>;

// ---- fixed-point checks

std::string roundingModeName(int aMode) {
    static const char* const kNames[] = {"Zero", "Nearest", "Ceiling", "Floor", "Simplest", "Round", "Convergent"};
    return aMode >= 0 && aMode <= 6 ? kNames[aMode] : "Unknown";
}

std::optional<FXP::DataType> fixptDescription(const CG::Type* aType) {
    // Only a type the fixed-point library can describe takes part: a default description would make
    // the checks compute ranges and slopes of a type that is not there.
    if (!aType || CG::UntypedType::isa(aType))
        return std::nullopt;
    const CG::QuasiNumericType* q = CG::QuasiNumericType::cast(aType);
    if (!q)
        return std::nullopt;
    FXP::DataType d = q->fxpType();
    if (d.isBoolean())
        return FXP::DataType::fixptT(false, 1, 0); // a boolean is an unsigned bit
    if (d.hasStoredInteger() && d.wordLength() > 128)
        return std::nullopt;
    return d;
}

bool isSupportedFixptType(const CG::Type* aType) { return fixptDescription(aType).has_value(); }

namespace {
std::string number(double aValue) { return boost::lexical_cast<std::string>(aValue); }
int fractionLength(const FXP::DataType& aType) { return aType.isFloat() ? 0 : -aType.fixedExponent(); }
const CG::Type* operandType(const CG::Node* aNode, int aIndex) {
    const CG::Node* op = aNode->inData(aIndex);
    return op ? op->type() : nullptr;
}
std::optional<FXP::DataType> description(const CG::Node* aNode, int aIndex) {
    return fixptDescription(aIndex < 0 ? aNode->type() : operandType(aNode, aIndex));
}

// Utility calls that round by a mode of their own, and the mode their name gives.
struct RoundingPatterns {
    boost::regex utilities[3] = {boost::regex(".MultiWord(Mul|Shr|Div)(Near|Zero|Conv|Ceil)", boost::regex::perl),
                                 boost::regex("mul_.*_(round|near|zero|convergent|ceil)", boost::regex::perl),
                                 boost::regex("div_.*_(round|near|floor|convergent|ceil)", boost::regex::perl)};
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
            break;
        }
    aMatches.emplace_back(aCall, aInspector.checkId(), "Recommended", "Simplest", "RoundingMode", mode);
    return true;
}

bool productRoundingOfMultiply(InspectorProductRounding& aInspector, CG::Node* aNode,
                               std::list<IRInspectorMatch>& aMatches) {
    const auto u0 = description(aNode, 0), u1 = description(aNode, 1), y = description(aNode, -1);
    if (!u0 || !u1 || !y || y->isFloat())
        return false;
    const bool irregular =
        y->slopeAdjustmentFactor() != 1.0 || y->bias() != 0.0 || u0->isFloat() || u1->isFloat();
    if (!irregular && fractionLength(*u0) + fractionLength(*u1) <= fractionLength(*y))
        return false; // no bits are lost
    const int rnd = CG::Expr::cast(aNode)->rndMode();
    const bool anySigned = u0->isSigned() || u1->isSigned();
    if (rnd == CG::RoundSimplest || rnd == CG::RoundFloor || (!anySigned && rnd == CG::RoundZero))
        return true;
    aMatches.emplace_back(aNode, aInspector.checkId(), "Recommended",
                          anySigned ? "Floor Or Simplest" : "Floor Or Simplest or Zero", "RoundingMode",
                          roundingModeName(rnd));
    return true;
}

bool productRoundingOfDivide(InspectorProductRounding& aInspector, CG::Node* aNode,
                             std::list<IRInspectorMatch>& aMatches) {
    const auto u0 = description(aNode, 0), u1 = description(aNode, 1), y = description(aNode, -1);
    if (!u0 || !u1 || !y || y->isFloat())
        return false;
    const int rnd = CG::Expr::cast(aNode)->rndMode();
    if (!u0->isSigned() && !u1->isSigned()) {
        if (rnd != CG::RoundFloor && rnd != CG::RoundSimplest && rnd != CG::RoundZero)
            aMatches.emplace_back(aNode, aInspector.checkId(), "Recommended", "Floor Or Simplest or Zero",
                                  "RoundingMode", roundingModeName(rnd));
        return true;
    }
    // The target rounds signed division towards zero: the IR holds no other setting.
    const int target = CG::RoundZero;
    if (rnd == CG::RoundSimplest || rnd == target)
        return false;
    aMatches.emplace_back(aNode, aInspector.checkId(), "Recommended", roundingModeName(target) + " Or Simplest",
                          "RoundingMode", roundingModeName(rnd));
    return true;
}

bool InspectorProductRounding::inspectObject(CG::Expr* aNode) {
    if (CG::CallExpr::isa(aNode))
        return productRoundingOfCall(*this, aNode, fMatches);
    if (CG::MultiplyExpr::isa(aNode))
        return productRoundingOfMultiply(*this, aNode, fMatches);
    if (CG::DivideExpr::isa(aNode))
        return productRoundingOfDivide(*this, aNode, fMatches);
    return false;
}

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
        if (fractionLength(*u) <= fractionLength(*y))
            return false; // no fraction bits are dropped
        suggested = u->isSigned() ? std::vector<int>{CG::RoundFloor, CG::RoundSimplest}
                                  : std::vector<int>{CG::RoundZero, CG::RoundFloor, CG::RoundSimplest};
    } else
        suggested = {CG::RoundFloor, CG::RoundSimplest};
    std::string names;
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
    const CG::FixptType* l = CG::FixptType::cast(operandType(aNode, 0));
    const CG::FixptType* r = CG::FixptType::cast(operandType(aNode, 1));
    if (!l || !r || !isSupportedFixptType(l) || !isSupportedFixptType(r))
        return false;
    const double lMin = l->min().toDouble(), lMax = l->max().toDouble();
    const double rMin = r->min().toDouble(), rMax = r->max().toDouble();
    if ((rMin > lMin || lMax > rMax) && (l->bias() != 0.0 || r->bias() != 0.0))
        fMatches.emplace_back(aNode, fCheckId, "SubCheck", "BIAS", "LHSBias", number(l->bias()), "RHSBias",
                              number(r->bias()));
    fMatches.emplace_back(aNode, fCheckId, "SubCheck", "MINMAX", "LHSMin", number(lMin), "LHSMax", number(lMax),
                          "RHSMin", number(rMin), "RHSMax", number(rMax));
    return true;
}

// The checks whose rules need what the IR does not hold yet (library lookup functions with their
// algorithm properties, the net-slope arithmetic of the fixed-point library) find nothing.
#define CG_FIXPT_PLACEHOLDER(Name, Object)                                                                   \
    bool Name::inspectObject(Object*) { return false; }
CG_FIXPT_PLACEHOLDER(InspectorLookupRounding, CG::CallExpr)
CG_FIXPT_PLACEHOLDER(InspectorLookupSpacing, CG::CallExpr)
CG_FIXPT_PLACEHOLDER(InspectorPreLookupDivision, CG::CallExpr)
CG_FIXPT_PLACEHOLDER(InspectorDatatypeConversion, CG::CastExpr)
CG_FIXPT_PLACEHOLDER(InspectorBinaryRelop, CG::RelationalExpr)
#undef CG_FIXPT_PLACEHOLDER

} // namespace CG::analysis
