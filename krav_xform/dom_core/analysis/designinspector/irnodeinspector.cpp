// The check classes of the design inspector: the rules each applies to the nodes of its class.

#include "krav_xform/dom_core/analysis/designinspector/irnodeinspector.hpp"

#include <cstring>
#include <vector>

#include <boost/regex.hpp>

#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"
#include "krav_xform/dom_core/analysis/designinspector/misratags.hpp"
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

// The fixed-point checks.
#define CG_FIXPT_PLACEHOLDER(Name, Object)                                                                   \
    bool Name::inspectObject(Object*) { return false; }
CG_FIXPT_PLACEHOLDER(InspectorProductRounding, CG::Expr)
CG_FIXPT_PLACEHOLDER(InspectorLookupRounding, CG::CallExpr)
CG_FIXPT_PLACEHOLDER(InspectorLookupSpacing, CG::CallExpr)
CG_FIXPT_PLACEHOLDER(InspectorPreLookupDivision, CG::CallExpr)
CG_FIXPT_PLACEHOLDER(InspectorDatatypeConversion, CG::CastExpr)
CG_FIXPT_PLACEHOLDER(InspectorDtcRounding, CG::CastExpr)
CG_FIXPT_PLACEHOLDER(InspectorBinaryRelop, CG::RelationalExpr)
CG_FIXPT_PLACEHOLDER(InspectorSumDatatypeMismatch, CG::BinaryExpr)
#undef CG_FIXPT_PLACEHOLDER

} // namespace CG::analysis
