#pragma once
// What the interpreter knows of variables from outside a run: constant folding hands in the constants
// it has proven for variables and expressions, and the importer puts them in place of the reads.

namespace CG {
class Const;
class Expr;
class VarExpr;
} // namespace CG

namespace CGI {

class VarEnv {
  public:
    class LookupResult {
      public:
        explicit LookupResult(CG::Const* aConst = nullptr) : fConst(aConst) {}
        CG::Const* getConstant() const { return fConst; }

      private:
        CG::Const* fConst;
    };

    virtual ~VarEnv() = default;
    virtual LookupResult lookupVarExpr(CG::VarExpr* aExpr) = 0;
    virtual LookupResult lookupExpr(CG::Expr* aExpr) = 0;
};

} // namespace CGI
