#pragma once
// The policy a client hands the interpreter for importing IR: which functions are imported or
// replaced, which run in the host, which variables are ignored, which types are foreign and what they
// become, and which expressions are replaced first. Also builds and recognises the lowered form of
// cell arrays: a struct of "_size" and "_data", kept in the client's cell array type scope.

#include "voxr/base/size64.hpp"
#include "voxr/util_prim/array/array.hpp"

struct CG_Ctx;
namespace CG {
class Const;
class Node;
class Scope;
class Type;
class Var;
} // namespace CG

namespace CGI {

class ImportControl {
  public:
    explicit ImportControl(CG::Scope* aCellArrayTypeScope = nullptr)
        : fCellArrayTypeScope(aCellArrayTypeScope) {}
    ImportControl(const ImportControl&) = default;
    ImportControl& operator=(const ImportControl&) = default;
    virtual ~ImportControl();

    virtual bool import_fcn(CG::Const* aFcn) = 0;
    virtual bool pre_screen_call(CG::Const* aFcn, CG::Node* aCall);
    virtual CG::Const* get_import_fcn(CG::Const* aFcn);
    virtual bool is_tessel_fcn(CG::Const* aFcn);
    virtual bool is_ignored_var(CG::Var* aVar);
    virtual bool is_foreign_type(CG::Type* aType) const;
    virtual CG::Type* import_foreign_type(CG::Type* aType) const;
    virtual CG::Node* import_expr_replacement(CG::Node* aExpr) const;

    // A lowered cell struct in the cell array type scope: "_size" a double matrix of aSizes, "_data" a
    // struct with one field "f<i>" per element type.
    CG::Type* import_cell_type(CG_Ctx* aCtx, const CG::Array<CG::Type*>& aElementTypes,
                               CG::Array<CG::Size64>& aSizes) const;
    // The "_data" field type of a lowered cell struct; null for anything else.
    CG::Type* getLoweredCellDataType(CG::Type* aType) const;

  private:
    CG::Scope* getCellArrayTypeScope(CG_Ctx* aCtx) const;
    bool isInCellArrayTypeScope(CG::Type* aType) const;

    CG::Scope* fCellArrayTypeScope;
};

// Imports every function.
class AllowFunctionImportControl : public ImportControl {
  public:
    AllowFunctionImportControl() : ImportControl(nullptr) {}
    bool import_fcn(CG::Const*) override { return true; }
};

// Imports none.
class DummyImportControl : public ImportControl {
  public:
    DummyImportControl() : ImportControl(nullptr) {}
    bool import_fcn(CG::Const*) override { return false; }
};

} // namespace CGI
