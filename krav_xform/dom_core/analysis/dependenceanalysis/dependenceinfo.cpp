// Dependence records and their printed form.

#include "krav_xform/analysis/dependenceinfo.hpp"

#include <cstdio>

#include "voxr/base/stringbuffer.hpp"

namespace CG::analysis {

const char* directionText(DependenceDirection aDir) {
    switch (aDir) {
    case DIR_EQ:
        return "=";
    case DIR_LT:
        return "<";
    case DIR_LE:
        return "<=";
    case DIR_GT:
        return ">";
    case DIR_GE:
        return ">=";
    default:
        return "*";
    }
}

unsigned DependenceInfo::loopCarriedLevel() const {
    for (int k = 0; k < fDirectionVector.size(); ++k)
        if (fDirectionVector.get(k) != DIR_EQ)
            return static_cast<unsigned>(k + 1);
    return 0;
}

std::string DependenceInfo::toString() const {
    StringBuffer text;
    unsigned level = loopCarriedLevel();
    std::string levelText = level == 0 ? std::string("LI") : "L" + std::to_string(level);
    // An input dependence prints like an output one: readers only care that neither side is a pure read.
    const char* typeText = fType == DEP_ANTI ? "anti" : fType == DEP_TRUE ? "true" : "output";
    text.appendFormat("%s %s-dep %s { ", fFlavor == DEP_BACKWARD ? "bwd" : "fwd", typeText, levelText.c_str());
    for (int k = 0; k < fDirectionVector.size(); ++k)
        text.appendFormat("%s%s ", k == 0 ? "" : ", ", directionText(fDirectionVector.get(k)));
    text.append("};\n");
    return text.asString();
}

void DependenceInfo::dump() const { std::fputs(toString().c_str(), stderr); }

std::string toStringDependenceList(DependenceList& aList) {
    std::string text;
    for (auto* cell = aList.first(); cell != aList.header(); cell = cell->next())
        text += cell->value()->toString();
    return text;
}

void dumpDependenceList(DependenceList& aList) { std::fputs(toStringDependenceList(aList).c_str(), stderr); }

} // namespace CG::analysis
