// Alias types: names, keys and the elements of aggregate paths.

#include "krav_xform/analysis/aliasanalysis/aliastype.hpp"

#include <cstdio>
#include <sstream>

#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

bool cg_alias_type_is_pointer_valued(const Type* aType) {
    while (aType && !PointerType::isa(aType) && StaticMatrixType::isa(aType))
        aType = StaticMatrixType::cast(aType)->base();
    return aType && PointerType::isa(aType);
}

// ---- elements

AggregateElement::~AggregateElement() = default;

const std::string& AggregateElement::getKey() const {
    if (!fKeyValid) {
        computeKey(fKey);
        fKeyValid = true;
    }
    return fKey;
}

std::string AggregateElement::getText() const {
    if (!fTextValid) {
        computeText(fText);
        fTextValid = true;
    }
    return fText;
}

bool AggregateElement::isPointer() const {
    if (!fIsPointerValid) {
        fIsPointer = cg_alias_type_is_pointer_valued(fType);
        fIsPointerValid = true;
    }
    return fIsPointer;
}

namespace {
// The subscript as a constant index, or false when it is none.
bool constantIndex(const Expr* aSubscript, std::uint32_t& aIndex) {
    const ConstExpr* c = ConstExpr::cast(aSubscript);
    Const* value = c ? c->value() : nullptr;
    if (!value)
        return false;
    if (const IntegerConst* i = IntegerConst::cast(value)) {
        aIndex = static_cast<std::uint32_t>(static_cast<std::int32_t>(i->toInt()));
        return true;
    }
    if (const DoubleConst* d = DoubleConst::cast(value)) {
        aIndex = static_cast<std::uint32_t>(static_cast<std::int32_t>(d->toDouble()));
        return true;
    }
    if (const SingleConst* s = SingleConst::cast(value)) {
        aIndex = static_cast<std::uint32_t>(static_cast<std::int32_t>(s->toFloat()));
        return true;
    }
    return false;
}
} // namespace

AggregateElementPtr AggregateElementMatrix::fromAccess(const MatrixSubExpr* aAccess, bool* aNotConstant) {
    std::vector<std::uint32_t> indices;
    for (int d = aAccess->numDimensions() - 1; d >= 0; --d) {
        std::uint32_t index = 0;
        if (!constantIndex(aAccess->subscript(d), index)) {
            if (aNotConstant)
                *aNotConstant = true;
            return AggregateElementPtr();
        }
        indices.push_back(index);
    }
    return AggregateElementPtr(new AggregateElementMatrix(aAccess->type(), std::move(indices)));
}

void AggregateElementMatrix::computeKey(std::string& aOut) const {
    aOut.clear();
    char buf[16];
    for (std::uint32_t i : fIndices) {
        std::snprintf(buf, sizeof buf, "_%d", static_cast<int>(i));
        aOut += buf;
    }
}

void AggregateElementMatrix::computeText(std::string& aOut) const {
    aOut = "[";
    char buf[16];
    for (std::size_t k = fIndices.size(); k-- > 0;) {
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(fIndices[k]));
        aOut += buf;
        if (k)
            aOut += ' ';
    }
    aOut += ']';
}

AggregateElementPtr AggregateElementStruct::fromAccess(const StructMemberExpr* aAccess) {
    const char* field = cg_string_toascii(aAccess->fieldName());
    return AggregateElementPtr(new AggregateElementStruct(aAccess->type(), field ? field : ""));
}

void AggregateElementStruct::computeKey(std::string& aOut) const {
    aOut = "_" + fFieldName;
}

void AggregateElementStruct::computeText(std::string& aOut) const {
    aOut = "." + fFieldName;
}

// ---- alias types

AliasType::~AliasType() = default;

const std::string& AliasType::getName() const {
    if (!fNameValid) {
        computeName(fName);
        fNameValid = true;
    }
    return fName;
}

const std::string& AliasType::getLabel() const {
    if (!fLabelValid) {
        std::ostringstream out;
        out << static_cast<const void*>(this);
        fLabel = out.str();
        fLabelValid = true;
    }
    return fLabel;
}

void AliasTypeWithDeref::computeName(std::string& aOut) const {
    aOut.assign(fDerefLevel, '@');
    aOut += fBase ? fBase->getName() : std::string("NULL");
}

AliasTypeAggregate::AliasTypeAggregate(AliasTypePtr aBase, const std::vector<AggregateElementPtr>& aElements)
    : fElements(aElements), fBase(std::move(aBase)) {
    if (fElements.empty()) {
        client_assertion_failed("dom_core/analysis/aliasanalysis/aliastype/aliastypeaggregate", __LINE__,
                                "!fElements.empty()");
        return;
    }
    fIsPointer = fElements.front()->isPointer();
}

Var* AliasTypeAggregate::getVar() const {
    return fBase ? fBase->getVar() : nullptr;
}

bool AliasTypeAggregate::isValid() const {
    return fBase && fBase->isValid();
}

void AliasTypeAggregate::computeName(std::string& aOut) const {
    aOut = fBase ? fBase->getName() : std::string("NULL");
    for (std::size_t k = fElements.size(); k-- > 0;)
        aOut += fElements[k]->getText();
}

AliasTypeVar::AliasTypeVar(Var* aVar) : fHasVar(aVar != nullptr) {
    if (aVar) {
        fIsGlobal = aVar->isGlobal();
        fIsPointer = cg_alias_type_is_pointer_valued(aVar->type());
    }
}

void AliasTypeVar::computeName(std::string& aOut) const {
    if (!fHasVar) {
        aOut = "NULL";
        return;
    }
    // A safe type whose variable is gone has no name left to give.
    Var* v = getVar();
    const char* name = v ? cg_string_toascii(v->name()) : nullptr;
    aOut = cg_string_is_empty(name) ? "unnamed" : name;
}

AliasTypeVarSafe::AliasTypeVarSafe(Var* aVar) : AliasTypeVar(aVar), fVar(aVar) {}

Var* AliasTypeVarSafe::getVar() const {
    return fVar.get();
}

} // namespace CG
