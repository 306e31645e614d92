#include "krav_xform/dom_core/service/collectstatisticsservice.hpp"

#include <fstream>

#include "kq/debuglog.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/nodedef.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {

void appendTypeText(const Type* aType, std::string& aOut) {
    if (!aType)
        return;
    aOut += Datum::kindName(aType->kind());
    for (;;) {
        const Type* base = nullptr;
        if (const auto* p = PointerType::cast(aType))
            base = p->base();
        else if (const auto* m = MatrixType::cast(aType))
            base = m->base();
        if (!base)
            break;
        aOut += '|';
        aOut += Datum::kindName(base->kind());
        aType = base;
    }
}

// Operands are nodes here; another object kind would print as its kind.
void appendOperandText(const CG_Obj* aObj, std::string& aOut) {
    if (!aObj)
        return;
    switch (aObj->id()) {
    case CG_TYPE:
        appendTypeText(static_cast<const Type*>(aObj), aOut);
        return;
    case CG_CONST:
        aOut += "Const";
        return;
    case CG_VAR:
        aOut += "Var";
        return;
    case CG_NODE:
        aOut += std::to_string(static_cast<const Node*>(aObj)->op());
        return;
    default:
        aOut += "Obj(" + std::to_string(aObj->id()) + ")";
    }
}

} // namespace

const char* Datum::kindName(int aCode) {
    static const char* const kNames[] = {"0",         "BOOL",     "CHAR",          "COMPLEX", "DOUBLE",
                                         "DYNAMIC_MATRIX", "ENUM", "ERROR",       "FIXED_POINT", "FUNCTION",
                                         "INFERRED",  "POINTER",  "INT",           "SINGLE",  "STATIC_MATRIX",
                                         "STRING",    "STRUCT",   "JRK_INT",       "UNION",   "UNKNOWN",
                                         "INT",       "UNTYPED",  "VOID",          "CLASS",   "METHOD",
                                         "GPUTYPE"};
    return aCode >= 0 && aCode < static_cast<int>(std::size(kNames)) ? kNames[aCode] : "INVALID";
}

std::string Datum::typeText(const Type* aType) {
    std::string text;
    appendTypeText(aType, text);
    return text;
}

void Datum::appendShape(const Node& aNode, std::string& aOut) {
    aOut += std::to_string(aNode.op());
    aOut += ", ";
    aOut += aNode.opName() ? aNode.opName() : "";
    aOut += ", ";
    appendTypeText(aNode.type(), aOut);
    aOut += ", ";
    aOut += std::to_string(aNode.numInData());
    aOut += ", ";
    aOut += std::to_string(aNode.numAux());
    for (int i = 0; i < aNode.numInData(); ++i) {
        aOut += ", ";
        appendTypeText(aNode.inDataType(i), aOut);
        aOut += ", ";
        appendOperandText(aNode.inData(i), aOut);
    }
    // Auxiliary words are plain values here, not IR objects: their places stay empty.
    for (int j = 0; j < aNode.numAux(); ++j)
        aOut += ", ";
}

Datum::Datum(const Node& aNode) {
    appendShape(aNode, fString);
}

CollectStatisticsService::~CollectStatisticsService() = default;

void CollectStatisticsService::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (aScope)
        for (Symbol* s = aScope->head(); s; s = s->next()) {
            if (!cg_const_is_function(s))
                continue;
            const Fcn* f = Fcn::cast(static_cast<CG_Obj*>(s));
            const Cfg* cfg = f ? f->cfg() : nullptr;
            if (!cfg || cfg->isClassic())
                continue;
            std::string shape;
            for (const Node* n = cfg->firstNode(); n; n = n->next()) {
                if (!n->def() || n->def()->numOutData() < 1)
                    continue;
                shape.clear();
                Datum::appendShape(*n, shape);
                auto at = fDatumCounts.find(shape);
                if (at != fDatumCounts.end())
                    ++at->second;
                else
                    fDatumCounts.emplace(Datum(shape), 1);
            }
        }
    kqsv::debug::DebugLog::instance().prepareLogDirectory();
    writeAsText(kqsv::debug::DebugLog::getFileNameFromCurrentTestPoint("log"), aTransform->name());
}

void CollectStatisticsService::writeAsText(const std::string& aFile, const std::string& aHeader) const {
    std::ofstream out(aFile, std::ios::out | std::ios::trunc);
    if (!out)
        return;
    out << aHeader << "\n";
    for (const auto& [datum, count] : fDatumCounts)
        out << count << ", " << datum.toString() << "\n";
    out.flush();
}

} // namespace CG
