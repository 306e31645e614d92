/*
 * Gives the neutral answers of the import hooks and lowers cell arrays to plain structs. The hooks
 * accept a call, hand functions and expressions back unchanged, and treat no variable or type as
 * special. import_cell_type builds the lowered struct in the cell-array scope, which has to be set
 * beforehand because getCellArrayTypeScope asserts on it. getLoweredCellDataType later finds the
 * data part again through the field name both share.
 */
#include "krav_xform/core_interp/cgi_import_control.hpp"

#include <string>

#include <boost/lexical_cast.hpp>

#include "krav_xform/core_interp/cgi_type.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/type/type.hpp"

namespace CGI {

ImportControl::~ImportControl() = default;

bool ImportControl::pre_screen_call(CG::Const*, CG::Node*) {
    return true;
}
CG::Const* ImportControl::get_import_fcn(CG::Const* aFcn) {
    return aFcn;
}
bool ImportControl::is_tessel_fcn(CG::Const*) {
    return false;
}
bool ImportControl::is_ignored_var(CG::Var*) {
    return false;
}
bool ImportControl::is_foreign_type(CG::Type*) const {
    return false;
}
CG::Type* ImportControl::import_foreign_type(CG::Type*) const {
    return nullptr;
}
CG::Node* ImportControl::import_expr_replacement(CG::Node* aExpr) const {
    return aExpr;
}

CG::Scope* ImportControl::getCellArrayTypeScope(CG_Ctx*) const {
    if (fCellArrayTypeScope == nullptr)
        client_assertion_failed("krav_xform/core_interp/cgi_import_control", __LINE__,
                                "fCellArrayTypeScope != nullptr");
    return fCellArrayTypeScope;
}

// Unlike getCellArrayTypeScope this may be asked before the scope is set; it then answers false,
// as it does for a null type.
bool ImportControl::isInCellArrayTypeScope(CG::Type* aType) const {
    return aType && fCellArrayTypeScope && aType->scope() == fCellArrayTypeScope;
}

// Sizes (1, 2) with elements double and logical give a _size of type 1-by-2 double matrix and a
// _data struct whose f0 is double and f1 logical.
CG::Type* ImportControl::import_cell_type(CG_Ctx* aCtx, const CG::Array<CG::Type*>& aElementTypes,
                                          CG::Array<CG::Size64>& aSizes) const {
    CG::Scope* scope = getCellArrayTypeScope(aCtx);
    if (!scope)
        return nullptr;
    CG::TypeFactory types(aCtx, scope);
    std::vector<CG::Size64> dims;
    for (int i = 0; i < aSizes.size(); ++i)
        dims.push_back(aSizes[i]);
    CG::Type* sizeType = types.matrixType(types.doubleType(), dims.data(), static_cast<int>(dims.size()));

    std::vector<CG::AggregateTypeField> fields;
    for (int i = 0; i < aElementTypes.size(); ++i) {
        CG::Type* t = aElementTypes[i];
        // A nested cell contributes just its _data struct, without its _size; an element whose
        // lowering yields no such struct keeps its own type.
        if (is_foreign_type(t)) {
            CG::Type* lowered = import_foreign_type(t);
            if (CG::Type* data = getLoweredCellDataType(lowered))
                t = data;
        }
        CG::AggregateTypeField f;
        f.fName = aCtx->cgString("f" + boost::lexical_cast<std::string>(i));
        f.fType = t;
        fields.push_back(f);
    }
    CG::Type* dataType = types.structType(nullptr, fields.data(), static_cast<int>(fields.size()));

    CG::AggregateTypeField cell[2];
    cell[0].fName = aCtx->cgString("_size");
    cell[0].fType = sizeType;
    cell[1].fName = aCtx->cgString("_data");
    cell[1].fType = dataType;
    return types.structType(nullptr, cell, 2);
}

CG::Type* ImportControl::getLoweredCellDataType(CG::Type* aType) const {
    if (!aType || !isCellStruct(aType))
        return nullptr;
    const CG::AggregateType* s = CG::AggregateType::cast(aType);
    const int i = s->fieldIndex("_data");
    return i >= 0 ? s->fieldType(i) : nullptr;
}

} // namespace CGI
